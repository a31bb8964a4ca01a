/*
 * Scatters points over a mesh's triangles, each triangle picked with a chance proportional to its
 * area. evaluate gathers the triangles whose corners exist and sums their areas. It turns area
 * times density into a point count and checks that count against the node limit and the memory
 * budget. It then builds a cumulative area table. Each point picks a triangle by binary search in
 * that table and a uniform spot inside it, and carries the face normal and, with one uv per
 * position, interpolated uvs.
 */
#include "dag/nodes/surface_scatter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "build_context.hpp"

#include "dag/nodes/rng.hpp"
#include "dag/nodes/vec_math.hpp"

namespace zunt::assets {

namespace {

// One usable triangle: its corner indices and its area, half the length of the edge cross product.
struct Triangle {
    std::uint32_t a, b, c;  // indices into the positions
    float area;
};

}  // namespace

std::vector<PortValue> SurfaceScatter::evaluate(std::span<const PortValue> inputs) const {
    const GeometryData* geo = inputs.empty() ? nullptr : as_geometry(inputs[0]);
    if (geo == nullptr)
        return {};
    const auto& pos = geo->positions;
    // Whole triangles whose corners exist; the others are left out.
    std::vector<Triangle> tris;
    tris.reserve(geo->indices.size() / 3);
    float total = 0.0f;
    for (std::size_t i = 0; i + 3 <= geo->indices.size(); i += 3) {
        const std::uint32_t a = geo->indices[i], b = geo->indices[i + 1], c = geo->indices[i + 2];
        if (a >= pos.size() || b >= pos.size() || c >= pos.size())
            continue;
        const float area = 0.5f * length(cross(sub(pos[b], pos[a]), sub(pos[c], pos[a])));
        tris.push_back({a, b, c, area});
        total += area;
    }
    // Written as !(total >= ...) so a NaN area sum is caught too; a mesh with no area yields one
    // empty point cloud, not no outputs.
    if (tris.empty() || !(total >= 1e-10f))
        return {points_value(PointCloud{})};

    // Rounded half away from zero, at least 1; a negative or NaN product
    // counts as 0.
    const float wanted = std::round(total * params_.density);
    std::uint64_t n = 1;
    if (wanted > static_cast<float>(kMaxNodePoints)) {
        // The count is shown as the float it is: one past 64 bits, or an
        // infinite one, has no integer to print.
        if (std::isinf(wanted)) {
            build_note(fmt::format(
                "[surface_scatter] infinitely many points asked for (area {} x density {}), more "
                "than the {} a node may make; none made\n",
                total, params_.density, kMaxNodePoints));
        } else {
            build_note(fmt::format(
                "[surface_scatter] {:.0f} points asked for, more than the {} a node may make; "
                "none made\n",
                wanted, kMaxNodePoints));
        }
        // An oversized request returns no outputs at all, unlike the empty cloud for a mesh
        // without area.
        return {};
    }
    if (wanted > 1.0f)
        n = static_cast<std::uint64_t>(wanted);
    const bool has_uvs = geo->uvs.size() == pos.size();
    // Bytes per point: a position, a normal, one tag byte, and a uv when the mesh has them.
    if (refuse_over_budget("surface_scatter", n,
                           sizeof(Vec3) * 2 + 1 + (has_uvs ? sizeof(Vec2) : 0)))
        return {};

    std::vector<float> cumulative(tris.size());
    float running = 0.0f;
    for (std::size_t t = 0; t < tris.size(); ++t) {
        running += tris[t].area / total;
        cumulative[t] = running;
    }

    Rng rng = Rng::from_seed(params_.seed);
    PointCloud cloud;
    cloud.positions.reserve(n);
    cloud.normals.emplace();
    cloud.normals->reserve(n);
    if (has_uvs) {
        cloud.uvs.emplace();
        cloud.uvs->reserve(n);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const float u = rng.next_f32();
        const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), u);
        // Rounding can leave the last cumulative entry just below 1, so lower_bound may return
        // end; the clamp sends such a draw to the last triangle.
        const std::size_t t = std::min<std::size_t>(
            static_cast<std::size_t>(found - cumulative.begin()), tris.size() - 1);
        const float r1 = rng.next_f32();
        const float r2 = rng.next_f32();
        // The square root of r1 spreads points evenly over the area instead of crowding corner a;
        // the weights always sum to 1. Example: r1 0.25 and r2 0.5 give s 0.5 and weights 0.5,
        // 0.25, 0.25.
        const float s = std::sqrt(r1);
        const float wa = 1.0f - s;
        const float wb = s * (1.0f - r2);
        const float wc = s * r2;
        const Vec3& a = pos[tris[t].a];
        const Vec3& b = pos[tris[t].b];
        const Vec3& c = pos[tris[t].c];
        cloud.positions.push_back({wa * a[0] + wb * b[0] + wc * c[0],
                                   wa * a[1] + wb * b[1] + wc * c[1],
                                   wa * a[2] + wb * b[2] + wc * c[2]});
        cloud.normals->push_back(normalized_or_same(cross(sub(b, a), sub(c, a))));
        if (has_uvs) {
            const Vec2& ua = geo->uvs[tris[t].a];
            const Vec2& ub = geo->uvs[tris[t].b];
            const Vec2& uc = geo->uvs[tris[t].c];
            cloud.uvs->push_back(
                {wa * ua[0] + wb * ub[0] + wc * uc[0], wa * ua[1] + wb * ub[1] + wc * uc[1]});
        }
    }
    cloud.tags.assign(cloud.positions.size(), 0);
    return {points_value(std::move(cloud))};
}

void SurfaceScatter::set_param(std::string_view name, const ParamValue& value) {
    // A negative int32 seed is sign-extended through int64, so -1 becomes 2^64 - 1; other names or
    // value types are ignored.
    if (const auto* v = std::get_if<std::int32_t>(&value); v && name == "seed")
        params_.seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(*v));
    else if (const auto* f = std::get_if<float>(&value); f && name == "density")
        params_.density = *f;
}

}  // namespace zunt::assets
