// The out-of-focus foreground of depth of field at an eighth of the size:
// each texel averages a 10 x 10 footprint of the HDR image, keeping only
// texels well in front of the focus point; rgb is the foreground colour
// premultiplied by its coverage, alpha the coverage.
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

class PassDofNearPrefilter final : public Pass {
  public:
    // `input_depth`: linear depth of the colour input's size.
    PassDofNearPrefilter(std::string label, RendererTextureHandle input_color,
                         RendererTextureHandle input_depth, RendererTextureHandle output,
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
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle input_color_;
    RendererTextureHandle input_depth_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
    DofNearSettings settings_;
};

}  // namespace zunt
