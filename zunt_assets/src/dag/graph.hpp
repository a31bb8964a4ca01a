// The point-set graph: the records of a ".dag.ron" file, and the graph in
// memory with its evaluation.
//
// A file looks like this (the type names, `Some(...)` and comments are
// optional; fields may stand in any order):
//
//   DagFile(
//       output: "merged",
//       nodes: [
//           NodeDto(id: "mesh", kind: LoadMesh, path: "rock.obj"),
//           NodeDto(id: "surface", kind: SurfaceScatter, density: Some(40.0)),
//           NodeDto(id: "merged", kind: Merge),
//       ],
//       edges: [
//           (("mesh", "geo"), ("surface", "geo")),
//           (("surface", "points"), ("merged", "points")),
//       ],
//   )
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dag/geometry.hpp"
#include "dag/node.hpp"
#include "error.hpp"

namespace zunt::assets {

enum class NodeKind : std::uint8_t {
    LoadMesh,
    VolumeScatter,
    SpherePacking,
    SurfaceScatter,
    Ellipsoid,
    GroupTag,
    Merge,
};

// One node entry of the file. Fields that the entry's kind does not read are
// kept and ignored.
struct NodeDto {
    std::string id;
    NodeKind kind = NodeKind::Merge;
    std::optional<std::string> path;
    std::optional<std::uint32_t> count;
    std::optional<std::uint64_t> seed;
    std::optional<float> density;
    std::optional<Vec3> center;
    std::optional<Vec3> radii;
    std::optional<std::uint8_t> tag;
    std::optional<float> radius;
    std::optional<float> radius_min;
    std::optional<std::uint32_t> relax_iters;
};

// ((from, from_port), (to, to_port)) in the file.
struct Edge {
    std::string from;
    std::string from_port;
    std::string to;
    std::string to_port;
};

struct DagFile {
    std::string output;
    std::vector<NodeDto> nodes;
    std::vector<Edge> edges;
};

// Reads the RON text of a `DagFile`. Errors name the line and column.
Result<DagFile> parse_dag_file(std::string_view text);

// The node of an entry's kind with the entry's parameters, defaults for
// those absent. A `LoadMesh` path is joined to `base_dir` (an absolute path
// replaces it).
std::unique_ptr<Node> make_node(const NodeDto& entry, const std::filesystem::path& base_dir);

struct NodeGraph {
    std::string output;  // the id of the node whose "points" is the result
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> nodes;  // file order
    std::vector<Edge> edges;                                           // file order

    // Fails with the context "read dag.ron {:?}" or "parse dag.ron {:?}".
    static Result<NodeGraph> from_ron_file(const std::filesystem::path& path);

    // The ids in an order where every node comes after the nodes feeding it;
    // fails with "DAG has a cycle or disconnected nodes" when that order does
    // not hold one id per node (a cycle, a repeated id, a dangling edge).
    Result<std::vector<std::string>> evaluation_order() const;

    // The paths of the LoadMesh nodes, in node order.
    std::vector<std::filesystem::path> mesh_paths() const;

    // Evaluates every node once in that order and groups the result node's
    // cloud. The graph is left as it was.
    Result<FxAsset> cook() const;
};

}  // namespace zunt::assets
