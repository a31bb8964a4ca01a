// The render settings checked once a frame, before any pass reads them: a
// value that no pass can use (NaN or infinity anywhere, which blacks out
// what it touches; a zero light direction; a non-positive ambient-occlusion
// radius, intensity or power or near-field cut, which the passes would
// replace) is replaced by the field's initial value, with one warning under
// "rendering" naming the field. The warning comes again only after the game
// has set a usable value of its own in between.
//
// Given the renderer, the four image-based-lighting textures are checked
// too, each time one changes: a handle that names no texture of the
// renderer is replaced by the engine's placeholder.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>

#include "ecs/components/render_state_component.hpp"
#include "handles.hpp"

namespace zunt {

class ZuntRenderer;

class RenderStateCheck {
  public:
    // Mends `state` in place; returns how many fields were replaced.
    size_t mend(RenderStateComponent& state, const ZuntRenderer* renderer = nullptr);

    // The engine's placeholders for the four textures, in field order
    // (environment, irradiance, specular, BRDF table).
    void set_default_textures(const std::array<RendererTextureHandle, 4>& textures) {
        default_textures_ = textures;
    }

    // Fields checked: the scalar settings, the two colours, the three
    // lights' direction, colour and intensity, and the four textures.
    static constexpr size_t kFields = 40;

  private:
    size_t mend_textures(RenderStateComponent& state, const ZuntRenderer& renderer);

    // By field: warned about, and not given a usable value of the game's
    // own since.
    std::bitset<kFields> warned_;
    std::array<RendererTextureHandle, 4> default_textures_{
        kNullRendererTexture, kNullRendererTexture, kNullRendererTexture, kNullRendererTexture};
    // The textures last found usable, which are not looked up again.
    std::array<RendererTextureHandle, 4> usable_textures_{
        kNullRendererTexture, kNullRendererTexture, kNullRendererTexture, kNullRendererTexture};
};

}  // namespace zunt
