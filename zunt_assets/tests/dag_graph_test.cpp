// Point-set graphs: reading files, evaluation order, evaluation, grouping,
// the rule, and the bytes a graph cooks to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <thread>

#include "cooked_formats.hpp"
#include "dag/graph.hpp"
#include "dag/nodes/ellipsoid.hpp"
#include "dag/nodes/load_mesh.hpp"
#include "dag/nodes/merge.hpp"
#include "dag/nodes/sphere_packing.hpp"
#include "dag/nodes/surface_scatter.hpp"
#include "dag/nodes/volume_scatter.hpp"
#include "dag_fixtures.hpp"
#include "pipeline.hpp"
#include "rules/dag_fx.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using namespace test_support;

// Gives the error's display text, or "(success)", so that comparing a success with an expected
// message fails with a readable value.
template <class T>
std::string error_text(const Result<T>& result) {
    return result ? std::string("(success)") : result.error()->display();
}

// A graph of Ellipsoid and Merge nodes named by `nodes` ("e:Ellipsoid"), with
// edges "from>to" from and into port "points".
NodeGraph graph_of(const std::vector<std::string>& nodes, const std::vector<std::string>& edges,
                   std::string output) {
    NodeGraph graph;
    graph.output = std::move(output);
    // Each spec is id:Kind. Any kind other than Merge becomes an Ellipsoid, and every node gets
    // count 3 and the base folder ".". A spec without ':' uses the whole text as both id and kind,
    // since find returns npos and npos + 1 wraps to 0, so it becomes an Ellipsoid named by the
    // whole spec.
    for (const std::string& spec : nodes) {
        const std::size_t colon = spec.find(':');
        const std::string id = spec.substr(0, colon);
        const std::string kind = spec.substr(colon + 1);
        NodeDto dto;
        dto.id = id;
        dto.kind = kind == "Merge" ? NodeKind::Merge : NodeKind::Ellipsoid;
        dto.count = 3;
        graph.nodes.emplace_back(id, make_node(dto, "."));
    }
    for (const std::string& e : edges) {
        // Every edge runs from port "points" to port "points". An edge without '>' names the whole
        // text on both ends, in the same way.
        const std::size_t gt = e.find('>');
        graph.edges.push_back({e.substr(0, gt), "points", e.substr(gt + 1), "points"});
    }
    return graph;
}

// --- Reading -------------------------------------------------------------------

