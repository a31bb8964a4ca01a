// The translucent PBR pass: draws the visible renderables whose opacity is
// below 1 over what the opaque pass left, alpha-blended, each batch's
// instances sorted back to front.
//
// It tests against a depth target of its own, cleared every frame and never
// written: translucent surfaces are not hidden by opaque geometry, and are
// blended in draw order (back to front within one material-and-mesh batch).
// Velocity and ambient are attached but not written.
#pragma once

#include <string>

#include "graphics/pass.hpp"
#include "graphics/pbr_pass_core.hpp"
#include "handles.hpp"

namespace zunt {

class PassPBRTranslucent final : public Pass {
  public:
    // A handle of version 0 counts as absent (for `output`: draw to the
    // surface).
    PassPBRTranslucent(RendererTextureHandle output, RendererTextureHandle velocity);

    void set_ambient(RendererTextureHandle ambient) { core_.targets().ambient = ambient; }

    std::string get_label() const override { return "pass_pbr_translucent"; }
    // The pipeline "pass_pbr_translucent_pipeline" (alpha blending into the
    // HDR target, depth compare Less without writes, back faces culled), its
    // buffers, bind groups and fallback textures, and the depth target
    // "pass_pbr_translucent_depth".
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    const PbrDrawList& draw_list() const { return core_.draw_list(); }

  private:
    PbrPassCore core_;
};

}  // namespace zunt
