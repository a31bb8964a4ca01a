// Small float-triple helpers for the node kinds, and safe float-to-integer
// conversion. All in single precision; the cooker is built without fused
// multiply-add, so results are the same on every build.
#pragma once

#include <cmath>
#include <cstdint>

#include "dag/geometry.hpp"

namespace zunt::assets {

inline Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline float length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}

// `a` divided by its length, unless the length is below 1e-10.
inline Vec3 normalized_or_same(const Vec3& a) {
    const float len = length(a);
    if (len < 1e-10f)
        return a;
    return {a[0] / len, a[1] / len, a[2] / len};
}

// floor(v) clamped to [lo, hi]; NaN gives lo. Converting a float that does
// not fit straight to an integer is undefined, so every grid and hash cell
// index goes through here.
inline std::int64_t floor_clamped(float v, std::int64_t lo, std::int64_t hi) {
    if (!(v > static_cast<float>(lo)))
        return lo;
    if (!(v < static_cast<float>(hi)))
        return hi;
    const auto f = static_cast<std::int64_t>(std::floor(v));
    return f < lo ? lo : (f > hi ? hi : f);
}

// The geometry's bounds lerped by three draws, per axis.
inline Vec3 in_bounds(const GeometryData& g, float x, float y, float z) {
    return {g.bounds_min[0] + (g.bounds_max[0] - g.bounds_min[0]) * x,
            g.bounds_min[1] + (g.bounds_max[1] - g.bounds_min[1]) * y,
            g.bounds_min[2] + (g.bounds_max[2] - g.bounds_min[2]) * z};
}

}  // namespace zunt::assets
