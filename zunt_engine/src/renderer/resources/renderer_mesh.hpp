// A GPU mesh: the vertex buffer of 56-byte vertices (position, texture
// coordinate, normal, tangent, bitangent, all f32) and the buffer of 32-bit
// triangle-list indices that the PBR passes draw. Made by mesh
// initialisation; stored as a resource under the mesh's name.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "handles.hpp"
#include "resources/mesh_vertex.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

struct RendererMesh {
    using Handle = RendererMeshHandle;

    std::string name{};
    // "{name}_vertex_buffer", VERTEX and COPY_DST.
    gpu::Buffer vertex_buffer{};
    // "{name}_index_buffer", INDEX and COPY_DST.
    gpu::Buffer index_buffer{};
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;

    // Uploads the vertices and indices. Fails when an index is not below the
    // vertex count or the index count is not a multiple of 3, and with the
    // GPU library's error (for example a buffer beyond the device's limits).
    // An empty mesh gets small buffers and draws nothing.
    static Result<RendererMesh> create(const gpu::Device& device, const gpu::Queue& queue,
                                       std::string_view name, std::span<const MeshVertex> vertices,
                                       std::span<const uint32_t> indices);
};

// Whether the lists make a triangle list whose indices all name a vertex;
// the error names the first fault.
Status check_mesh_indices(size_t vertex_count, std::span<const uint32_t> indices);
// The same, and that there is a triangle and every vertex value is finite,
// as the asset cooker demands of a mesh: for a mesh a game or a file gives.
Status check_mesh_vertices(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices);

}  // namespace zunt
