// The engine-parameter uniform: a 32-byte block at group 0, binding 0 of
// shaders that ask for it (delta_time, fog_density, padding, fog_color,
// padding).
#pragma once

#include <array>
#include <cstdint>

#include "webgpu/gpu_handle.hpp"

namespace zunt {

struct EngineParameters {
    gpu::Buffer buffer;                      // "engine_parameters_buffer"
    gpu::BindGroupLayout bind_group_layout;  // "engine_parameters_bind_group_layout"
    gpu::BindGroup bind_group;               // "engine_parameters_bind_group"
    std::array<uint8_t, 32> block{};         // CPU-side copy of the buffer
};

}  // namespace zunt
