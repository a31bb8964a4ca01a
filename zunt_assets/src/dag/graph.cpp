/*
 * Turns a ".dag.ron" file into nodes and edges, orders the nodes so each comes after those feeding
 * it, and cooks the graph into an FxAsset. from_ron_file reads the bytes, rejects invalid UTF-8,
 * parses, and builds each node with make_node relative to the file's directory. cook first calls
 * evaluation_order. It then evaluates nodes in that order, passing each one the values its
 * incoming edges name by port, and keeps a running byte total for the thread's GraphBudgetScope. A
 * value is released as soon as its last consumer has run. The output node's "points" value is
 * finally grouped by tag.
 */
#include "dag/graph.hpp"

#include <fmt/format.h>

#include <new>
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
            // An absent path is joined as the empty string.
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
    // Reached only for a kind value outside the enumerators, which the uint8_t enum can hold; it
    // yields a Merge.
    return std::make_unique<Merge>();
}

Result<NodeGraph> NodeGraph::from_ron_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(
            with_context(std::move(bytes.error()),
                         to_boxed_error(fmt::format("read dag.ron {}", quote_path(path)))));
    }
    // The bytes are viewed as characters without copying, and checked as UTF-8 before the parser
    // sees them.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_utf8(text)) {
        return fail(
            fmt::format("read dag.ron {}: stream did not contain valid UTF-8", quote_path(path)));
    }
    auto file = context(parse_dag_file(text), fmt::format("parse dag.ron {}", quote_path(path)));
    if (!file)
        return std::unexpected(std::move(file.error()));

    // A bare file name has an empty parent. For example, "a.dag.ron" gives ".", so "rock.obj"
    // becomes "./rock.obj".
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

std::vector<std::filesystem::path> NodeGraph::mesh_paths() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& [id, node] : nodes) {
        // Only LoadMesh nodes pass the cast; other kinds are skipped.
        if (const auto* mesh = dynamic_cast<const LoadMesh*>(node.get()))
            paths.push_back(mesh->params().path);
    }
    return paths;
}

Result<std::vector<std::string>> NodeGraph::evaluation_order() const {
    // Every id gets a slot on first sight: node ids in file order, then ids
    // that only edges name. Only ids with a `pending` entry can become ready.
    std::unordered_map<std::string, std::size_t> slot_of;
    std::vector<std::string> ids;
    std::vector<std::optional<std::uint64_t>> pending;
    std::vector<std::vector<std::size_t>> next;
    // Ids seen only on edges get an empty pending, so they can never become ready by themselves.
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
        // An edge into an id that has no pending value yet starts its count at 1.
        pending[to] = pending[to].value_or(0) + 1;
        // If from has no node entry, it is never taken, so this target never loses this count.
        next[slot(edge.from)].push_back(to);
    }

    // Pushed in reverse so that independent nodes are taken in file order.
    std::vector<std::size_t> ready;
    // Iterating backwards leaves the lowest slot at the back, which is popped first. For example,
    // slots 0, 1 and 2 ready give [2, 1, 0], and 0 is taken first.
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
            // pending[to] was given a value when this edge was counted, so dereferencing it is
            // valid.
            if (--*pending[to] == 0)
                ready.push_back(to);
        }
    }
    // A cycle leaves ids never taken. A repeated id or an edge-only id makes the counts differ.
    if (order.size() != nodes.size())
        return fail("DAG has a cycle or disconnected nodes");
    return order;
}

namespace {

// The values one node filed, by port name, with the bytes they hold.
struct Filed {
    // This view points into the names returned by the node's outputs().
    std::string_view port;
    PortValue value;
    std::uint64_t bytes = 0;
};

}  // namespace

