// The pipeline builder every render pass uses: WGSL texts, bind-group layout
// entries and fixed-function state in, a render pipeline and its bind-group
// layouts out.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// WebGPU terms. The texts are borrowed for the call; the lists are taken over.
// Pointers inside the C records (a colour target's blend state, a vertex
// buffer's attributes) must stay valid for the call.
struct PipelineV2Desc {
    // Label of the pipeline layout and the render pipeline.
    std::optional<std::string_view> label;
    std::string_view vertex_wgsl;
    // Entry point, also the label of the vertex module; none: the module's
    // only vertex entry.
    std::optional<std::string_view> vertex_entry;
    std::string_view fragment_wgsl;
    std::optional<std::string_view> fragment_entry;
    std::vector<WGPUVertexBufferLayout> vertex_buffers;
    // None: an attachment slot the pipeline does not write.
    std::vector<std::optional<WGPUColorTargetState>> color_targets;
    // unclippedDepth is dropped (depth is clipped) on a device without
    // DepthClipControl.
    WGPUPrimitiveState primitive{};
    std::optional<WGPUDepthStencilState> depth_stencil;
    WGPUMultisampleState multisample{};
    // One inner list per bind group, in group order.
    std::vector<std::vector<WGPUBindGroupLayoutEntry>> bind_group_layout_entries;
};

struct PipelineV2 {
    // One per inner entry list of the description, in group order, unlabelled.
    std::vector<gpu::BindGroupLayout> bind_group_layouts;
    gpu::RenderPipeline pipeline;
};

// Builds the layouts, the pipeline layout, both modules and the pipeline; the
// modules and the pipeline layout are released before it returns. Fails with
// the compiler's messages for WGSL that does not compile and with the GPU
// library's validation error for anything else it rejects.
Result<PipelineV2> build_pipeline_v2(const gpu::Instance& instance, const gpu::Device& device,
                                     const PipelineV2Desc& desc);

// Whether the device was created with the feature.
bool device_has_feature(const gpu::Device& device, WGPUFeatureName feature);

}  // namespace zunt
