#include "dag/nodes/sphere_packing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "build_context.hpp"
#include "dag/nodes/rng.hpp"
#include "dag/nodes/tri_grid.hpp"
#include "dag/nodes/vec_math.hpp"

namespace zunt::assets {

namespace {

constexpr std::uint64_t kMaxAttempts = 10'000'000;
constexpr std::size_t kMaxRelaxedSpheres = 2000;
// Hash cells are clamped well inside 64 bits, so that a neighbour's index
// (cell +- 2) never overflows.
constexpr std::int64_t kCellLimit = std::int64_t{1} << 60;

struct Cell {
    std::int64_t i, j, k;
    bool operator==(const Cell&) const = default;
};

struct CellHash {
    std::size_t operator()(const Cell& c) const {
        std::uint64_t h = static_cast<std::uint64_t>(c.i) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(c.j) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(c.k) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

Cell cell_of(const Vec3& p, float cell) {
    return {floor_clamped(p[0] / cell, -kCellLimit, kCellLimit),
            floor_clamped(p[1] / cell, -kCellLimit, kCellLimit),
            floor_clamped(p[2] / cell, -kCellLimit, kCellLimit)};
}

// Pushes overlapping spheres of radius r apart, all pairs against the
// centres as they were at the start of each pass. A pass that moves no
// centre leaves the next one nothing to do, so the passes end there: the
// centres are those all `passes` would give. False when the passes took
// more than the work budget (each pair compared is a step).
bool relax(std::vector<Vec3>& centres, float r, std::uint32_t passes, const GeometryData& geo,
           WorkBudget& work) {
    const float two_r = 2.0f * r;
    // The clamp range of each axis; an axis narrower than 2R has none, and
    // its centres go to the middle of the bounds.
    Vec3 lo{}, hi{};
    for (int a = 0; a < 3; ++a) {
        lo[a] = geo.bounds_min[a] + r;
        hi[a] = geo.bounds_max[a] - r;
        if (!(lo[a] <= hi[a])) {
            const float mid = (geo.bounds_min[a] + geo.bounds_max[a]) * 0.5f;
            lo[a] = mid;
            hi[a] = mid;
        }
    }
    const std::uint64_t pairs = std::uint64_t{centres.size()} * (centres.size() - 1) / 2;
    std::vector<Vec3> moves(centres.size());
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        if (work.spend(pairs + centres.size()))
            return false;
        std::fill(moves.begin(), moves.end(), Vec3{0.0f, 0.0f, 0.0f});
        for (std::size_t i = 0; i < centres.size(); ++i) {
            for (std::size_t j = i + 1; j < centres.size(); ++j) {
                const Vec3 d = sub(centres[i], centres[j]);
                const float q = dot(d, d);
                if (q < two_r * two_r && q > 1e-10f) {
                    const float dist = std::sqrt(q);
                    const float s = (two_r - dist) * 0.5f / dist;
                    for (int a = 0; a < 3; ++a) {
                        moves[i][a] += d[a] * s;
                        moves[j][a] -= d[a] * s;
                    }
                }
            }
        }
        bool moved = false;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            for (int a = 0; a < 3; ++a) {
                const float to = std::clamp(centres[i][a] + moves[i][a], lo[a], hi[a]);
                // Compared as bits: the same bits make the next pass the
                // same (a zero whose sign flips has moved).
                moved = moved || std::bit_cast<std::uint32_t>(to) !=
                                     std::bit_cast<std::uint32_t>(centres[i][a]);
                centres[i][a] = to;
            }
        }
        if (!moved)
            break;
    }
    return true;
}

}  // namespace

std::uint64_t sphere_packing_attempt_limit(std::uint32_t count) {
    return std::min<std::uint64_t>(std::uint64_t{30} * count, kMaxAttempts);
}

std::vector<PortValue> SpherePacking::evaluate(std::span<const PortValue> inputs) const {
    const GeometryData* geo = inputs.empty() ? nullptr : as_geometry(inputs[0]);
    if (geo == nullptr)
        return {};
    const float R = params_.radius;
    if (!(R > 0.0f) || !std::isfinite(R)) {
        build_note(
            fmt::format("[sphere_packing] radius {} is not a positive number; no spheres\n", R));
        return {};
    }
    const std::uint32_t N = params_.count;
    const bool varied = params_.radius_min > 1e-6f && params_.radius_min < R;
    const float r_min = params_.radius_min;
    const float hash_cell = 2.0f * R;
    const std::uint64_t limit = sphere_packing_attempt_limit(N);

    if (refuse_over_budget("sphere_packing", std::min<std::uint64_t>(N, limit),
                           sizeof(Vec3) + sizeof(float) + 1))
        return {};
    const TriGrid grid = TriGrid::build(*geo);
    Rng rng = Rng::from_seed(params_.seed);
    std::vector<Vec3> centres;
    std::vector<float> radii;
    std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash> hash;
    std::uint64_t attempts = 0;
    // An attempt is a step, and so is every triangle its inside test looks
    // at and every sphere compared; a hash cell looked up counts eight, as
    // it costs a visit to memory far away.
    WorkBudget work("sphere_packing");
    std::uint64_t steps = 0;
    while (attempts < limit && centres.size() < N) {
        if (work.spend(steps)) {
            work.report(fmt::format("{} attempts to place {} spheres", attempts, N));
            return {};
        }
        steps = 1;
        ++attempts;
        const float r = varied ? r_min + rng.next_f32() * (R - r_min) : R;
        const float x = rng.next_f32();
        const float y = rng.next_f32();
        const float z = rng.next_f32();
        const Vec3 p = in_bounds(*geo, x, y, z);
        if (!grid.point_inside_mesh(p, steps))
            continue;
        const Cell cell = cell_of(p, hash_cell);
        bool overlaps = false;
        for (std::int64_t di = -2; di <= 2 && !overlaps; ++di) {
            for (std::int64_t dj = -2; dj <= 2 && !overlaps; ++dj) {
                for (std::int64_t dk = -2; dk <= 2 && !overlaps; ++dk) {
                    steps += 8;
                    const auto found = hash.find({cell.i + di, cell.j + dj, cell.k + dk});
                    if (found == hash.end())
                        continue;
                    for (const std::uint32_t other : found->second) {
                        ++steps;
                        const Vec3 d = sub(p, centres[other]);
                        const float reach = r + radii[other];
                        if (dot(d, d) < reach * reach) {
                            overlaps = true;
                            break;
                        }
                    }
                }
            }
        }
        if (overlaps)
            continue;
        hash[cell].push_back(static_cast<std::uint32_t>(centres.size()));
        centres.push_back(p);
        radii.push_back(r);
    }

    if (!varied && params_.relax_iters > 0 && centres.size() <= kMaxRelaxedSpheres &&
        !relax(centres, R, params_.relax_iters, *geo, work)) {
        work.report(
            fmt::format("{} relax passes over {} spheres", params_.relax_iters, centres.size()));
        return {};
    }

    build_note(fmt::format(
        "[sphere_packing] packed {} / {} spheres (r={:.4f}..{:.4f}, {} relax passes, {} "
        "attempts)\n",
        centres.size(), N, varied ? r_min : R, R, params_.relax_iters, attempts));

    PointCloud cloud;
    cloud.tags.assign(centres.size(), 0);
    cloud.positions = std::move(centres);
    if (varied)
        cloud.scales = std::move(radii);
    return {points_value(std::move(cloud))};
}

void SpherePacking::set_param(std::string_view name, const ParamValue& value) {
    if (const auto* v = std::get_if<std::int32_t>(&value)) {
        if (name == "seed")
            params_.seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(*v));
        else if (name == "count")
            params_.count = static_cast<std::uint32_t>(*v);
        else if (name == "relax_iters")
            params_.relax_iters = static_cast<std::uint32_t>(*v);
    } else if (const auto* f = std::get_if<float>(&value)) {
        if (name == "radius")
            params_.radius = *f;
        else if (name == "radius_min")
            params_.radius_min = *f;
    }
}

}  // namespace zunt::assets
