// Bloom: a glow built from a chain of downsampled copies of the image (each
// half the size of the one before), added back up the chain with a tent
// filter and laid over the image with a small strength.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ecs/components/render_state_component.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `BloomParams` (std140, 16 bytes), the same in all three
// fragment stages.
struct BloomParams {
    uint32_t use_karis = 0;  // non-zero: the first downsample's luma weighting
    float filter_radius = 0.0f;
    float strength = 0.0f;
    float pad = 0.0f;
};
static_assert(sizeof(BloomParams) == 16);

// The renderer owns the mip targets and the input and output; the pass
// holds their handles, its pipelines, layouts, buffers and sampler.
class PassBloom final : public Pass {
  public:
    PassBloom(std::string label, RendererTextureHandle input, RendererTextureHandle output,
              WGPUTextureFormat format);

    // The mip targets made by the last init: mip i is the render size
    // divided by 2^(i + 1).
    std::vector<RendererTextureHandle> mips;
    RendererTextureHandle input;
    RendererTextureHandle output;
    // Of the output and of every mip.
    WGPUTextureFormat format;
    // Mips made by init; a draw uses at most 32 (long before that every mip is
    // one texel).
    uint32_t mip_count = 5;
    // Tent-filter offset of the upsample, in texture coordinates on every
    // mip; RenderStateComponent's bloom_filter_radius takes its place.
    float filter_radius = 0.005f;
    // How much of the glow is added; RenderStateComponent's bloom_strength
    // takes its place.
    float strength = 0.035f;

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    bool initialized() const { return state_.has_value(); }

    // The "bloom_params" block of a frame; `render_state` may be null.
    BloomParams params_block(const RenderStateComponent* render_state) const;

  private:
    struct State {
        fullscreen::NamedPipeline down;
        fullscreen::NamedPipeline up;
        fullscreen::NamedPipeline composite;
        gpu::Buffer karis_on;   // never rewritten
        gpu::Buffer karis_off;  // never rewritten
        gpu::Buffer params;     // rewritten by every draw
        gpu::Sampler sampler;
    };

    std::string label_;
    std::optional<State> state_;
};

}  // namespace zunt
