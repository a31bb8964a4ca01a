/*
 * Copies the first input's cloud and sets every tag to the parameter. There is no output when that
 * input is absent, is not a cloud, or is over budget.
 */
#include "dag/nodes/group_tag.hpp"

namespace zunt::assets {

std::vector<PortValue> GroupTag::evaluate(std::span<const PortValue> inputs) const {
    const PointCloud* in = inputs.empty() ? nullptr : as_point_cloud(inputs[0]);
    if (in == nullptr ||
        refuse_over_budget("group_tag", in->positions.size(), bytes_per_point(*in)))
        return {};
    PointCloud cloud = *in;
    cloud.tags.assign(cloud.positions.size(), params_.tag);
    return {points_value(std::move(cloud))};
}

void GroupTag::set_param(std::string_view name, const ParamValue& value) {
    // Only the low byte is kept: 300 becomes 44, and -1 becomes 255.
    if (const auto* v = std::get_if<std::int32_t>(&value); v && name == "tag")
        params_.tag = static_cast<std::uint8_t>(*v & 0xFF);
}

}  // namespace zunt::assets
