// The last pass of the chain: the debug window (and whatever the game's own
// interface draws) over the finished frame in the surface.
//
// Each draw takes the window events and the interface callback that the
// runtime and `gui_system` left in the shared GuiClient, runs one GUI frame
// with them, and draws its triangles into one render pass that keeps what
// the lens pass wrote.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ecs/components/gui_client.hpp"
#include "graphics/gui_renderer.hpp"
#include "graphics/pass.hpp"
#include "gui/gui_context.hpp"

namespace zunt {

// The pass owns the GUI context and its GPU renderer; the client is shared
// with the GuiComponent.
class PassGui final : public Pass {
  public:
    // The id the font atlas is uploaded under.
    static constexpr GuiTextureId kFontTextureId = 1;

    // `pixels_per_point` 1: GUI points are physical pixels.
    explicit PassGui(std::shared_ptr<GuiClient> client, float pixels_per_point = 1.0f);

    std::string get_label() const override { return "pass_gui"; }
    // Does nothing: the GUI's context and renderer are made by the first
    // draw, when the surface format is known for certain.
    Status init(ZuntRenderer& renderer) override;
    // Always succeeds; a missing InputComponent only puts the frame's first
    // pointer position at (0, 0).
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    float pixels_per_point() const { return pixels_per_point_; }
    // Null before the first draw.
    const GuiContext* context() const { return drawer_ ? &drawer_->context : nullptr; }
    const GuiRenderer* gui_renderer() const { return drawer_ ? &drawer_->renderer : nullptr; }

  private:
    // The GUI context keeps the window positions and open headers from
    // frame to frame. Released renderer first, then the context (members go
    // in reverse order).
    struct GuiDrawer {
        explicit GuiDrawer(GuiRenderer gpu_renderer) : renderer(std::move(gpu_renderer)) {}
        GuiContext context;
        GuiRenderer renderer;
    };

    // Makes the drawer for the surface format; logs and gives up for good
    // when the GPU library rejects the pipeline.
    void create_drawer(ZuntRenderer& renderer);

    std::optional<GuiDrawer> drawer_;
    bool drawer_failed_ = false;
    std::shared_ptr<GuiClient> client_;
    float pixels_per_point_ = 1.0f;
};

}  // namespace zunt
