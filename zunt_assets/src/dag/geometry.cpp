/*
 * Computes a mesh's per-axis bounds, groups a point cloud into one point group per tag, and writes
 * those groups as a point-set file. from_point_cloud uses a 256-entry table from tag to builder
 * index, so each point's group is found in constant time, and sorts the groups by tag at the end.
 * Both write_bin overloads go through write_groups, which checks that every group's point count
 * fits in 32 bits before calling write_point_set and turns std::bad_alloc into a failed Status.
 */
#include "dag/geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>

#include "path_text.hpp"

namespace zunt::assets {

void compute_bounds(GeometryData& geometry) {
    if (geometry.positions.empty()) {
        geometry.bounds_min = {0.0f, 0.0f, 0.0f};
        geometry.bounds_max = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Starting lo and hi from the first position means a single point gives equal minimum and
    // maximum.
    Vec3 lo = geometry.positions[0];
    Vec3 hi = lo;
    for (const Vec3& p : geometry.positions) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    geometry.bounds_min = lo;
    geometry.bounds_max = hi;
}

FxAsset FxAsset::from_point_cloud(const PointCloud& cloud) {
    // One builder per tag, found by its tag; a builder's group is made when
    // its tag first appears.
    std::array<int, 256> slot{};
    // -1 marks a tag not seen yet. A uint8_t tag always indexes inside the 256 entries.
    slot.fill(-1);
    std::vector<PointGroup> builders;
    for (std::size_t i = 0; i < cloud.positions.size(); ++i) {
        const std::uint8_t tag = i < cloud.tags.size() ? cloud.tags[i] : 0;
        if (slot[tag] < 0) {
            slot[tag] = static_cast<int>(builders.size());
            PointGroup group;
            group.tag = tag;
            if (cloud.normals)
                group.normals.emplace();
            if (cloud.scales)
                group.scales.emplace();
            if (cloud.uvs)
                group.uvs.emplace();
            builders.push_back(std::move(group));
        }
        PointGroup& group = builders[static_cast<std::size_t>(slot[tag])];
        group.positions.push_back(cloud.positions[i]);
        if (cloud.normals) {
            // Missing entries are filled so that every present list keeps one entry per position
            // of the group.
            group.normals->push_back(i < cloud.normals->size() ? (*cloud.normals)[i]
                                                               : Vec3{0.0f, 1.0f, 0.0f});
        }
        if (cloud.scales)
            group.scales->push_back(i < cloud.scales->size() ? (*cloud.scales)[i] : 1.0f);
        if (cloud.uvs)
            group.uvs->push_back(i < cloud.uvs->size() ? (*cloud.uvs)[i] : Vec2{0.0f, 0.0f});
    }
    // Groups are created in order of first appearance and then sorted. For example, tags 5, 2, 5
    // give builders [5, 2], then [2, 5]. There is one builder per tag, so no two groups compare
    // equal.
    std::sort(builders.begin(), builders.end(),
              [](const PointGroup& a, const PointGroup& b) { return a.tag < b.tag; });
    return FxAsset{std::move(builders)};
}

namespace {

Status write_groups(PointSet set, const std::filesystem::path& path) {
    for (const PointGroup& group : set.groups) {
        // A group of more than 4294967295 points fails here, naming its tag, before anything is
        // written.
        if (group.positions.size() > std::numeric_limits<std::uint32_t>::max()) {
            return fail(
                fmt::format("write fx.bin {}: group {} has {} points, more than a file "
                            "can hold",
                            quote_path(path), group.tag, group.positions.size()));
        }
    }
    try {
        return write_point_set(set, path);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("write fx.bin {}: out of memory", quote_path(path)));
    }
}

}  // namespace

Status FxAsset::write_bin(const std::filesystem::path& path) const& {
    try {
        // The groups of a const asset are used to build the PointSet, which may allocate, so
        // bad_alloc is caught here as well as inside write_groups.
        return write_groups(PointSet{groups}, path);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("write fx.bin {}: out of memory", quote_path(path)));
    }
}

Status FxAsset::write_bin(const std::filesystem::path& path) && {
    // The groups are moved into the PointSet, so this asset's groups are left moved-from.
    return write_groups(PointSet{std::move(groups)}, path);
}

}  // namespace zunt::assets
