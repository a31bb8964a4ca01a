// Small meshes for the point-set tests, built in code: a closed cube, a
// horizontal quad and a tetrahedron; and helpers to run one node.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dag/node.hpp"

namespace zunt::assets::test_support {

inline GeometryData with_bounds(GeometryData g) {
    compute_bounds(g);
    return g;
}

// The closed cube [lo, hi]^3, two triangles per face.
inline GeometryData cube(float lo = 0.0f, float hi = 1.0f) {
    GeometryData g;
    for (int i = 0; i < 8; ++i)
        g.positions.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
    g.indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7,   // z = lo, z = hi
                 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6,   // y = lo, y = hi
                 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};  // x = lo, x = hi
    g.normals.assign(8, {0.0f, 1.0f, 0.0f});
    g.uvs.assign(8, {0.0f, 0.0f});
    return with_bounds(g);
}

// The square [0, size]^2 in the plane y = 0, with uvs equal to x / size and
// z / size.
inline GeometryData quad(float size = 1.0f) {
    GeometryData g;
    g.positions = {{0, 0, 0}, {size, 0, 0}, {size, 0, size}, {0, 0, size}};
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    g.normals.assign(4, {0.0f, 1.0f, 0.0f});
    g.indices = {0, 1, 2, 0, 2, 3};
    return with_bounds(g);
}

// The tetrahedron with corners at the origin and on the three unit axes.
inline GeometryData tetrahedron() {
    GeometryData g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    g.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    g.normals.assign(4, {0.0f, 1.0f, 0.0f});
    g.uvs.assign(4, {0.0f, 0.0f});
    return with_bounds(g);
}

inline PortValue geo_value(GeometryData g) {
    return std::make_shared<const GeometryData>(std::move(g));
}

// The cloud a node returned as its only value; fails the test otherwise.
inline PointCloud only_cloud(const std::vector<PortValue>& values) {
    EXPECT_EQ(values.size(), 1u);
    if (values.size() != 1 || as_point_cloud(values[0]) == nullptr) {
        ADD_FAILURE() << "no point cloud";
        return {};
    }
    return *as_point_cloud(values[0]);
}

inline std::vector<PortValue> run(const Node& node, std::vector<PortValue> inputs = {}) {
    return node.evaluate(inputs);
}

}  // namespace zunt::assets::test_support
