// The engine's reader of cooked mesh files ("RMSH", little-endian, packed):
//   0   "RMSH"
//   4   u32 version, 1
//   8   u32 vertex count V
//   12  u32 index count I
//   16  V vertices of 14 f32 (position 3, texture coordinate 2, normal 3,
//       tangent 3, bitangent 3)
//   16 + 56 V   I u32 indices, a triangle list, each below V
// Nothing follows. The reader trusts nothing in the file: every count is
// checked against the file's length before anything is allocated, and every
// index against the vertex count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "resources/mesh_vertex.hpp"

namespace zunt {

struct CookedMeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// The error says what is wrong (truncated, wrong magic or version, a length
// that disagrees with the counts, an index out of range, a partial
// triangle); the caller names the file.
Result<CookedMeshData> read_cooked_mesh(std::span<const uint8_t> bytes);

}  // namespace zunt
