// The vertex input of mesh drawing: buffer 0 the 56-byte mesh vertex
// (position, texture coordinate, normal, tangent, bitangent, all f32), stepped
// per vertex; buffer 1 the 36-byte instance (position, rotation, scale),
// stepped per instance.
//
//   location 0 position     Float32x3 @0    buffer 0
//   location 4 uv           Float32x2 @12
//   location 5 normal       Float32x3 @20
//   location 6 tangent      Float32x3 @32
//   location 7 bitangent    Float32x3 @44
//   location 1 position     Float32x3 @0    buffer 1
//   location 2 rotation     Float32x3 @12
//   location 3 scale        Float32x3 @24
#pragma once

#include <cstdint>
#include <span>

#include "webgpu/webgpu_api.h"

namespace zunt {

inline constexpr uint64_t kMeshVertexStride = 56;
inline constexpr uint64_t kMeshInstanceStride = 36;

// The two buffer layouts; they point into storage that lives as long as the
// program.
std::span<const WGPUVertexBufferLayout> mesh_vertex_buffer_layouts();

}  // namespace zunt
