/*
 * Builds a uniform-buffer bind group layout and a bind group that matches it. Both put the buffer
 * at binding 0, so a group from create_uniform_bind_group fits a layout from
 * create_uniform_bind_group_layout. The layout has to exist first, because the group takes it.
 */
#include "renderer/uniform_bind_group_layout.hpp"

#include "webgpu/gpu.hpp"

namespace zunt {

gpu::BindGroupLayout create_uniform_bind_group_layout(const gpu::Device& device,
                                                      std::string_view label) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.hasDynamicOffset = 0;
    // A minBindingSize of 0 defers the buffer-size check against the shader until the group is
    // used.
    entry.buffer.minBindingSize = 0;
    WGPUBindGroupLayoutDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    return gpu::create_bind_group_layout(device, descriptor);
}

gpu::BindGroup create_uniform_bind_group(const gpu::Device& device,
                                         const gpu::BindGroupLayout& layout,
                                         const gpu::Buffer& buffer, std::string_view label) {
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.buffer = buffer.get();
    entry.offset = 0;
    // WGPU_WHOLE_SIZE binds from offset 0 to the buffer's end, so a buffer of any size fits
    // without its size being passed.
    entry.size = WGPU_WHOLE_SIZE;
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.layout = layout.get();
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    return gpu::create_bind_group(device, descriptor);
}

}  // namespace zunt
