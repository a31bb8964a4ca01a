/*
 * Builds and queries a uniform x-z grid over a mesh for inside tests. build picks a cell size from
 * the mesh extent and triangle count and coarsens it until the per-cell lists fit a budget. It
 * then stores the lists compactly: cell_start holds prefix sums of per-cell counts and tri_ids the
 * triangle numbers, filled by a counting pass and then a placement pass. point_inside_mesh finds
 * the point's single cell and counts how many of its triangles an upward ray hits.
 */
#include "dag/nodes/tri_grid.hpp"

#include <algorithm>
#include <cmath>

#include "dag/node.hpp"
#include "dag/nodes/vec_math.hpp"

namespace zunt::assets {

namespace {

// Inclusive column and row bounds of a triangle's x-z box.
struct CellRange {
    std::int64_t col_lo, col_hi, row_lo, row_hi;
};

// Each bound is floored and clamped to 0..kx or 0..kz, so a corner outside the stored bounds still
// lands in an edge cell.
CellRange range_of(const std::array<Vec3, 3>& v, float origin_x, float origin_z, float cell,
                   std::int64_t kx, std::int64_t kz) {
    const float min_x = std::min({v[0][0], v[1][0], v[2][0]});
    const float max_x = std::max({v[0][0], v[1][0], v[2][0]});
    const float min_z = std::min({v[0][2], v[1][2], v[2][2]});
    const float max_z = std::max({v[0][2], v[1][2], v[2][2]});
    return {floor_clamped((min_x - origin_x) / cell, 0, kx),
            floor_clamped((max_x - origin_x) / cell, 0, kx),
            floor_clamped((min_z - origin_z) / cell, 0, kz),
            floor_clamped((max_z - origin_z) / cell, 0, kz)};
}

}  // namespace

std::optional<std::array<Vec3, 3>> TriGrid::tri_verts(std::uint32_t t) const {
    const auto& idx = geometry->indices;
    const auto& pos = geometry->positions;
    // Computed in size_t so t * 3 cannot wrap in 32 bits.
    const std::size_t first = std::size_t{t} * 3;
    if (first + 3 > idx.size())
        return std::nullopt;
    const std::uint32_t a = idx[first], b = idx[first + 1], c = idx[first + 2];
    if (a >= pos.size() || b >= pos.size() || c >= pos.size())
        return std::nullopt;
    return std::array<Vec3, 3>{pos[a], pos[b], pos[c]};
}

TriGrid TriGrid::build(const GeometryData& geometry) {
    TriGrid grid;
    grid.geometry = &geometry;
    grid.origin_x = geometry.bounds_min[0];
    grid.origin_z = geometry.bounds_min[2];
    const std::size_t triangles = geometry.indices.size() / 3;

    float ex = geometry.bounds_max[0] - geometry.bounds_min[0];
    float ez = geometry.bounds_max[2] - geometry.bounds_min[2];
    if (!std::isfinite(ex) || !std::isfinite(ez) || !std::isfinite(grid.origin_x) ||
        !std::isfinite(grid.origin_z)) {
        // Two zeros make a single cell without triangles, matching the default nx and nz of 1, so
        // a query tests nothing and answers outside.
        grid.cell_start.assign(2, 0);
        return grid;
    }
    // A mesh flat in x or z still gets a nonzero extent, keeping the divisions below finite.
    ex = std::max(ex, 1e-6f);
    ez = std::max(ez, 1e-6f);
    const float c = static_cast<float>(std::max<std::size_t>(triangles, 1));
    // Aims at about four triangles per cell of area. Example: a 10 by 10 extent with 400 triangles
    // gives sqrt(100 / 100) = 1, so ten steps per axis.
    float cell = std::max(std::sqrt(ex * ez / std::max(c * 0.25f, 1.0f)), 1e-4f);
    // A flat, very wide mesh would otherwise ask for billions of cells.
    const float per_axis = static_cast<float>(kMaxCellsPerAxis);
    cell = std::max({cell, ex / per_axis, ez / per_axis});

    // Each usable triangle's cell range at the current cell size; col_lo -1
    // marks a triangle left out.
    std::vector<CellRange> ranges(triangles);
    const auto fill_ranges = [&](float size, std::int64_t kx, std::int64_t kz) {
        std::uint64_t entries = 0;
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto v = grid.tri_verts(static_cast<std::uint32_t>(t));
            if (!v) {
                ranges[t].col_lo = -1;
                continue;
            }
            const CellRange r = range_of(*v, grid.origin_x, grid.origin_z, size, kx, kz);
            ranges[t] = r;
            // Number of cells the triangle's box covers; triangles left out add nothing.
            entries += static_cast<std::uint64_t>(r.col_hi - r.col_lo + 1) *
                       static_cast<std::uint64_t>(r.row_hi - r.row_lo + 1);
        }
        return entries;
    };