TEST(NodeGraphFile, EntriesBecomeNodesWithDefaults) {
    TempDir dir;
    const auto path = dir / "fx/g.dag.ron";
    write_text(path, R"(DagFile(output: "m", edges: [], nodes: [
        NodeDto(id: "mesh", kind: LoadMesh, path: "rock.obj", count: 4),
        NodeDto(id: "abs", kind: LoadMesh, path: "/elsewhere/a.glb"),
        NodeDto(id: "none", kind: LoadMesh),
        NodeDto(id: "v", kind: VolumeScatter),
        NodeDto(id: "s", kind: SpherePacking, radius: 0.5),
        NodeDto(id: "f", kind: SurfaceScatter, seed: 18446744073709551615),
        NodeDto(id: "e", kind: Ellipsoid, path: "ignored.obj"),
        NodeDto(id: "t", kind: GroupTag, tag: 4),
        NodeDto(id: "m", kind: Merge),
    ]))");
    // The nodes are kept in file order, each paired with its id.
    auto graph = NodeGraph::from_ron_file(path);
    ASSERT_TRUE(graph) << error_text(graph);
    ASSERT_EQ(graph->nodes.size(), 9u);
    const auto node = [&](std::size_t i) { return graph->nodes[i].second.get(); };
    EXPECT_EQ(graph->nodes[0].first, "mesh");
    // A relative mesh path resolves against the folder holding the .dag.ron file, here dir/fx.
    EXPECT_EQ(dynamic_cast<const LoadMesh*>(node(0))->params().path, dir / "fx/rock.obj");
    EXPECT_EQ(dynamic_cast<const LoadMesh*>(node(1))->params().path, "/elsewhere/a.glb");
    // A LoadMesh without a path resolves to that folder, with a trailing separator.
    EXPECT_EQ(dynamic_cast<const LoadMesh*>(node(2))->params().path, (dir / "fx") / "");
    const auto& v = dynamic_cast<const VolumeScatter*>(node(3))->params();
    // Parameters left out take the node kind's defaults, e.g. a seed of 42 and 200 points for
    // VolumeScatter.
    EXPECT_EQ(v.seed, 42u);
    EXPECT_EQ(v.count, 200u);
    const auto& s = dynamic_cast<const SpherePacking*>(node(4))->params();
    EXPECT_EQ(s.seed, 42u);
    EXPECT_EQ(s.radius, 0.5f);
    EXPECT_EQ(s.radius_min, 0.0f);
    EXPECT_EQ(s.count, 300u);
    EXPECT_EQ(s.relax_iters, 20u);
    const auto& f = dynamic_cast<const SurfaceScatter*>(node(5))->params();
    // The largest 64-bit seed parses without loss.
    EXPECT_EQ(f.seed, UINT64_MAX);
    EXPECT_EQ(f.density, 0.5f);
    const auto& e = dynamic_cast<const Ellipsoid*>(node(6))->params();
    // Ellipsoid takes no path, so the path given is ignored and its other defaults remain.
    EXPECT_EQ(e.seed, 99u);
    EXPECT_EQ(e.count, 50u);
    EXPECT_EQ(e.center, (Vec3{0, 0, 0}));
    EXPECT_EQ(e.radii, (Vec3{1, 1, 1}));
    EXPECT_EQ(graph->output, "m");
}

TEST(NodeGraphFile, AFileWithoutDirectoryResolvesAgainstTheCurrentOne) {
    TempDir dir;
    write_text(
        dir / "g.dag.ron",
        R"(DagFile(output: "m", nodes: [NodeDto(id: "m", kind: LoadMesh, path: "a.obj")], edges: []))");
    const auto old = std::filesystem::current_path();
    // The working folder is changed only for the read and restored before any ASSERT, so a failed
    // assertion cannot leave later tests in the wrong folder.
    std::filesystem::current_path(dir.path());
    auto graph = NodeGraph::from_ron_file("g.dag.ron");
    std::filesystem::current_path(old);
    ASSERT_TRUE(graph) << error_text(graph);
    // A bare file name gives "." as the base folder, so the mesh path keeps a leading ./ rather
    // than becoming absolute.
    EXPECT_EQ(dynamic_cast<const LoadMesh*>(graph->nodes[0].second.get())->params().path,
              "./a.obj");
}

TEST(NodeGraphFile, ReadAndParseErrorsNameTheFile) {
    TempDir dir;
    // Byte 0xFF never occurs in UTF-8, so the read fails before any parsing.
    write_bytes(dir / "bad.dag.ron", {'(', 0xFF, ')'});
    write_text(dir / "syntax.dag.ron", "DagFile(output: \"a\", nodes: [], edges: []) stray");
    EXPECT_EQ(error_text(NodeGraph::from_ron_file(dir / "missing.dag.ron")),
              fmt::format("read dag.ron \"{}\": No such file or directory (os error 2)",
                          (dir / "missing.dag.ron").string()));
    EXPECT_EQ(error_text(NodeGraph::from_ron_file(dir / "bad.dag.ron")),
              fmt::format("read dag.ron \"{}\": stream did not contain valid UTF-8",
                          (dir / "bad.dag.ron").string()));
    // Column 44 is the s of stray: the value closes with ')' at column 42, and the space at column
    // 43 is skipped.
    EXPECT_EQ(
        error_text(NodeGraph::from_ron_file(dir / "syntax.dag.ron")),
        fmt::format("parse dag.ron \"{}\": line 1, column 44: unexpected text after the value",
                    (dir / "syntax.dag.ron").string()));
}

