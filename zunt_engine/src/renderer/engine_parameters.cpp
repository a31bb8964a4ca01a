/*
 * Creates the engine-parameter uniform: a 32-byte buffer usable as a uniform and as a copy
 * destination, a uniform bind-group layout, and a bind group that binds the buffer through that
 * layout. All three are made inside gpu::capture_errors on the device's own instance, and its
 * Result is returned unchanged.
 */
#include "renderer/engine_parameters.hpp"

#include "renderer/uniform_bind_group_layout.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

Result<EngineParameters> EngineParameters::create(const gpu::Device& device) {
    const gpu::Instance instance = gpu::instance_of(device);
    return gpu::capture_errors(instance, device, [&] {
        EngineParameters parameters;
        WGPUBufferDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu("engine_parameters_buffer");
        descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
        descriptor.size = kEngineParametersSize;
        descriptor.mappedAtCreation = 0;  // new buffers hold zeros
        parameters.buffer = gpu::create_buffer(device, descriptor);
        parameters.bind_group_layout =
            create_uniform_bind_group_layout(device, "engine_parameters_bind_group_layout");
        // The layout must exist before the bind group, which is built against it.
        parameters.bind_group =
            create_uniform_bind_group(device, parameters.bind_group_layout, parameters.buffer,
                                      "engine_parameters_bind_group");
        return parameters;
    });
}

}  // namespace zunt
