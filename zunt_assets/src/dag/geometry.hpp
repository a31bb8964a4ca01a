// The values that flow through a point-set graph and the asset it cooks to.
//
// `GeometryData` is a triangle mesh (from `LoadMesh`); `PointCloud` is a set
// of points with a tag each and optional per-point lists; `FxAsset` is a
// cloud grouped by tag, written as a point-set file ("ZFXB").
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "cooked_formats.hpp"
#include "error.hpp"

namespace zunt::assets {

using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;

struct GeometryData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // LoadMesh gives one per position
    std::vector<Vec2> uvs;      // LoadMesh gives one per position
    // Three per triangle. Readers must not trust them: an index may be at or
    // past the position count, and a last triple may be incomplete.
    std::vector<std::uint32_t> indices;
    Vec3 bounds_min{};  // per-axis minimum of the positions, 0 when there are none
    Vec3 bounds_max{};
};

// Sets the bounds from the positions ((0, 0, 0) for both when there are none).
void compute_bounds(GeometryData& geometry);

struct PointCloud {
    std::vector<Vec3> positions;
    std::vector<std::uint8_t> tags;
    // The nodes give each present list one entry per position.
    std::optional<std::vector<Vec3>> normals;
    std::optional<std::vector<float>> scales;
    std::optional<std::vector<Vec2>> uvs;
};

// The points of one tag, as the point-set file stores them.
using PointGroup = PointSetGroup;

struct FxAsset {
    std::vector<PointGroup> groups;  // ascending tags, each at most once

    // Groups the cloud by tag (a missing tag counts as 0), keeping the points'
    // order within each group. Every group carries the lists the cloud has,
    // one entry per point: entries the cloud lacks are filled with (0, 1, 0)
    // normals, 1.0 scales and (0, 0) uvs.
    static FxAsset from_point_cloud(const PointCloud& cloud);

    // Writes the point-set file; fails with the context "write fx.bin {:?}".
    Status write_bin(const std::filesystem::path& path) const&;
    // The same, handing the groups to the writer instead of copying them.
    Status write_bin(const std::filesystem::path& path) &&;
};

}  // namespace zunt::assets
