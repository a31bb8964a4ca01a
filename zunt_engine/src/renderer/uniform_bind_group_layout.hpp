// The one-entry layout of the camera and engine-parameter uniforms.
#pragma once

#include <string_view>

#include "webgpu/gpu_handle.hpp"

namespace zunt {

// Binding 0: a uniform buffer, visible to the vertex and fragment stages,
// without dynamic offset and without minimum binding size.
gpu::BindGroupLayout create_uniform_bind_group_layout(const gpu::Device& device,
                                                      std::string_view label);

// A bind group on such a layout with binding 0 the whole buffer.
gpu::BindGroup create_uniform_bind_group(const gpu::Device& device,
                                         const gpu::BindGroupLayout& layout,
                                         const gpu::Buffer& buffer, std::string_view label);

}  // namespace zunt
