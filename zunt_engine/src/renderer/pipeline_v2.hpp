// The pipeline builder's input and output.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// WebGPU terms. The texts are borrowed for the call; the lists are taken over.
struct PipelineV2Desc {
    std::optional<std::string_view> label;
    std::string_view vertex_wgsl;
    std::optional<std::string_view> vertex_entry;
    std::string_view fragment_wgsl;
    std::optional<std::string_view> fragment_entry;
    std::vector<WGPUVertexBufferLayout> vertex_buffers;
    std::vector<std::optional<WGPUColorTargetState>> color_targets;
    WGPUPrimitiveState primitive{};
    std::optional<WGPUDepthStencilState> depth_stencil;
    WGPUMultisampleState multisample{};
    // One inner list per bind group, in group order.
    std::vector<std::vector<WGPUBindGroupLayoutEntry>> bind_group_layout_entries;
};

struct PipelineV2 {
    // One per inner entry list of the description, in group order.
    std::vector<gpu::BindGroupLayout> bind_group_layouts;
    gpu::RenderPipeline pipeline;
};

}  // namespace zunt