// --- Evaluation order ------------------------------------------------------------

TEST(NodeGraph, EvaluationOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> nodes;
        std::vector<std::string> edges;
        std::vector<std::string> order;  // empty: the cycle error
    };
    // Dependencies come first. In the diamond, r comes before l even though l is listed and wired
    // first; the test pins that exact order.
    const Case cases[] = {
        {"chain", {"m:Merge", "b:Merge", "a:Ellipsoid"}, {"a>b", "b>m"}, {"a", "b", "m"}},
        {"independent in file order", {"a:Ellipsoid", "b:Ellipsoid"}, {}, {"a", "b"}},
        {"diamond",
         {"m:Merge", "l:Merge", "r:Merge", "a:Ellipsoid"},
         {"a>l", "a>r", "l>m", "r>m"},
         {"a", "r", "l", "m"}},
        {"repeated id", {"a:Ellipsoid", "a:Ellipsoid"}, {}, {}},
        {"self edge", {"a:Merge"}, {"a>a"}, {}},
        {"cycle", {"a:Merge", "b:Merge"}, {"a>b", "b>a"}, {}},
        {"edge to no node", {"a:Ellipsoid"}, {"a>x"}, {}},
        {"edge between two unknown ids", {"a:Ellipsoid"}, {"p>q"}, {"a"}},
        {"offsetting dangling edges", {"a:Ellipsoid", "b:Merge"}, {"a>x", "y>b"}, {"a", "x"}},
    };
    // A repeated id, a self edge, a cycle and an edge to a missing node all give the same error,
    // while an edge whose ends are both unknown is ignored. With a>x and y>b, ordering succeeds
    // with as many ids as there are nodes, yet the order holds x, which is no node, and leaves out
    // b.
    for (const Case& c : cases) {
        const NodeGraph graph = graph_of(c.nodes, c.edges, "a");
        const auto order = graph.evaluation_order();
        if (c.order.empty()) {
            EXPECT_EQ(error_text(order), "DAG has a cycle or disconnected nodes") << c.name;
        } else {
            ASSERT_TRUE(order) << c.name << ": " << error_text(order);
            EXPECT_EQ(*order, c.order) << c.name;
        }
    }
    // That same dangling graph passes ordering, and it fails only when cook looks up x.
    EXPECT_EQ(error_text(graph_of({"a:Ellipsoid", "b:Merge"}, {"a>x", "y>b"}, "a").cook()),
              "node 'x' not found during cook");
}

// --- Evaluation ------------------------------------------------------------------

TEST(NodeGraph, InputsArriveInEdgeOrderFromTheirPorts) {
    // a is wired into m twice, so m receives a, b, a, followed by the two extra inputs added
    // below.
    NodeGraph graph =
        graph_of({"a:Ellipsoid", "b:Ellipsoid", "m:Merge"}, {"a>m", "b>m", "a>m"}, "m");
    graph.edges.push_back({"b", "geo", "m", "points"});    // b has no "geo": nothing
    graph.edges.push_back({"b", "points", "m", "other"});  // delivered all the same
    auto asset = graph.cook();
    ASSERT_TRUE(asset) << error_text(asset);
    ASSERT_EQ(asset->groups.size(), 1u);
    EXPECT_EQ(asset->groups[0].positions.size(), 12u);  // a, b, a, b
    const auto& p = asset->groups[0].positions;
    // Each Ellipsoid makes 3 points. So p[0] and p[6] are the first point of a's two copies, and
    // p[3] and p[9] the first point of b's two copies.
    EXPECT_EQ(p[0], p[6]);
    EXPECT_EQ(p[3], p[9]);
    // Cooking again gives the same.
    auto again = graph.cook();
    ASSERT_TRUE(again);
    // The encoded bytes are compared, so a second cook must match the first bit for bit.
    EXPECT_EQ(encode_point_set(PointSet{again->groups}), encode_point_set(PointSet{asset->groups}));
}

