/*
 * Samples random directions by rejection from the cube [-1, 1)^3 and places each at centre + radii
 * * direction, with the normalised gradient as its normal. Rejected candidates still use up draws,
 * so a larger count keeps a smaller count's points as its prefix.
 */
#include "dag/nodes/ellipsoid.hpp"

#include <cmath>

#include "dag/nodes/rng.hpp"
#include "dag/nodes/vec_math.hpp"

namespace zunt::assets {

namespace {

// A semi-axis as a divisor: at least 1e-5 away from zero, sign kept.
float divisor(float r) {
    // For example, 0 becomes 1e-5 and -0 becomes -1e-5.
    return std::fabs(r) < 1e-5f ? std::copysign(1e-5f, r) : r;
}

}  // namespace

std::vector<PortValue> Ellipsoid::evaluate(std::span<const PortValue>) const {
    // Each point costs a position, a normal and one tag byte.
    if (refuse_over_budget("ellipsoid", params_.count, sizeof(Vec3) * 2 + 1))
        return {};
    const Vec3& c = params_.center;
    const Vec3& r = params_.radii;
    Rng rng = Rng::from_seed(params_.seed);
    PointCloud cloud;
    cloud.normals.emplace();
    cloud.positions.reserve(params_.count);
    cloud.normals->reserve(params_.count);
    while (cloud.positions.size() < params_.count) {
        const float x = 2.0f * rng.next_f32() - 1.0f;
        const float y = 2.0f * rng.next_f32() - 1.0f;
        const float z = 2.0f * rng.next_f32() - 1.0f;
        const float q = x * x + y * y + z * z;
        // Keeping only points inside the ball makes the directions uniform. Dropping q <= 1e-4
        // keeps len at least 0.01 for the division.
        if (q <= 1e-4f || q > 1.0f)
            continue;
        const float len = std::sqrt(q);
        const Vec3 d{x / len, y / len, z / len};
        // Example: d = (0.6, 0, 0.8) with radii (2, 1, 1) and centre 0 gives position (1.2, 0,
        // 0.8) and a normal along (0.3, 0, 0.8).
        cloud.positions.push_back({c[0] + r[0] * d[0], c[1] + r[1] * d[1], c[2] + r[2] * d[2]});
        // The gradient of |(p - c) / r|^2 at p = c + r * d is 2 d / r.
        cloud.normals->push_back(
            normalized_or_same({d[0] / divisor(r[0]), d[1] / divisor(r[1]), d[2] / divisor(r[2])}));
    }
    cloud.tags.assign(cloud.positions.size(), 0);
    return {points_value(std::move(cloud))};
}

void Ellipsoid::set_param(std::string_view name, const ParamValue& value) {
    if (const auto* v = std::get_if<std::int32_t>(&value)) {
        if (name == "seed")
            params_.seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(*v));
        else if (name == "count")
            params_.count = static_cast<std::uint32_t>(*v);
    } else if (const auto* v3 = std::get_if<Vec3>(&value)) {
        if (name == "center")
            params_.center = *v3;
        else if (name == "radii")
            params_.radii = *v3;
    }
}

}  // namespace zunt::assets
