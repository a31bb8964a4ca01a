// The render pipelines that fill a texture's mip chain from its first level,
// one per texture format, with the pieces they share: the two shader
// modules, the bind-group layout, the pipeline layout and the sampler.
//
// Building them costs far more than drawing the levels of a small texture,
// so the renderer keeps one set for its device and every texture made
// through it reuses them. The renderer owns it and releases it before the
// device. Everything runs on the main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class MipPipelines {
  public:
    // What drawing one level needs: the pipeline for the texture's format,
    // the layout of its one bind group (binding 0 the source level, 1 the
    // sampler) and the sampler. Borrowed from the set, valid while it lives.
    struct Pipeline {
        WGPURenderPipeline pipeline = nullptr;
        WGPUBindGroupLayout bind_group_layout = nullptr;
        WGPUSampler sampler = nullptr;
    };

    // The pipeline for `format` on `device`, built on first use; the shared
    // pieces are built with the first pipeline. Always the same device for
    // one set. A failed build is returned and nothing of it is kept, so the
    // next texture tries again.
    Result<Pipeline> get(const gpu::Instance& instance, const gpu::Device& device,
                         WGPUTextureFormat format);

    // Formats with a pipeline built.
    size_t pipeline_count() const { return pipelines_.size(); }

  private:
    struct Shared {
        gpu::ShaderModule vertex;
        gpu::ShaderModule fragment;
        gpu::BindGroupLayout bind_group_layout;
        gpu::PipelineLayout pipeline_layout;
        gpu::Sampler sampler;
    };
    Status build_shared(const gpu::Instance& instance, const gpu::Device& device);

    std::optional<Shared> shared_;
    // (format, pipeline) in the order first asked for; a handful at most.
    std::vector<std::pair<WGPUTextureFormat, gpu::RenderPipeline>> pipelines_;
};

}  // namespace zunt
