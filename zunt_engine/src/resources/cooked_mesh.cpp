/*
 * Parses a cooked mesh from bytes laid out as a 16-byte header (the "RMSH" tag, then version,
 * vertex count and index count as little-endian u32), 56-byte vertices, then u32 indices. The
 * total size is checked against the counts before any vertex is read, so the reading loops never
 * run past the buffer.
 */
#include "resources/cooked_mesh.hpp"

#include <cstring>

#include <fmt/format.h>

#include "renderer/resources/renderer_mesh.hpp"

namespace zunt {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kVertexSize = 56;

// Assembles the value little-endian whatever the host's byte order; the caller must keep offset +
// 4 within the span.
uint32_t u32_at(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
           (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
}

float f32_at(std::span<const uint8_t> bytes, size_t offset) {
    const uint32_t bits = u32_at(bytes, offset);
    float value;
    // memcpy carries the bits into the float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

Result<CookedMeshData> read_cooked_mesh(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return fail(fmt::format("cooked mesh is truncated: {} bytes, the header needs {}",
                                bytes.size(), kHeaderSize));
    }
    if (std::memcmp(bytes.data(), "RMSH", 4) != 0) {
        return fail("cooked mesh does not begin with \"RMSH\"");
    }
    const uint32_t version = u32_at(bytes, 4);
    if (version != 1) {
        return fail(fmt::format("cooked mesh has unknown version {} (only 1 is known)", version));
    }
    const uint64_t vertex_count = u32_at(bytes, 8);
    const uint64_t index_count = u32_at(bytes, 12);
    // The counts are widened to 64 bits so the products cannot overflow; 3 vertices and 3 indices
    // need 16 + 168 + 12 = 196 bytes.
    const uint64_t expected = kHeaderSize + vertex_count * kVertexSize + index_count * 4;
    if (expected != bytes.size()) {
        return fail(fmt::format(
            "cooked mesh of {} vertices and {} indices needs {} bytes, the file holds {}",
            vertex_count, index_count, expected, bytes.size()));
    }

    CookedMeshData mesh;
    mesh.vertices.resize(vertex_count);
    size_t offset = kHeaderSize;
    for (MeshVertex& vertex : mesh.vertices) {
        // 14 floats of 4 bytes make one 56-byte vertex, in file order: position, uv, normal,
        // tangent, bitangent.
        float values[14];
        for (float& value : values) {
            value = f32_at(bytes, offset);
            offset += 4;
        }
        vertex.position = {values[0], values[1], values[2]};
        vertex.uv = {values[3], values[4]};
        vertex.normal = {values[5], values[6], values[7]};
        vertex.tangent = {values[8], values[9], values[10]};
        vertex.bitangent = {values[11], values[12], values[13]};
    }
    mesh.indices.resize(index_count);
    for (uint32_t& index : mesh.indices) {
        index = u32_at(bytes, offset);
        offset += 4;
    }
    // A failing index check is returned with "cooked mesh" added as context.
    if (Status valid = check_mesh_indices(mesh.vertices.size(), mesh.indices); !valid) {
        return std::unexpected(
            with_context(std::move(valid.error()), make_text_error("cooked mesh")));
    }
    return mesh;
}

}  // namespace zunt
