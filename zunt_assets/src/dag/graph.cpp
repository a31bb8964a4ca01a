#include "dag/graph.hpp"

#include <fmt/format.h>

#include <map>
#include <unordered_map>

#include "dag/nodes/ellipsoid.hpp"
#include "dag/nodes/group_tag.hpp"
#include "dag/nodes/load_mesh.hpp"
#include "dag/nodes/merge.hpp"
#include "dag/nodes/sphere_packing.hpp"
#include "dag/nodes/surface_scatter.hpp"
#include "dag/nodes/volume_scatter.hpp"
#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

std::unique_ptr<Node> make_node(const NodeDto& e, const std::filesystem::path& base_dir) {
    switch (e.kind) {
        case NodeKind::LoadMesh:
            return std::make_unique<LoadMesh>(LoadMeshParams{base_dir / e.path.value_or("")});
        case NodeKind::VolumeScatter:
            return std::make_unique<VolumeScatter>(
                VolumeScatterParams{.seed = e.seed.value_or(42), .count = e.count.value_or(200)});
        case NodeKind::SpherePacking:
            return std::make_unique<SpherePacking>(SpherePackingParams{
                .seed = e.seed.value_or(42),
                .radius = e.radius.value_or(0.04f),
                .radius_min = e.radius_min.value_or(0.0f),
                .count = e.count.value_or(300),
                .relax_iters = e.relax_iters.value_or(20),
            });
        case NodeKind::SurfaceScatter:
            return std::make_unique<SurfaceScatter>(SurfaceScatterParams{
                .seed = e.seed.value_or(7), .density = e.density.value_or(0.5f)});
        case NodeKind::Ellipsoid:
            return std::make_unique<Ellipsoid>(EllipsoidParams{
                .seed = e.seed.value_or(99),
                .center = e.center.value_or(Vec3{0.0f, 0.0f, 0.0f}),
                .radii = e.radii.value_or(Vec3{1.0f, 1.0f, 1.0f}),
                .count = e.count.value_or(50),
            });
        case NodeKind::GroupTag:
            return std::make_unique<GroupTag>(GroupTagParams{.tag = e.tag.value_or(0)});
        case NodeKind::Merge:
            return std::make_unique<Merge>();
    }
    return std::make_unique<Merge>();
}

Result<NodeGraph> NodeGraph::from_ron_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(
            with_context(std::move(bytes.error()),
                         to_boxed_error(fmt::format("read dag.ron {}", quote_path(path)))));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_utf8(text)) {
        return fail(
            fmt::format("read dag.ron {}: stream did not contain valid UTF-8", quote_path(path)));
    }
    auto file = context(parse_dag_file(text), fmt::format("parse dag.ron {}", quote_path(path)));
    if (!file)
        return std::unexpected(std::move(file.error()));

    std::filesystem::path base_dir = path.parent_path();
    if (base_dir.empty())
        base_dir = ".";
    NodeGraph graph;
    graph.output = std::move(file->output);
    graph.nodes.reserve(file->nodes.size());
    for (const NodeDto& entry : file->nodes)
        graph.nodes.emplace_back(entry.id, make_node(entry, base_dir));
    graph.edges = std::move(file->edges);
    return graph;
}

Result<std::vector<std::string>> NodeGraph::evaluation_order() const {
    // Every id gets a slot on first sight: node ids in file order, then ids
    // that only edges name. Only ids with a `pending` entry can become ready.
    std::unordered_map<std::string, std::size_t> slot_of;
    std::vector<std::string> ids;
    std::vector<std::optional<std::uint64_t>> pending;
    std::vector<std::vector<std::size_t>> next;
    const auto slot = [&](const std::string& id) {
        const auto [it, inserted] = slot_of.try_emplace(id, ids.size());
        if (inserted) {
            ids.push_back(id);
            pending.emplace_back();
            next.emplace_back();
        }
        return it->second;
    };
    for (const auto& [id, node] : nodes)
        pending[slot(id)] = 0;
    for (const Edge& edge : edges) {
        const std::size_t to = slot(edge.to);
        pending[to] = pending[to].value_or(0) + 1;
        next[slot(edge.from)].push_back(to);
    }

    // Pushed in reverse so that independent nodes are taken in file order.
    std::vector<std::size_t> ready;
    for (std::size_t i = ids.size(); i-- > 0;) {
        if (pending[i] == 0)
            ready.push_back(i);
    }
    std::vector<std::string> order;
    while (!ready.empty()) {
        const std::size_t taken = ready.back();
        ready.pop_back();
        order.push_back(ids[taken]);
        for (const std::size_t to : next[taken]) {
            if (--*pending[to] == 0)
                ready.push_back(to);
        }
    }
    if (order.size() != nodes.size())
        return fail("DAG has a cycle or disconnected nodes");
    return order;
}

Result<FxAsset> NodeGraph::cook() const {
    auto order = evaluation_order();
    if (!order)
        return std::unexpected(std::move(order.error()));

    std::map<std::pair<std::string, std::string>, PortValue> store;
    for (const std::string& id : *order) {
        std::vector<PortValue> inputs;
        for (const Edge& edge : edges) {
            if (edge.to != id)
                continue;
            const auto found = store.find({edge.from, edge.from_port});
            if (found != store.end())
                inputs.push_back(found->second);
        }
        const Node* node = nullptr;
        for (const auto& [node_id, candidate] : nodes) {
            if (node_id == id) {
                node = candidate.get();
                break;
            }
        }
        if (node == nullptr)
            return fail(fmt::format("node '{}' not found during cook", id));
        std::vector<PortValue> values = node->evaluate(inputs);
        const std::span<const std::string_view> names = node->outputs();
        for (std::size_t i = 0; i < values.size() && i < names.size(); ++i)
            store.insert_or_assign({id, std::string(names[i])}, std::move(values[i]));
    }

    const auto result = store.find({output, "points"});
    if (result == store.end())
        return fail(fmt::format("output node '{}' produced no 'points' output", output));
    const PointCloud* cloud = as_point_cloud(result->second);
    if (cloud == nullptr)
        return fail(fmt::format("output node '{}' did not produce a PointCloud", output));
    return FxAsset::from_point_cloud(*cloud);
}

}  // namespace zunt::assets
