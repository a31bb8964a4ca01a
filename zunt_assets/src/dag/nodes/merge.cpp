#include "dag/nodes/merge.hpp"

namespace zunt::assets {

namespace {

// Appends the input's `n` entries, or `n` fillers when it has none;
// starts the merged list (with `m` fillers) when the input brings the first.
template <class T>
void merge_list(std::optional<std::vector<T>>& merged, const std::optional<std::vector<T>>& input,
                std::size_t m, std::size_t n, const T& filler) {
    if (!merged && !input)
        return;
    if (!merged)
        merged.emplace(m, filler);
    if (input)
        merged->insert(merged->end(), input->begin(), input->end());
    // Keeps one entry per point also for a cloud whose list is too short or
    // too long (no node makes one).
    merged->resize(m + n, filler);
}

}  // namespace

std::vector<PortValue> Merge::evaluate(std::span<const PortValue> inputs) const {
    std::uint64_t total = 0;
    PointCloud lists;  // no points: which optional lists the merged cloud has
    for (const PortValue& value : inputs) {
        if (const PointCloud* cloud = as_point_cloud(value)) {
            total += cloud->positions.size();
            if (cloud->normals)
                lists.normals.emplace();
            if (cloud->scales)
                lists.scales.emplace();
            if (cloud->uvs)
                lists.uvs.emplace();
        }
    }
    if (refuse_over_budget("merge", total, bytes_per_point(lists)))
        return {};
    PointCloud merged;
    merged.positions.reserve(total);
    merged.tags.reserve(total);
    for (const PortValue& value : inputs) {
        const PointCloud* cloud = as_point_cloud(value);
        if (cloud == nullptr)
            continue;
        const std::size_t m = merged.positions.size();
        const std::size_t n = cloud->positions.size();
        merged.positions.insert(merged.positions.end(), cloud->positions.begin(),
                                cloud->positions.end());
        merged.tags.insert(merged.tags.end(), cloud->tags.begin(), cloud->tags.end());
        // A cloud with fewer tags than points: the rest count as tag 0.
        merged.tags.resize(m + n, 0);
        merge_list(merged.normals, cloud->normals, m, n, Vec3{0.0f, 1.0f, 0.0f});
        merge_list(merged.uvs, cloud->uvs, m, n, Vec2{0.0f, 0.0f});
        merge_list(merged.scales, cloud->scales, m, n, 0.0f);
    }
    return {points_value(std::move(merged))};
}

}  // namespace zunt::assets