// A node whose "points" port carries a geometry.
class GeometryOnPoints final : public Node {
  public:
    std::span<const std::string_view> inputs() const override { return {}; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    // Its only output port is named points, but both values it returns are geometries.
    std::vector<PortValue> evaluate(std::span<const PortValue>) const override {
        return {geo_value(cube()), geo_value(cube())};
    }
    void set_param(std::string_view, const ParamValue&) override {}
};

TEST(NodeGraph, ResultErrors) {
    TempDir dir;
    NodeGraph loads;
    loads.output = "mesh";
    NodeDto mesh;
    mesh.id = "mesh";
    mesh.kind = NodeKind::LoadMesh;
    mesh.path = "missing.obj";
    // The path resolves against dir, where missing.obj does not exist. LoadMesh therefore prints
    // its error and yields nothing on port points.
    loads.nodes.emplace_back("mesh", make_node(mesh, dir.path()));
    std::string printed;
    printed = stderr_of([&] {
        EXPECT_EQ(error_text(loads.cook()), "output node 'mesh' produced no 'points' output");
    });
    // The untouched node still ran and said why it made nothing.
    EXPECT_EQ(printed, fmt::format("[LoadMesh] error loading \"{0}\": load obj \"{0}\": No such "
                                   "file or directory (os error 2)\n",
                                   (dir / "missing.obj").string()));

    NodeGraph wrong;
    wrong.output = "g";
    wrong.nodes.emplace_back("g", std::make_unique<GeometryOnPoints>());
    // The points port is there, but its value is a geometry.
    EXPECT_EQ(error_text(wrong.cook()), "output node 'g' did not produce a PointCloud");

    // An output id that names no node gives the same message as a node without a points output.
    NodeGraph nothing = graph_of({"a:Ellipsoid"}, {}, "zz");
    EXPECT_EQ(error_text(nothing.cook()), "output node 'zz' produced no 'points' output");
}

// A node that keeps a weak hold on the clouds it is given and tells, when
// run, whether those of an earlier probe are still held by anyone.
struct Probe final : public Node {
    // Both lists are owned by the test and shared by all probes, so each probe sees what earlier
    // probes stored.
    std::vector<std::weak_ptr<const PointCloud>>* seen;
    std::vector<bool>* alive_then;  // one entry per run: did anything seen stay alive?
    std::span<const std::string_view> inputs() const override { return kPointsPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    // It checks what earlier probes stored before adding its own inputs. Each entry in alive_then
    // therefore describes only clouds from earlier runs.
    std::vector<PortValue> evaluate(std::span<const PortValue> in) const override {
        bool alive = false;
        for (const auto& w : *seen)
            alive = alive || !w.expired();
        alive_then->push_back(alive);
        for (const PortValue& v : in) {
            if (const auto* p = std::get_if<PointCloudPtr>(&v))
                seen->push_back(*p);
        }
        return {points_value(PointCloud{})};
    }
    void set_param(std::string_view, const ParamValue&) override {}
};

TEST(NodeGraph, AValueIsDroppedOnceItsLastReaderHasRun) {
    std::vector<std::weak_ptr<const PointCloud>> seen;
    std::vector<bool> alive;
    // e feeds p1 and p2; p3, p4 run after both. e's cloud must be gone by
    // then, while the result keeps its own.
    NodeGraph graph = graph_of({"e:Ellipsoid"}, {}, "p4");
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
        auto probe = std::make_unique<Probe>();
        probe->seen = &seen;
        probe->alive_then = &alive;
        graph.nodes.emplace_back(id, std::move(probe));
    }
    // p3 reads both p1 and p2, and p4 reads only p3. p4 is the output, so its cloud is the one the
    // result keeps.
    graph.edges = {{"e", "points", "p1", "points"},
                   {"e", "points", "p2", "points"},
                   {"p1", "points", "p3", "points"},
                   {"p2", "points", "p3", "points"},
                   {"p3", "points", "p4", "points"}};
    auto asset = graph.cook();
    ASSERT_TRUE(asset) << error_text(asset);
    // p1 runs with nothing seen; p2 while e's cloud still waits for it; p3
    // once e's is gone (p1's and p2's it holds itself); p4 once those are.
    EXPECT_EQ(alive, (std::vector<bool>{false, true, false, false}));
}

// A node that runs out of memory.
struct Greedy final : public Node {
    std::span<const std::string_view> inputs() const override { return {}; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue>) const override {
        // The exception leaves evaluate, and cook must turn it into an error rather than let it
        // escape.
        throw std::bad_alloc();
    }
    void set_param(std::string_view, const ParamValue&) override {}
};

TEST(NodeGraph, ANodeOutOfMemoryIsAnErrorNamingIt) {
    NodeGraph graph = graph_of({"e:Ellipsoid"}, {}, "e");
    graph.nodes.emplace_back("hungry", std::make_unique<Greedy>());
    // The error names the node by its id in the graph.
    EXPECT_EQ(error_text(graph.cook()), "node 'hungry' ran out of memory");
}

TEST(NodeGraph, TheGraphsValuesShareOneBudget) {
    // What one node holds counts against what the next may make.
    const std::string printed = stderr_of([&] {
        GraphBudgetScope graph;
        // At 25 bytes a point, 40 points are exactly the 1000 bytes left. The first Ellipsoid
        // fits, and the second, asking for one more point, returns no values and prints the
        // refusal.
        graph.set_held(kMaxGraphBytes - 1000);
        EXPECT_EQ(run(Ellipsoid({.count = 40})).size(), 1u);  // 25 bytes a point
        EXPECT_TRUE(run(Ellipsoid({.count = 1})).empty());
    });
    EXPECT_EQ(printed,
              "[ellipsoid] 1 points asked for (0.0 MiB), more than the 0.0 MiB the graph has "
              "left of the 2048 MiB it may hold at once; none made\n");

    // What the graph's nodes made before counts, even once let go.
    const std::string made = stderr_of([&] {
        GraphBudgetScope graph;
        // This leaves room for exactly 50 more points, which the Ellipsoid uses up. Merge's single
        // output point is then one over the limit.
        graph.add_made(kMaxGraphMadePoints - 50);
        EXPECT_EQ(run(Ellipsoid({.count = 50})).size(), 1u);
        EXPECT_TRUE(run(Merge(), {points_value(PointCloud{.positions = {{0, 0, 0}}})}).empty());
    });
    EXPECT_EQ(made,
              "[merge] 1 points asked for, more than the 0 the graph may still make of the "
              "268435456 it may make in all; none made\n");
}

TEST(NodeGraph, OneLargeGraphAtATime) {
    // Graphs cooked side by side that each hold more than kSmallGraphBytes
    // take turns.
    struct Large final : public Node {
        std::atomic<int>* inside;
        std::atomic<int>* most;
        std::span<const std::string_view> inputs() const override { return {}; }
        std::span<const std::string_view> outputs() const override { return kPointsPorts; }
        std::vector<PortValue> evaluate(std::span<const PortValue>) const override {
            // The node goes through the same budget check as the built-in nodes and returns
            // nothing when refused. EXPECT_TRUE on cook below requires that it was not refused.
            if (refuse_over_budget("large", kSmallGraphBytes / 8, 16))
                return {};
            // Counts the graphs inside this section right now and raises most to the highest count
            // seen. On failure compare_exchange_weak reloads seen, so the loop ends once most is
            // at least now.
            const int now = ++*inside;
            int seen = most->load();
            while (now > seen && !most->compare_exchange_weak(seen, now)) {
            }
            // Staying inside for 20 ms gives the threads time to overlap if nothing kept them
            // apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --*inside;
            return {points_value(PointCloud{})};
        }
        void set_param(std::string_view, const ParamValue&) override {}
    };
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            NodeGraph graph;
            graph.output = "l";
            auto node = std::make_unique<Large>();
            node->inside = &inside;
            node->most = &most;
            graph.nodes.emplace_back("l", std::move(node));
            EXPECT_TRUE(graph.cook());
        });
    }
    for (std::thread& t : threads)
        t.join();
    // A highest count of 1 means no two large graphs ever evaluated at the same moment.
    EXPECT_EQ(most.load(), 1);
}

