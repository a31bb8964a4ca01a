// TEMPORARY: the end of the chain until the post-processing passes exist.
// Copies its input (the HDR target) to the frame's surface, unchanged but
// for the surface format's encoding (values above 1 saturate). It stands
// where the lens pass goes and is removed when the chain is complete (see
// render_graph.cpp).
#pragma once

#include <optional>
#include <string>

#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class PassHdrToSurface final : public Pass {
  public:
    PassHdrToSurface(std::string label, RendererTextureHandle input,
                     WGPUTextureFormat surface_format);

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    // One full-screen triangle over the whole surface. Stops the program
    // when not initialised or when the input has no view.
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    struct State {
        PipelineV2 pipeline;
        gpu::Sampler sampler;
    };

    std::string label_;
    std::string bind_group_label_;
    RendererTextureHandle input_;
    WGPUTextureFormat surface_format_;
    std::optional<State> state_;
};

}  // namespace zunt
