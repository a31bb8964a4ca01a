// A grid over a mesh's x-z extent that answers whether a point lies inside
// the mesh: a ray from the point straight up (+y) crosses it an odd number of
// times. Each square cell lists the triangles whose x-z box touches it, so a
// test visits the triangles of one cell only.
//
// Triangles that are incomplete (a last index triple cut short) or that name
// a position past the end are left out. The grid's size is bounded: at most
// kMaxCellsPerAxis cells along each axis, and at most 16 cell entries per
// triangle (or 2^20 in all) where triangles much larger than a cell would
// fill many cells: a coarser grid is used then. The answer does not depend on
// the resolution. Bounds that are not finite give a grid without
// triangles, inside which nothing lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dag/geometry.hpp"

namespace zunt::assets {

struct TriGrid {
    static constexpr std::int64_t kMaxCellsPerAxis = 4096;

    // Cell k's triangles are tri_ids[cell_start[k]] up to tri_ids[cell_start[k + 1]].
    std::vector<std::uint32_t> cell_start;
    std::vector<std::uint32_t> tri_ids;      // cell after cell, ascending within a cell
    const GeometryData* geometry = nullptr;  // not owned; must outlive the grid
    float cell_size = 1.0f;                  // edge of a square cell in x-z
    float origin_x = 0.0f;                   // the geometry's bounds_min x and z
    float origin_z = 0.0f;
    std::int32_t nx = 1;  // columns along x
    std::int32_t nz = 1;  // rows along z; cell k = row * nx + column

    static TriGrid build(const GeometryData& geometry);
    bool point_inside_mesh(const Vec3& p) const;
    // The same, adding the number of triangles tested to `tested`.
    bool point_inside_mesh(const Vec3& p, std::uint64_t& tested) const;
    // The corners of triangle t, or nullopt when it is incomplete or names a
    // position past the end.
    std::optional<std::array<Vec3, 3>> tri_verts(std::uint32_t t) const;
};

}  // namespace zunt::assets
