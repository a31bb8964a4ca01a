// The node interface of the point-set graph and the values passed between
// nodes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dag/geometry.hpp"

namespace zunt::assets {

// A value on an edge: a shared, read-only payload. Copying shares it; a node
// never changes what it receives and builds new payloads instead.
using GeometryPtr = std::shared_ptr<const GeometryData>;
using PointCloudPtr = std::shared_ptr<const PointCloud>;
using PortValue = std::variant<GeometryPtr, PointCloudPtr>;

// The payload when the value is of that kind, else null.
inline const GeometryData* as_geometry(const PortValue& value) {
    const auto* p = std::get_if<GeometryPtr>(&value);
    return p ? p->get() : nullptr;
}
inline const PointCloud* as_point_cloud(const PortValue& value) {
    const auto* p = std::get_if<PointCloudPtr>(&value);
    return p ? p->get() : nullptr;
}

// The value given to `Node::set_param`.
using ParamValue = std::variant<float, std::int32_t, Vec3, std::string>;

// A node makes at most this many points (or takes this many triangles'
// worth of work into one list): a small text file must not be able to ask
// for more memory than a cook can have. A node asked for more prints one
// line naming itself and the count, and returns nothing.
inline constexpr std::uint64_t kMaxNodePoints = std::uint64_t{1} << 26;

// One node kind. A node holds only its parameters and keeps no state between
// evaluations.
class Node {
  public:
    virtual ~Node() = default;

    // The input port names; documentation only, evaluation never asks.
    virtual std::span<const std::string_view> inputs() const = 0;
    // The output port names: the values `evaluate` returns are filed under
    // them by position.
    virtual std::span<const std::string_view> outputs() const = 0;
    // Never fails: a node that cannot work returns an empty list.
    virtual std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const = 0;
    // Sets the parameter of that name when the value is of its kind; changes
    // nothing otherwise.
    virtual void set_param(std::string_view name, const ParamValue& value) = 0;
};

}  // namespace zunt::assets

namespace zunt::assets {

// The port names in use.
inline constexpr std::string_view kGeoPort = "geo";
inline constexpr std::string_view kPointsPort = "points";
inline constexpr std::array<std::string_view, 1> kGeoPorts{kGeoPort};
inline constexpr std::array<std::string_view, 1> kPointsPorts{kPointsPort};

}  // namespace zunt::assets

namespace zunt::assets {

// When `points` passes kMaxNodePoints: prints
//   [<node>] <points> points asked for, more than the 67108864 a node may make; none made
// on standard error and returns true.
bool refuse_over_budget(std::string_view node, std::uint64_t points);

// A new shared cloud as a port value.
inline PortValue points_value(PointCloud cloud) {
    return std::make_shared<const PointCloud>(std::move(cloud));
}

}  // namespace zunt::assets