// --- Grouping --------------------------------------------------------------------

TEST(FxAsset, GroupsByAscendingTagKeepingOrder) {
    PointCloud cloud;
    cloud.positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    cloud.tags = {3, 0, 3};
    cloud.scales = std::vector<float>{0.1f, 0.2f, 0.3f};
    // Tag 0 gets point 2, and tag 3 gets points 1 and 3 in their original order.
    const FxAsset asset = FxAsset::from_point_cloud(cloud);
    ASSERT_EQ(asset.groups.size(), 2u);
    EXPECT_EQ(asset.groups[0].tag, 0);
    EXPECT_EQ(asset.groups[0].positions, (std::vector<Vec3>{{2, 0, 0}}));
    EXPECT_EQ(asset.groups[0].scales, (std::vector<float>{0.2f}));
    EXPECT_EQ(asset.groups[1].tag, 3);
    EXPECT_EQ(asset.groups[1].positions, (std::vector<Vec3>{{1, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(asset.groups[1].scales, (std::vector<float>{0.1f, 0.3f}));
    // Attributes the cloud lacks stay absent in every group.
    EXPECT_FALSE(asset.groups[0].normals || asset.groups[0].uvs);

    // An empty cloud gives no groups at all.
    EXPECT_TRUE(FxAsset::from_point_cloud(PointCloud{}).groups.empty());
}

TEST(FxAsset, ShortListsAreFilledSoEveryGroupMatchesItsPoints) {
    PointCloud cloud;
    cloud.positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    cloud.tags = {5};  // the others count as 0
    cloud.normals = std::vector<Vec3>{{1, 0, 0}};
    cloud.scales = std::vector<float>{};
    cloud.uvs = std::vector<Vec2>{{0.5f, 0.5f}, {0.25f, 0.25f}};
    // Point 1 has tag 5 and points 2 and 3 fall back to tag 0, so group 0 holds two points and
    // group 1 holds one.
    const FxAsset asset = FxAsset::from_point_cloud(cloud);
    ASSERT_EQ(asset.groups.size(), 2u);
    EXPECT_EQ(asset.groups[0].tag, 0);
    // Missing normals become (0, 1, 0), missing scales 1 and missing uvs (0, 0). Group 0 takes the
    // existing second uv (0.25, 0.25) and a default for the third point.
    EXPECT_EQ(asset.groups[0].normals, (std::vector<Vec3>{{0, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(asset.groups[0].scales, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(asset.groups[0].uvs, (std::vector<Vec2>{{0.25f, 0.25f}, {0, 0}}));
    EXPECT_EQ(asset.groups[1].normals, (std::vector<Vec3>{{1, 0, 0}}));
    // The file it makes reads back.
    EXPECT_TRUE(read_point_set(encode_point_set(PointSet{asset.groups})));
}

// --- The rule --------------------------------------------------------------------

constexpr std::string_view kCubeObj =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 3/2 4/3 2/4\nf 5/1 6/2 8/3 7/4\nf 1/1 2/2 6/3 5/4\n"
    "f 3/1 7/2 8/3 4/4\nf 1/1 5/2 7/3 3/4\nf 2/1 4/2 8/3 6/4\n";

// Every node kind, from one OBJ cube.
constexpr std::string_view kGoldenGraph = R"(DagFile(
    output: "all",
    nodes: [
        NodeDto(id: "mesh", kind: LoadMesh, path: "cube.obj"),
        NodeDto(id: "inside", kind: VolumeScatter, count: 40, seed: 1),
        NodeDto(id: "balls", kind: SpherePacking, count: 20, radius: 0.1, radius_min: 0.05),
        NodeDto(id: "skin", kind: SurfaceScatter, density: 8.0),
        NodeDto(id: "shell", kind: Ellipsoid, center: (0.5, 2, 0.5), radii: (1, 0.5, 1), count: 30),
        NodeDto(id: "t1", kind: GroupTag, tag: 1),
        NodeDto(id: "t2", kind: GroupTag, tag: 2),
        NodeDto(id: "t3", kind: GroupTag, tag: 3),
        NodeDto(id: "all", kind: Merge),
    ],
    edges: [
        (("mesh", "geo"), ("inside", "geo")),
        (("mesh", "geo"), ("balls", "geo")),
        (("mesh", "geo"), ("skin", "geo")),
        (("balls", "points"), ("t1", "points")),
        (("skin", "points"), ("t2", "points")),
        (("shell", "points"), ("t3", "points")),
        (("inside", "points"), ("all", "points")),
        (("t1", "points"), ("all", "points")),
        (("t2", "points"), ("all", "points")),
        (("t3", "points"), ("all", "points")),
    ],
))";

// 64-bit FNV-1a over the bytes: each byte is XORed in, then the hash is multiplied. It pins the
// exact bytes of the golden output below.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST(DagFxRule, CooksAGraphToTheSameBytesEveryTime) {
    TempDir dir;
    write_text(dir / "cube.obj", std::string(kCubeObj));
    write_text(dir / "g.dag.ron", std::string(kGoldenGraph));
    const DagFxRule rule;
    // The output sits beside the input, with .ron replaced by .fx.bin.
    EXPECT_EQ(rule.output_for(dir / "g.dag.ron"), dir / "g.dag.fx.bin");
    std::string printed = stderr_of([&] {
        // Building twice into different files lets the two outputs be compared byte for byte.
        ASSERT_TRUE(rule.build(dir / "g.dag.ron", dir / "one.fx.bin"));
        ASSERT_TRUE(rule.build(dir / "g.dag.ron", dir / "two.fx.bin"));
    });
    // A find result of 0 means stderr begins with the sphere-packing report.
    EXPECT_EQ(printed.find("[sphere_packing] packed 20 / 20 spheres (r=0.0500..0.1000"), 0u)
        << printed;
    const auto bytes = read_bytes(dir / "one.fx.bin");
    EXPECT_EQ(bytes, read_bytes(dir / "two.fx.bin"));
    auto set = read_point_set(bytes);
    ASSERT_TRUE(set) << error_text(set);
    // VolumeScatter's points carry no tag and land in tag 0, and the three GroupTag nodes give
    // tags 1 to 3.
    ASSERT_EQ(set->groups.size(), 4u);
    EXPECT_EQ(set->groups[0].positions.size(), 40u);  // tag 0: inside the cube
    EXPECT_EQ(set->groups[1].positions.size(), 20u);  // tag 1: spheres
    EXPECT_EQ(set->groups[2].positions.size(), 48u);  // tag 2: area 6 x 8
    EXPECT_EQ(set->groups[3].positions.size(), 30u);  // tag 3: the ellipsoid
    // The merged cloud's tag 0 group carries normals, scales and uvs.
    EXPECT_TRUE(set->groups[0].normals && set->groups[0].scales && set->groups[0].uvs);
    // The fixed hash covers every byte, so any change in a node's output or in the format shows up
    // here.
    EXPECT_EQ(fnv1a(bytes), 0x1891cc70e0eb7e97ull) << std::hex << fnv1a(bytes);
}

TEST(DagFxRule, AFailedGraphWritesNothing) {
    TempDir dir;
    write_text(dir / "g.dag.ron", R"(DagFile(output: "m", nodes: [NodeDto(id: "m", kind: Merge)],
                                            edges: [(("m", "points"), ("m", "points"))]))");
    // The graph's only edge loops m back to itself, so ordering fails and no output file appears.
    const auto status = DagFxRule().build(dir / "g.dag.ron", dir / "g.dag.fx.bin");
    EXPECT_EQ(error_text(status), "DAG has a cycle or disconnected nodes");
    EXPECT_FALSE(std::filesystem::exists(dir / "g.dag.fx.bin"));
}

TEST(DagFxRule, AGraphIsCookedAgainWhenAMeshItLoadsChanges) {
    TempDir dir;
    write_text(dir / "cube.obj", std::string(kCubeObj));
    write_text(dir / "g.dag.ron", R"(DagFile(output: "s", nodes: [
        NodeDto(id: "mesh", kind: LoadMesh, path: "cube.obj"),
        NodeDto(id: "gone", kind: LoadMesh, path: "missing.obj"),
        NodeDto(id: "here", kind: LoadMesh),
        NodeDto(id: "s", kind: SurfaceScatter)],
        edges: [(("mesh", "geo"), ("s", "geo"))]))");
    // Both inputs start at time 1000, and the first run cooks because no output exists yet.
    set_mtime(dir / "cube.obj", 1000);
    set_mtime(dir / "g.dag.ron", 1000);
    const Pipeline pipeline(dir.path());
    const auto output = dir / "g.dag.fx.bin";
    const auto cook = [&] {
        Result<Stats> stats;
        // The pipeline's stderr is captured and dropped. The lambda returns the cooked outputs, or
        // an empty list when the run fails.
        stderr_of([&] { stats = pipeline.run(); });
        EXPECT_TRUE(stats) << error_text(stats);
        return stats ? stats->cooked : std::vector<std::filesystem::path>{};
    };
    EXPECT_NE(std::ranges::count(cook(), output), 0);
    // A mesh that does not exist, and the graph's own directory, do not make
    // the graph out of date.
    EXPECT_EQ(std::ranges::count(cook(), output), 0);
    // The mesh changed after the graph was cooked.
    set_mtime(output, 2000);
    // With the output at 2000 and the mesh at 3000, the mesh is newer, so the next run cooks again
    // and the run after it does not.
    set_mtime(dir / "cube.obj", 3000);
    EXPECT_NE(std::ranges::count(cook(), output), 0);
    EXPECT_EQ(std::ranges::count(cook(), output), 0);
}

TEST(DagFxRule, RunsLastInThePipeline) {
    TempDir dir;
    write_text(dir / "fx/empty.dag.ron",
               R"(DagFile(output: "m", nodes: [NodeDto(id: "m", kind: Merge)], edges: []))");
    const Pipeline pipeline(dir.path());
    // The point-set rule is last among the pipeline's rules, and its glob matches .dag.ron files
    // at any depth.
    EXPECT_EQ(pipeline.rules().back()->name(), "dag_fx");
    EXPECT_EQ(pipeline.rules().back()->input_glob(), "**/*.dag.ron");
    auto stats = pipeline.run();
    ASSERT_TRUE(stats) << error_text(stats);
    // The only file cooked is the graph's output, written beside it under fx.
    EXPECT_EQ(stats->cooked, (std::vector<std::filesystem::path>{dir / "fx/empty.dag.fx.bin"}));
    // A cloud without points is a file without groups: 8 bytes.
    EXPECT_EQ(read_bytes(dir / "fx/empty.dag.fx.bin"),
              (std::vector<std::uint8_t>{'Z', 'F', 'X', 'B', 3, 0, 0, 0}));
}

}  // namespace
}  // namespace zunt::assets