    // A well-shaped mesh lists each triangle in a few cells.
    const std::uint64_t entry_budget =
        std::max<std::uint64_t>(std::uint64_t{16} * triangles, std::uint64_t{1} << 20);
    std::int64_t kx = 0, kz = 0;
    for (;;) {
        kx = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(ex / cell)),
                                    kMaxCellsPerAxis);
        kz = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(ez / cell)),
                                    kMaxCellsPerAxis);
        // Triangles much larger than a cell would fill too many cells: use a
        // coarser grid until the lists fit the budget (one cell always fits).
        if (fill_ranges(cell, kx, kz) <= entry_budget || (kx == 0 && kz == 0))
            break;
        // Doubling at least halves kx and kz, so the loop ends, at the latest, when they reach 0.
        cell *= 2.0f;
    }
    grid.cell_size = cell;
    // One more than kx because a coordinate exactly at bounds_max floors to kx itself. Example:
    // extent 10 and cell 1 give kx 10 and 11 columns.
    grid.nx = static_cast<std::int32_t>(kx + 1);
    grid.nz = static_cast<std::int32_t>(kz + 1);

    const std::size_t cells = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.nz);
    // Counting pass: each cell's count goes into the slot after it, so the prefix sum below turns
    // slot k into the start of cell k and the last slot into the total.
    grid.cell_start.assign(cells + 1, 0);
    for (const CellRange& r : ranges) {
        if (r.col_lo < 0)
            continue;
        for (std::int64_t row = r.row_lo; row <= r.row_hi; ++row) {
            for (std::int64_t col = r.col_lo; col <= r.col_hi; ++col)
                ++grid.cell_start[static_cast<std::size_t>(row * grid.nx + col) + 1];
        }
    }
    for (std::size_t k = 0; k < cells; ++k)
        grid.cell_start[k + 1] += grid.cell_start[k];
    grid.tri_ids.resize(grid.cell_start[cells]);
    // One write cursor per cell, starting at the cell's start; visiting triangles in ascending
    // order keeps each cell's list ascending.
    std::vector<std::uint32_t> next(grid.cell_start.begin(), grid.cell_start.end() - 1);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (ranges[t].col_lo < 0)
            continue;
        for (std::int64_t row = ranges[t].row_lo; row <= ranges[t].row_hi; ++row) {
            for (std::int64_t col = ranges[t].col_lo; col <= ranges[t].col_hi; ++col) {
                const auto k = static_cast<std::size_t>(row * grid.nx + col);
                grid.tri_ids[next[k]++] = static_cast<std::uint32_t>(t);
            }
        }
    }
    return grid;
}

bool TriGrid::point_inside_mesh(const Vec3& p) const {
    std::uint64_t tested = 0;
    // The same test with the count discarded.
    return point_inside_mesh(p, tested);
}

bool TriGrid::point_inside_mesh(const Vec3& p, std::uint64_t& tested) const {
    // The point's place in cell units from the grid origin; a point outside the grid's x-z area is
    // reported outside.
    const float fx = (p[0] - origin_x) / cell_size;
    const float fz = (p[2] - origin_z) / cell_size;
    // Also false for NaN.
    if (!(fx >= 0.0f) || !(fz >= 0.0f) || !(fx < static_cast<float>(nx)) ||
        !(fz < static_cast<float>(nz)))
        return false;
    const auto column = static_cast<std::int64_t>(fx);
    const auto row = static_cast<std::int64_t>(fz);
    if (column >= nx || row >= nz)
        return false;
    const auto k = static_cast<std::size_t>(row * nx + column);
    const auto& idx = geometry->indices;
    const auto& pos = geometry->positions;
    std::uint32_t crossings = 0;
    tested += cell_start[k + 1] - cell_start[k];
    for (std::uint32_t i = cell_start[k]; i < cell_start[k + 1]; ++i) {
        // The grid holds only triangles whose corners exist.
        const std::size_t first = std::size_t{tri_ids[i]} * 3;
        const Vec3& a = pos[idx[first]];
        const Vec3& b = pos[idx[first + 1]];
        const Vec3& c = pos[idx[first + 2]];
        const Vec3 e1 = sub(b, a);
        const Vec3 e2 = sub(c, a);
        // Twice the signed area of the triangle's x-z shadow; near zero the triangle stands
        // edge-on to the vertical ray and is skipped.
        const float det = e1[0] * e2[2] - e1[2] * e2[0];
        if (std::fabs(det) < 1e-7f)
            continue;
        const float dx = p[0] - a[0];
        const float dz = p[2] - a[2];
        // u and w are the barycentric weights of b and c in the x-z plane, solved from the 2x2
        // system by Cramer's rule.
        const float u = (dx * e2[2] - dz * e2[0]) / det;
        const float w = (dz * e1[0] - dx * e1[2]) / det;
        // A hit needs the point inside the shadow and the triangle's height there more than 1e-7
        // above it, so only crossings of the upward ray count.
        if (u >= 0.0f && u <= 1.0f && w >= 0.0f && u + w <= 1.0f &&
            (a[1] + u * e1[1] + w * e2[1]) - p[1] > 1e-7f)
            ++crossings;
    }
    // Odd parity means inside: a point in a closed box sees only the top face above it, one
    // crossing.
    return (crossings & 1u) != 0;
}

}  // namespace zunt::assets
