// The engine-parameter uniform: a 32-byte block at group 0, binding 0 of
// shaders that ask for it, std140:
//   0  delta_time   f32
//   4  fog_density  f32
//   8  padding (8 bytes)
//   16 fog_color    three f32 (red, green, blue)
//   28 padding (4 bytes)
// Nothing in the engine writes it after creation: whoever changes fog or time
// writes the 32 bytes into the buffer through the queue.
#pragma once

#include <array>
#include <cstdint>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

inline constexpr uint64_t kEngineParametersSize = 32;

struct EngineParameters {
    gpu::Buffer buffer{};                                // "engine_parameters_buffer"
    gpu::BindGroupLayout bind_group_layout{};            // "engine_parameters_bind_group_layout"
    gpu::BindGroup bind_group{};                         // "engine_parameters_bind_group"
    std::array<uint8_t, kEngineParametersSize> block{};  // CPU-side copy of the buffer

    // The buffer (UNIFORM and COPY_DST, all zero), its layout and bind group.
    static Result<EngineParameters> create(const gpu::Device& device);
};

}  // namespace zunt
