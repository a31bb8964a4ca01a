/*
 * Creates a camera's uniform buffer pre-filled with the initial block, plus a bind group that
 * binds it through the renderer's camera layout. The buffer is mapped at creation, written from
 * the CPU copy and unmapped before the bind group is made.
 */
#include "renderer/resources/renderer_camera.hpp"

#include <cstring>

#include "renderer/uniform_bind_group_layout.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

std::array<uint8_t, kCameraParametersSize> RendererCamera::initial_block() {
    std::array<uint8_t, kCameraParametersSize> block{};
    const float one = 1.0f;
    // Matrix element (c, c) of column c sits at 16 + 16 c + 4 c.
    for (size_t c = 0; c < 4; ++c) {
        // The diagonal offsets are 16 for c = 0, 36 for c = 1, 56 for c = 2 and 76 for c = 3. The
        // last float ends at byte 80, the block size. Position bytes 0 to 11 stay zero.
        std::memcpy(block.data() + 16 + 16 * c + 4 * c, &one, sizeof(one));
    }
    return block;
}

Result<RendererCamera> RendererCamera::create(const gpu::Device& device,
                                              const gpu::BindGroupLayout& layout) {
    const gpu::Instance instance = gpu::instance_of(device);
    // The outer Result carries errors caught by capture_errors, and the inner one carries the
    // mapping failure returned from the lambda. Both are unwrapped into one below.
    Result<Result<RendererCamera>> made =
        gpu::capture_errors(instance, device, [&]() -> Result<RendererCamera> {
            RendererCamera camera;
            camera.block = initial_block();
            WGPUBufferDescriptor descriptor{};
            descriptor.label = gpu::to_wgpu("camera_parameters_buffer");
            descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
            descriptor.size = kCameraParametersSize;
            descriptor.mappedAtCreation = 1;
            camera.buffer = gpu::create_buffer(device, descriptor);
            // A buffer that cannot be mapped would leave a zero block (a camera
            // that sees nothing) behind a success.
            void* mapped = wgpuBufferGetMappedRange(camera.buffer.get(), 0, kCameraParametersSize);
            if (mapped == nullptr) {
                return fail("Could not create the uniform buffer \"camera_parameters_buffer\"");
            }
            std::memcpy(mapped, camera.block.data(), camera.block.size());
            // Unmapping must come before the buffer is bound or used by the GPU.
            wgpuBufferUnmap(camera.buffer.get());
            camera.bind_group_layout = layout.share();
            camera.bind_group = create_uniform_bind_group(
                device, camera.bind_group_layout, camera.buffer, "camera_parameters_bind_group");
            return camera;
        });
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    return std::move(*made);
}

}  // namespace zunt
