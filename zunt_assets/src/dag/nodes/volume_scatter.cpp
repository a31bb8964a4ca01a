/*
 * Rejection-samples points inside a mesh. Each attempt draws a point uniformly in the mesh's
 * bounding box and keeps it when the TriGrid inside test says it is inside. Sampling stops at
 * count points or after 20 x count attempts, whichever comes first.
 */
#include "dag/nodes/volume_scatter.hpp"

#include <fmt/format.h>

#include "dag/nodes/rng.hpp"
#include "dag/nodes/tri_grid.hpp"
#include "dag/nodes/vec_math.hpp"

namespace zunt::assets {

std::vector<PortValue> VolumeScatter::evaluate(std::span<const PortValue> inputs) const {
    const GeometryData* geo = inputs.empty() ? nullptr : as_geometry(inputs[0]);
    if (geo == nullptr)
        return {};
    // Checked before the grid is built; each point costs one position and one tag byte.
    if (refuse_over_budget("volume_scatter", params_.count, sizeof(Vec3) + 1))
        return {};
    const TriGrid grid = TriGrid::build(*geo);
    Rng rng = Rng::from_seed(params_.seed);
    PointCloud cloud;
    // A 64-bit product, so 20 times a count near 2^32 does not wrap.
    const std::uint64_t attempts = std::uint64_t{20} * params_.count;
    // An attempt is one step, and so is each triangle its inside test
    // looks at: a mesh with no inside uses up every attempt.
    WorkBudget work("volume_scatter");
    const auto what = [&] {
        return fmt::format("{} attempts for {} points inside the mesh", attempts, params_.count);
    };
    for (std::uint64_t i = 0; i < attempts && cloud.positions.size() < params_.count; ++i) {
        const float x = rng.next_f32();
        const float y = rng.next_f32();
        const float z = rng.next_f32();
        const Vec3 p = in_bounds(*geo, x, y, z);
        std::uint64_t tested = 0;
        if (grid.point_inside_mesh(p, tested))
            cloud.positions.push_back(p);
        // When the work budget runs out, the node reports it and returns no outputs rather than
        // the points found so far.
        if (work.spend(1 + tested)) {
            work.report(what());
            return {};
        }
    }
    cloud.tags.assign(cloud.positions.size(), 0);
    return {points_value(std::move(cloud))};
}

void VolumeScatter::set_param(std::string_view name, const ParamValue& value) {
    // Both parameters take int32 values; any other value type is ignored.
    const auto* v = std::get_if<std::int32_t>(&value);
    if (v == nullptr)
        return;
    if (name == "seed")
        params_.seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(*v));
    else if (name == "count")
        params_.count = static_cast<std::uint32_t>(*v);
}

}  // namespace zunt::assets
