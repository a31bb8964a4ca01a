// Blurs the depth-of-field foreground layer vertically and lays it over the
// bokeh result: rgb the combined colour, alpha the share of the pixel that
// the depth-of-field layer replaces in the full-resolution image.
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

class PassDofNearComposite final : public Pass {
  public:
    // `input_near`: the horizontally blurred foreground; `input_far`: the
    // bokeh result, of the output's size.
    PassDofNearComposite(std::string label, RendererTextureHandle input_near,
                         RendererTextureHandle input_far, RendererTextureHandle output,
                         WGPUTextureFormat format);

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
    RendererTextureHandle input_far_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
    DofNearSettings settings_;
};

}  // namespace zunt
