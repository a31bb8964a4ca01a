/*
 * Checks mesh vertex and index lists and uploads them into two GPU buffers. `create` first checks
 * that the counts fit in 32 bits and that the indices form whole triangles naming existing
 * vertices. It then makes both buffers inside `gpu::capture_errors` and labels any failure with
 * the mesh name. `check_mesh_vertices` adds emptiness and finiteness checks on top of
 * `check_mesh_indices`; `create` calls only the index check, so an empty mesh still gets buffers.
 */
#include "renderer/resources/renderer_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "resources/mesh_vertex.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// Buffers of an empty mesh still get this many bytes (a zero-sized vertex
// buffer cannot be bound everywhere).
constexpr uint64_t kMinimumBufferSize = 64;

// Sizes the buffer to at least kMinimumBufferSize and writes only the real bytes. Example: 12
// indices of 4 bytes are 48 bytes, so the buffer gets 64 bytes and only the first 48 are written.
gpu::Buffer upload(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                   WGPUBufferUsage usage, const void* data, uint64_t size) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = std::max(size, kMinimumBufferSize);
    // CopyDst is added to every usage because wgpuQueueWriteBuffer requires it on the destination
    // buffer.
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    descriptor.mappedAtCreation = 0;
    gpu::Buffer buffer = gpu::create_buffer(device, descriptor);
    // An empty span writes nothing, so an empty mesh's buffers are created but never written.
    if (size > 0) {
        wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, data, size);
    }
    return buffer;
}

}  // namespace

// Checks the count first, then returns the first out-of-range index in order. Example:
// vertex_count 4 with {0, 1, 4} passes the count check and fails at position 2. An empty list
// passes.
Status check_mesh_indices(size_t vertex_count, std::span<const uint32_t> indices) {
    if (indices.size() % 3 != 0) {
        return fail(
            fmt::format("{} indices do not make whole triangles (3 indices each)", indices.size()));
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= vertex_count) {
            return fail(fmt::format("index {} at position {} is not below the {} vertices",
                                    indices[i], i, vertex_count));
        }
    }
    return {};
}

Status check_mesh_vertices(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) {
    // Emptiness is rejected here before any per-vertex work; `create` does not make this check.
    if (vertices.empty() || indices.empty()) {
        return fail(fmt::format("the mesh has no triangles ({} vertices, {} indices)",
                                vertices.size(), indices.size()));
    }
    for (size_t i = 0; i < vertices.size(); ++i) {
        const MeshVertex& v = vertices[i];
        // Each span reads that many consecutive floats starting at the member's x, so the whole
        // field is printed when one component is bad.
        const std::pair<const char*, std::span<const float>> fields[] = {
            {"position", {&v.position.x, 3}}, {"uv", {&v.uv.x, 2}},
            {"normal", {&v.normal.x, 3}},     {"tangent", {&v.tangent.x, 3}},
            {"bitangent", {&v.bitangent.x, 3}},
        };
        for (const auto& [field, values] : fields) {
            for (float value : values) {
                // isfinite rejects both NaN and the infinities.
                if (!std::isfinite(value)) {
                    return fail(fmt::format("vertex {} has a {} that is not finite ({})", i, field,
                                            fmt::join(values, ", ")));
                }
            }
        }
    }
    return check_mesh_indices(vertices.size(), indices);
}

Result<RendererMesh> RendererMesh::create(const gpu::Device& device, const gpu::Queue& queue,
                                          std::string_view name,
                                          std::span<const MeshVertex> vertices,
                                          std::span<const uint32_t> indices) {
    // This guard makes the uint32_t casts of the counts lower down lossless.
    if (vertices.size() > std::numeric_limits<uint32_t>::max() ||
        indices.size() > std::numeric_limits<uint32_t>::max()) {
        return fail("Mesh " + zunt::quoted(name) + " has more than 4294967295 vertices or indices");
    }
    // Only the index rules are checked, so vertex values and emptiness are not checked here. The
    // error is prefixed with the quoted mesh name.
    if (Status valid = check_mesh_indices(vertices.size(), indices); !valid) {
        return std::unexpected(
            with_context(std::move(valid.error()), make_text_error("Mesh " + zunt::quoted(name))));
    }
    const std::string label(name);
    const gpu::Instance instance = gpu::instance_of(device);
    // Both uploads run inside gpu::capture_errors, so a GPU rejection, for example a size beyond
    // the device limits, becomes this Result's error.
    Result<RendererMesh> made = gpu::capture_errors(instance, device, [&] {
        RendererMesh mesh;
        mesh.name = label;
        mesh.vertex_buffer = upload(device, queue, label + "_vertex_buffer", WGPUBufferUsage_Vertex,
                                    vertices.data(), vertices.size_bytes());
        mesh.index_buffer = upload(device, queue, label + "_index_buffer", WGPUBufferUsage_Index,
                                   indices.data(), indices.size_bytes());
        mesh.vertex_count = static_cast<uint32_t>(vertices.size());
        mesh.index_count = static_cast<uint32_t>(indices.size());
        return mesh;
    });
    return context(std::move(made), "Mesh " + zunt::quoted(name));
}

}  // namespace zunt
