// Tangent frames from texture coordinates, shared by the two mesh rules.
#pragma once

#include <cstdint>
#include <span>

#include "cooked_formats.hpp"

namespace zunt::assets {

// For each triangle of `indices` (into `vertices`) whose texture coordinates
// span an area (|det| >= 1e-8), adds its tangent and bitangent to each of its
// three corners. Every vertex with at least one contribution then gets the
// mean of its sums, made unit length when that mean is at least 1e-10 long;
// a vertex without contributions keeps the frame it has. The sums start from
// zero. Tangents are not made orthogonal to the normal. Every index must be
// below the vertex count (checked: a violation stops the program).
void compute_tangents(std::span<CookedVertex> vertices, std::span<const std::uint32_t> indices);

}  // namespace zunt::assets
