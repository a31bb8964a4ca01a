// Motion blur: lays the depth-of-field composite over the ambient-occlusion-
// lit image and smears the result along each pixel's screen velocity, with
// samples across depth edges weighted down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ecs/components/render_state_component.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `MotionBlurParams` (std140, 32 bytes), buffer "mb_params".
struct MotionBlurParams {
    float velocity_scale = 1.0f;
    float min_speed = 0.001f;
    float depth_softness = 50.0f;
    uint32_t enabled = 1;
    uint32_t max_samples = 16;
    uint32_t debug_velocity = 0;  // always 0
    uint32_t pad[2] = {0, 0};
};
static_assert(sizeof(MotionBlurParams) == 32);

// Built field by field by its creator. The renderer owns the targets; the
// pass holds only its pipeline, layout, buffer and sampler.
class PassMotionBlur final : public Pass {
  public:
    std::string label = "motion_blur";
    // The depth-of-field composite (any size; its alpha lays it over the
    // beauty image).
    RendererTextureHandle input_color = kNullRendererTexture;
    // The ambient-occlusion-lit HDR image.
    RendererTextureHandle input_beauty = kNullRendererTexture;
    // Rg: normalised-device-coordinate velocity, current minus previous.
    RendererTextureHandle input_velocity = kNullRendererTexture;
    // R: linear depth, read without filtering.
    RendererTextureHandle input_depth = kNullRendererTexture;
    RendererTextureHandle output = kNullRendererTexture;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float;
    // Multiplies the velocity; RenderStateComponent's
    // motion_blur_velocity_scale takes its place when present.
    float velocity_scale = 1.0f;
    // Pixels slower than this (in input_color texels per frame) are not blurred.
    float min_speed = 0.001f;
    // How fast a sample's weight falls with its depth difference to the centre.
    float depth_softness = 50.0f;
    // Taps per pixel at most (never above 64, never above the pixel's speed).
    uint32_t max_samples = 16;
    bool enabled = true;

    std::string get_label() const override { return label; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    bool initialized() const { return state_.has_value(); }

    // The block a draw writes; `render_state` may be null.
    MotionBlurParams params_block(const RenderStateComponent* render_state) const;

  private:
    struct State {
        fullscreen::NamedPipeline pipeline;
        gpu::Buffer params;
        gpu::Sampler sampler;
    };

    std::optional<State> state_;
};

}  // namespace zunt
