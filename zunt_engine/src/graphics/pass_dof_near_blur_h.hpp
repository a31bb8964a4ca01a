// The horizontal half of the separable Gaussian over the depth-of-field
// foreground layer (its vertical half runs inside the composite pass).
#pragma once

#include <optional>
#include <string>

#include "graphics/dof_near_params.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class PassDofNearBlurH final : public Pass {
  public:
    PassDofNearBlurH(std::string label, RendererTextureHandle input_near,
                     RendererTextureHandle output, WGPUTextureFormat format);

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    // Made by init; the renderer owns the targets.
    struct State {
        PipelineV2 pipeline;
        gpu::Buffer params;
        gpu::Sampler sampler;
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle input_near_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
    // debug_near stays 0 here.
    DofNearSettings settings_;
};

}  // namespace zunt
