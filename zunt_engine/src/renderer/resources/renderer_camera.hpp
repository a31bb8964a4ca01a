// A GPU camera: the camera uniform buffer and its bind group, made through
// the renderer's create_camera and kept in its camera map.
//
// The block, std140 (the default shaders' CameraParams):
//   0  camera_position         three f32
//   12 padding (4 bytes)
//   16 camera_view_projection  4 x 4 f32, column-major
// Created with position (0, 0, 0) and the identity matrix; nothing in the
// engine writes it afterwards: the game writes it through the queue.
#pragma once

#include <array>
#include <cstdint>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

inline constexpr uint64_t kCameraParametersSize = 80;

struct RendererCamera {
    gpu::Buffer buffer{};  // "camera_parameters_buffer", UNIFORM and COPY_DST
    std::array<uint8_t, kCameraParametersSize> block{};  // CPU-side copy of the buffer
    gpu::BindGroupLayout bind_group_layout{};            // shared with the renderer
    gpu::BindGroup bind_group{};                         // "camera_parameters_bind_group"

    // The initial block: position zero, identity matrix.
    static std::array<uint8_t, kCameraParametersSize> initial_block();

    static Result<RendererCamera> create(const gpu::Device& device,
                                         const gpu::BindGroupLayout& layout);
};

}  // namespace zunt
