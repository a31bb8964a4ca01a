// Lens: barrel distortion, chromatic aberration, colour grading, vignette and
// animated film grain; the last pass of the chain, drawing into the surface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "ecs/components/render_state_component.hpp"
#include "extent.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `LensParams` (std140, 64 bytes), buffer "lens_params".
struct LensParams {
    // Chromatic aberration per unit of squared corner distance: the fringe
    // at the image corners equals the configured amount in texture
    // coordinates whatever the aspect ratio.
    float ca_scale = 0.0f;
    float distortion_k = 0.0f;
    float vignette_strength = 0.0f;
    float grain_strength = 0.0f;
    // Offset of the grain image in grain texels (Halton sequence × 256).
    int32_t halton_x = 0;
    int32_t halton_y = 0;
    // Size of a grain texel in pixels.
    float grain_pixel_scale = 0.0f;
    // Render height / render width.
    float ca_aspect_yx = 0.0f;
    float grade_gamma[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // (low, high, mix, 0).
    float grade_params[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(LensParams) == 64);

inline constexpr uint32_t kGrainSize = 256;

// The grain image: 256 × 256 Rgba8Unorm pixels, rows packed, made from a
// fixed linear congruential sequence with its low frequencies removed (each
// value minus the mean of its four wrapped neighbours). Always the same bytes.
std::vector<uint8_t> build_grain_image();

// The radical inverse of n in `base` (2 or 3 here): n's digits mirrored
// behind the point.
float radical_inverse(uint32_t n, uint32_t base);

// The renderer owns the source target; the pass holds its pipeline, sampler,
// buffer and the grain texture.
class PassLens final : public Pass {
  public:
    PassLens(std::string label, RendererTextureHandle ldr_source, WGPUTextureFormat format);

    RendererTextureHandle ldr_source;
    // None: the pass draws into the surface texture.
    std::optional<RendererTextureHandle> output;
    // The surface format when drawing into the surface; drawn through its
    // sRGB form.
    WGPUTextureFormat format;
    // Chromatic-aberration amount at the corners, in texture coordinates;
    // RenderStateComponent's lens_ca_scale takes its place (clamped at 0).
    float ca_scale = 0.001f;
    // Barrel (negative) or pincushion (positive) distortion.
    float distortion_k = -0.04f;
    float vignette_strength = 0.6f;
    float grain_strength = 0.015f;
    // Grain texel size in pixels at a render width of 1280.
    float grain_pixel_scale = 4.0f;
    // Grain changes per second; 0 or less: every frame.
    float grain_fps = 24.0f;
    // The grade: smoothstep(low, high, colour^gamma) mixed in by `grade_mix`;
    // RenderStateComponent's grade values take their place (its mix clamped
    // to [0, 1]).
    glm::vec3 grade_gamma{1.0f, 1.0f, 0.8f};
    float grade_low = -0.05f;
    float grade_high = 0.9f;
    float grade_mix = 1.0f;
    // The grain animation: steps taken, and time gathered toward the next
    // step (ms). Kept across frames and across init.
    uint32_t grain_frame = 0;
    float grain_time_ms = 0.0f;

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    bool initialized() const { return state_.has_value(); }
    // The sRGB form of `format`, set by init.
    WGPUTextureFormat target_format() const { return target_format_; }

    // Adds a frame's time to the grain clock; a step drops the remainder.
    void advance_grain(float frame_time_ms);
    // The block for the render size: with `render_state` (may be null)
    // overriding, and the grain texel size scaled to the render width when
    // `scale_grain` is set (what a draw writes; init writes it unscaled).
    LensParams params_block(Extent2D render_size, const RenderStateComponent* render_state,
                            bool scale_grain) const;

  private:
    struct State {
        PipelineV2 pipeline;
        gpu::Sampler source_sampler;
        gpu::Buffer params;
        gpu::Texture grain_texture;
        gpu::TextureView grain_view;
        gpu::Sampler grain_sampler;
    };

    std::string label_;
    std::optional<State> state_;
    WGPUTextureFormat target_format_ = WGPUTextureFormat_Undefined;
};

}  // namespace zunt
