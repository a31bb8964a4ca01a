// Shrinks the HDR image for the depth-of-field passes: each output texel is
// the mean of the 4 x 4 input texels around it, each weighted by
// 1 / (1 + luma) so that a few very bright texels do not dominate.
#pragma once

#include <optional>
#include <string>

#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class PassDofDownsample final : public Pass {
  public:
    // `output`: a quarter of the input's size in the chain.
    PassDofDownsample(std::string label, RendererTextureHandle input_color,
                      RendererTextureHandle output, WGPUTextureFormat format);

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    std::string label_;
    // Made by init; the renderer owns the targets.
    std::optional<PipelineV2> state_;
    RendererTextureHandle input_color_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
};

}  // namespace zunt
