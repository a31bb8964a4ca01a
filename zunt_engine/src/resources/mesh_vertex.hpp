// The mesh vertex of every GPU mesh and cooked mesh file: 56 bytes, five
// attributes of 32-bit floats in this order.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace zunt {

struct MeshVertex {
    glm::vec3 position{0.0f};
    // Origin at the image's top-left corner, v growing downward.
    glm::vec2 uv{0.0f};
    glm::vec3 normal{0.0f, 0.0f, 1.0f};
    glm::vec3 tangent{1.0f, 0.0f, 0.0f};
    glm::vec3 bitangent{0.0f, 1.0f, 0.0f};
};
static_assert(sizeof(MeshVertex) == 56);

}  // namespace zunt
