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

// The bytes the values of one graph may hold at once, the inputs of the
// node being evaluated and what it makes included (2 GiB: a cloud of
// 67108864 points with positions and normals fits). A node's value is
// dropped as soon as the last node it feeds has been evaluated.
inline constexpr std::uint64_t kMaxGraphBytes = std::uint64_t{2} << 30;

// A graph whose values hold more than this many bytes at once takes the
// cook's one large-graph slot first, waiting while another graph has it, so
// that the point-set builds running side by side never hold more than
// kMaxGraphBytes in one large graph plus this much per build (and the
// result's groups, at most as large again, while it is written).
inline constexpr std::uint64_t kSmallGraphBytes = std::uint64_t{16} << 20;

// The points all nodes of one graph may make together (four times
// kMaxNodePoints): the time a graph takes grows with them, whatever it holds.
inline constexpr std::uint64_t kMaxGraphMadePoints = std::uint64_t{1} << 28;

// The steps of work one evaluation may take (attempts, triangles tested,
// hash cells looked at, sphere pairs compared), and all evaluations of one
// graph together: far more than a useful graph needs, few enough that a
// cook ends within a minute or so.
inline constexpr std::uint64_t kMaxNodeWork = 500'000'000;
inline constexpr std::uint64_t kMaxGraphWork = 1'000'000'000;

// When `points` passes kMaxNodePoints: prints
//   [<node>] <points> points asked for, more than the 67108864 a node may make; none made
// on standard error and returns true. During a cook, when `points` of
// `bytes_per_point` bytes each are more than the graph has left of
// kMaxGraphBytes: prints
//   [<node>] <points> points asked for (<n> MiB), more than the <left> MiB the graph has
//   left of the 2048 MiB it may hold at once; none made
// (on one line) and returns true; when they are more than the graph may
// still make of kMaxGraphMadePoints:
//   [<node>] <points> points asked for, more than the <left> the graph may still make of
//   the 268435456 it may make in all; none made
// Otherwise the points are counted as made and their bytes as held from
// here on, and the large-graph slot is taken when they need it.
bool refuse_over_budget(std::string_view node, std::uint64_t points, std::uint64_t bytes_per_point);

// What the graph being cooked on this thread has left of kMaxGraphBytes;
// kMaxGraphBytes outside a cook.
std::uint64_t graph_bytes_left();

// Mebibytes with one decimal, as the budget lines print them.
std::string mebibytes(std::uint64_t bytes);

// Takes the large-graph slot, when the cook running on this thread does not
// have it yet, before a node reads a file of `bytes` bytes whose contents may
// take more than kSmallGraphBytes.
void expect_large_input(std::uint64_t bytes);

// The work of one evaluation, counted against kMaxNodeWork and, during a
// cook, against what the graph has left of kMaxGraphWork (the steps are
// added to the graph's when the budget ends).
class WorkBudget {
  public:
    explicit WorkBudget(std::string_view node);
    WorkBudget(const WorkBudget&) = delete;
    WorkBudget& operator=(const WorkBudget&) = delete;
    ~WorkBudget();

    // Counts `steps` more; true once the total passes the limit.
    bool spend(std::uint64_t steps) {
        used_ += steps;
        return used_ > limit_;
    }
    // Prints, for a total past the limit,
    //   [<node>] <what> took more than the 500000000 steps of work a node may do; none made
    // or, when the graph's limit was the lower one,
    //   [<node>] <what> took more than the <left> steps of work the graph had left of its
    //   1000000000; none made
    // (on one line) on standard error.
    void report(std::string_view what) const;

  private:
    std::string_view node_;
    std::uint64_t used_ = 0;
    std::uint64_t limit_ = kMaxNodeWork;
    bool graph_limit_ = false;
};

// What one cook of a graph holds, for refuse_over_budget to see on the
// cook's thread while the scope lives. Releases the large-graph slot, if it
// took it, when the scope ends.
class GraphBudgetScope {
  public:
    GraphBudgetScope();
    GraphBudgetScope(const GraphBudgetScope&) = delete;
    GraphBudgetScope& operator=(const GraphBudgetScope&) = delete;
    ~GraphBudgetScope();

    // The bytes the graph's values hold now (the inputs of the next node
    // included).
    void set_held(std::uint64_t bytes);
    std::uint64_t held() const { return held_; }
    // Takes the large-graph slot when `bytes` more would pass
    // kSmallGraphBytes; waits while another graph has it.
    void make_room(std::uint64_t bytes);
    bool has_large_slot() const { return large_; }
    // The points the graph's nodes have made so far.
    std::uint64_t made() const { return made_; }
    void add_made(std::uint64_t points) { made_ += points; }
    // The steps of work the graph's evaluations have taken so far.
    std::uint64_t work() const { return work_; }
    void add_work(std::uint64_t steps) { work_ += steps; }

  private:
    GraphBudgetScope* previous_;
    std::uint64_t held_ = 0;
    std::uint64_t work_ = 0;
    std::uint64_t made_ = 0;
    bool large_ = false;
};

// The bytes one point of the cloud takes: its position, tag and each
// optional list the cloud has.
inline std::uint64_t bytes_per_point(const PointCloud& cloud) {
    return sizeof(Vec3) + 1 + (cloud.normals ? sizeof(Vec3) : 0) +
           (cloud.scales ? sizeof(float) : 0) + (cloud.uvs ? sizeof(Vec2) : 0);
}

// The bytes of a value's lists.
std::uint64_t bytes_held(const PortValue& value);

// A new shared cloud as a port value.
inline PortValue points_value(PointCloud cloud) {
    return std::make_shared<const PointCloud>(std::move(cloud));
}

}  // namespace zunt::assets
