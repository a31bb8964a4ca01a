// Tone mapping: maps the HDR image to displayable range with a curve fixed by
// two points (mid grey in to mid grey out, the HDR maximum to 1) and a
// contrast and shoulder shape.
#pragma once

#include <optional>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// The curve x^a / ((x^a)^d · b + c) for a = contrast and d = shoulder.
struct TonemapCurve {
    float b = 0.0f;
    float c = 0.0f;
};

// b and c such that the curve maps mid_in to mid_out and hdr_max to 1,
// computed in 32-bit floats. The defaults give b ≈ 1.07304, c ≈ 0.167420.
TonemapCurve tonemap_curve(float contrast, float shoulder, float hdr_max, float mid_in,
                           float mid_out);

// Uniform block `TonemapParams` (std140, 16 bytes).
struct TonemapParams {
    float contrast = 0.0f;
    float shoulder = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
};
static_assert(sizeof(TonemapParams) == 16);

// The contents of the 32-byte buffer "tonemap_params": the block, then zeros.
struct TonemapParamsBuffer {
    TonemapParams block;
    float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(TonemapParamsBuffer) == 32);

// The format itself when it is sRGB, else its sRGB twin where it has one
// (Rgba8Unorm, Bgra8Unorm), else the format unchanged. The passes that write
// displayable colour draw through this form, so the store converts their
// linear result.
WGPUTextureFormat srgb_form(WGPUTextureFormat format);

// A 2D view of level 0 of the surface texture in `format`: the surface's own
// format or a view format it was configured with.
gpu::TextureView surface_view_in_format(const gpu::Texture& surface_texture,
                                        WGPUTextureFormat format);

// The renderer owns the targets; the pass holds its pipeline, sampler and
// buffer. Takes no overrides from RenderStateComponent.
class PassTonemap final : public Pass {
  public:
    PassTonemap(std::string label, RendererTextureHandle input, WGPUTextureFormat format);

    RendererTextureHandle input;
    // None: the pass draws into the surface texture.
    std::optional<RendererTextureHandle> output;
    WGPUTextureFormat format;
    float contrast = 1.6f;
    float shoulder = 0.977f;
    float hdr_max = 8.0f;
    float mid_in = 0.18f;
    float mid_out = 0.267f;

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    bool initialized() const { return state_.has_value(); }
    // The sRGB form of `format`, set by init.
    WGPUTextureFormat target_format() const { return target_format_; }
    // The block of the current fields.
    TonemapParams params_block() const;

  private:
    struct State {
        PipelineV2 pipeline;
        gpu::Sampler sampler;
        gpu::Buffer params;
    };

    std::string label_;
    std::optional<State> state_;
    WGPUTextureFormat target_format_ = WGPUTextureFormat_Undefined;
};

}  // namespace zunt
