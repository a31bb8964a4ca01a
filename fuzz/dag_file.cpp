// The reader of point-set graph files (".dag.ron", RON text): any text is
// read or refused with a message that names its place, and a graph read from
// it can be ordered for evaluation.
#include "dag/graph.hpp"
#include "dag/ron.hpp"
#include "fuzz_support.hpp"

namespace zunt::fuzz {

// Seeds run from a one-node graph to a file that mixes named and unnamed node tuples, Some and
// None options, a hex seed, a raw string, a nested block comment and trailing commas, plus escapes
// in the output string.
std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"minimal",
         bytes_of(
             R"(DagFile(output: "e", nodes: [NodeDto(id: "e", kind: Ellipsoid)], edges: []))")},
        {"every_kind", bytes_of(R"(// every field of every kind
DagFile(
    output: "all",
    nodes: [
        NodeDto(id: "mesh", kind: LoadMesh, path: "cube.obj"),
        NodeDto(id: "in", kind: VolumeScatter, count: 40, seed: 18446744073709551615),
        (id: "balls", kind: SpherePacking, count: Some(20), radius: 0.1, radius_min: 5e-2,
         relax_iters: None),
        NodeDto(id: "skin", kind: SurfaceScatter, density: 8.0, seed: 0x1F),
        NodeDto(id: "shell", kind: Ellipsoid, center: (0.5, 2, -inf), radii: Some((1, 0.5, 1))),
        NodeDto(id: "t", kind: GroupTag, tag: 255, unknown: [1, (2, "x"), r#"raw"#]),
        NodeDto(id: "all", kind: Merge),
    ],
    edges: [
        (("mesh", "geo"), ("in", "geo")), (("in", "points"), ("t", "points")),
        (("t", "points"), ("all", "points")), /* nested /* comment */ */
    ],
))")},
        {"escapes",
         bytes_of(R"(DagFile(output: "\u{1F600}\n\x41\"", nodes: [], edges: [],))")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    zunt::Result<DagFile> file = parse_dag_file(text);
    if (!file) {
        // A refused text must still give a readable message: anything other than a "line ..."
        // position or the exact UTF-8 message aborts the run.
        const std::string message = file.error()->display();
        FUZZ_CHECK(message.starts_with("line ") || message == "the text is not UTF-8");
        return 0;
    }
    NodeGraph graph;
    graph.output = file->output;
    for (const NodeDto& entry : file->nodes) {
        // The read kind, compared as an int, must not lie past Merge, so the reader yields no kind
        // value beyond that one.
        FUZZ_CHECK(static_cast<int>(entry.kind) <= static_cast<int>(NodeKind::Merge));
        // Nodes are rebuilt in file order, each paired with its id, so the graph holds one entry
        // per node the file lists.
        graph.nodes.emplace_back(entry.id, make_node(entry, "."));
    }
    graph.edges = file->edges;
    // Ordering may be refused; when it succeeds it must place every node exactly once by count, so
    // the order's size equals the node count.
    auto order = graph.evaluation_order();
    FUZZ_CHECK(!order || order->size() == graph.nodes.size());
    return 0;
}
