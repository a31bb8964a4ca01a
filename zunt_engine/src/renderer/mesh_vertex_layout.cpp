/*
 * Builds the two vertex buffer layouts for mesh drawing at static initialisation and hands them
 * out as a span. The attribute tables are namespace-scope arrays, so the pointers each layout
 * keeps into them stay valid for the whole program.
 */
#include "renderer/mesh_vertex_layout.hpp"

#include <array>

namespace zunt {

namespace {

constexpr WGPUVertexAttribute mesh_attribute(WGPUVertexFormat format, uint64_t offset,
                                             uint32_t location) {
    WGPUVertexAttribute a{};
    a.format = format;
    a.offset = offset;
    a.shaderLocation = location;
    return a;
}

// Offsets advance by each format's size: 0, 12 (after three f32), 20 (after two), 32 and 44,
// ending at 56, which is kMeshVertexStride. Changing a format means moving every later offset and
// the stride.
constexpr std::array<WGPUVertexAttribute, 5> kVertexAttributes = {
    mesh_attribute(WGPUVertexFormat_Float32x3, 0, 0),
    mesh_attribute(WGPUVertexFormat_Float32x2, 12, 4),
    mesh_attribute(WGPUVertexFormat_Float32x3, 20, 5),
    mesh_attribute(WGPUVertexFormat_Float32x3, 32, 6),
    mesh_attribute(WGPUVertexFormat_Float32x3, 44, 7),
};

// Instance attributes take locations 1 to 3, between the vertex position and the uv. Offsets 0, 12
// and 24 end at 36, the instance stride.
constexpr std::array<WGPUVertexAttribute, 3> kInstanceAttributes = {
    mesh_attribute(WGPUVertexFormat_Float32x3, 0, 1),
    mesh_attribute(WGPUVertexFormat_Float32x3, 12, 2),
    mesh_attribute(WGPUVertexFormat_Float32x3, 24, 3),
};

constexpr WGPUVertexBufferLayout buffer_layout(WGPUVertexStepMode step, uint64_t stride,
                                               std::span<const WGPUVertexAttribute> attributes) {
    WGPUVertexBufferLayout layout{};
    layout.stepMode = step;
    layout.arrayStride = stride;
    layout.attributeCount = attributes.size();
    layout.attributes = attributes.data();
    return layout;
}

// The array index is the vertex buffer slot: 0 steps per vertex and 1 steps per instance.
const std::array<WGPUVertexBufferLayout, 2> kLayouts = {
    buffer_layout(WGPUVertexStepMode_Vertex, kMeshVertexStride, kVertexAttributes),
    buffer_layout(WGPUVertexStepMode_Instance, kMeshInstanceStride, kInstanceAttributes),
};

}  // namespace

std::span<const WGPUVertexBufferLayout> mesh_vertex_buffer_layouts() {
    return kLayouts;
}

}  // namespace zunt