Result<FxAsset> NodeGraph::cook() const {
    // An invalid graph fails before any node runs.
    auto order = evaluation_order();
    if (!order)
        return std::unexpected(std::move(order.error()));

    // Indexed once: every id's slot (node ids, then ids that only edges or
    // `output` name), its first node entry, the edges into it in file order,
    // and how many edges leave it.
    std::unordered_map<std::string_view, std::size_t> slot_of;
    // The keys are views into the graph's own strings, which outlive this const call. A new id
    // gets the next slot number.
    const auto slot = [&](std::string_view id) {
        return slot_of.try_emplace(id, slot_of.size()).first->second;
    };
    for (const auto& [id, node] : nodes)
        slot(id);
    for (const Edge& edge : edges) {
        slot(edge.from);
        slot(edge.to);
    }
    // The output id gets a slot even if no node or edge names it, so store[output_slot] is always
    // valid.
    const std::size_t output_slot = slot(output);
    std::vector<const Node*> node_at(slot_of.size(), nullptr);
    for (const auto& [id, node] : nodes) {
        const Node*& at = node_at[slot_of.at(id)];
        // For a repeated id, the first entry in file order is the one evaluated.
        if (at == nullptr)
            at = node.get();
    }
    // Each edge into a slot as (source slot, source port).
    std::vector<std::vector<std::pair<std::size_t, std::string_view>>> edges_into(slot_of.size());
    // How many edges leave each slot: its values are dropped once the last
    // node they lead to has been evaluated.
    std::vector<std::size_t> consumers(slot_of.size(), 0);
    for (const Edge& edge : edges) {
        const std::size_t from = slot_of.at(edge.from);
        edges_into[slot_of.at(edge.to)].emplace_back(from, edge.from_port);
        // Each edge counts separately, and the decrement further down also runs once per edge, so
        // the two stay balanced.
        ++consumers[from];
    }

    std::vector<std::vector<Filed>> store(node_at.size());
    std::uint64_t held = 0;
    const auto release = [&](std::size_t s) {
        for (const Filed& f : store[s])
            held -= f.bytes;
        store[s].clear();
    };
    // While this scope lives, refuse_over_budget and WorkBudget in the nodes see this graph's
    // totals on this thread.
    GraphBudgetScope budget;
    for (const std::string& id : *order) {
        const std::size_t s = slot_of.at(id);
        std::vector<PortValue> inputs;
        for (const auto& [from, port] : edges_into[s]) {
            for (const Filed& f : store[from]) {
                // The first value filed under the edge's port is used. A port the source never
                // filed adds no input, so inputs follow edge order with gaps closed.
                if (f.port == port) {
                    inputs.push_back(f.value);
                    break;
                }
            }
        }
        const Node* node = node_at[s];
        if (node == nullptr)
            return fail(fmt::format("node '{}' not found during cook", id));
        // held includes this node's inputs, because they are still in the store.
        budget.set_held(held);
        std::vector<PortValue> values;
        try {
            values = node->evaluate(inputs);
        } catch (const std::bad_alloc&) {
            return fail(fmt::format("node '{}' ran out of memory", id));
        }
        const std::span<const std::string_view> names = node->outputs();
        // Values beyond the port names, or names beyond the values, are ignored.
        for (std::size_t i = 0; i < values.size() && i < names.size(); ++i) {
            const auto same_port = [&](const Filed& f) { return f.port == names[i]; };
            // A port name already filed for this slot is replaced, and its bytes leave held first.
            std::erase_if(store[s], [&](const Filed& f) {
                if (same_port(f))
                    held -= f.bytes;
                return same_port(f);
            });
            const std::uint64_t bytes = bytes_held(values[i]);
            held += bytes;
            store[s].push_back({names[i], std::move(values[i]), bytes});
        }
        // The inputs are let go below with `inputs`; the store lets go of
        // what no later node reads.
        for (const auto& [from, port] : edges_into[s]) {
            // The output slot is kept for the end, whatever its consumers.
            if (--consumers[from] == 0 && from != output_slot)
                release(from);
        }
        // A node with no outgoing edges other than the output is dropped right after it runs.
        if (consumers[s] == 0 && s != output_slot)
            release(s);
    }

    // Only the result is needed from here on.
    for (std::size_t k = 0; k < store.size(); ++k) {
        if (k != output_slot)
            release(k);
    }
    // Only the first value filed under "points" is used.
    for (const Filed& f : store[output_slot]) {
        if (f.port != kPointsPort)
            continue;
        const PointCloud* cloud = as_point_cloud(f.value);
        if (cloud == nullptr)
            return fail(fmt::format("output node '{}' did not produce a PointCloud", output));
        try {
            return FxAsset::from_point_cloud(*cloud);
        } catch (const std::bad_alloc&) {
            return fail(
                fmt::format("grouping the points of output node '{}' ran out of memory", output));
        }
    }
    // Also reached when the output slot has no node, or its node filed nothing under "points".
    return fail(fmt::format("output node '{}' produced no 'points' output", output));
}

}  // namespace zunt::assets
