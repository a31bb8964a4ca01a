// The RON reader and the reading of graph files' records from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dag/graph.hpp"
#include "dag/ron.hpp"

namespace zunt::assets {
namespace {

// Parses the text as a whole graph file and returns either the fixed text "(success)" or the
// error's displayed message, so tests can search the message for a substring. A text that
// unexpectedly parses yields "(success)", which then fails that search.
std::string error_of(std::string_view text) {
    auto file = parse_dag_file(text);
    return file ? std::string("(success)") : file.error()->display();
}

// The smallest accepted file: one Ellipsoid node that is also the output, and no edges.
constexpr std::string_view kMinimal =
    R"(DagFile(output: "e", nodes: [NodeDto(id: "e", kind: Ellipsoid)], edges: []))";

// Both texts describe the same node and edge in different spellings. The first names its structs,
// gives optionals bare, puts fields in another order and writes floats as `2`, `1.`, `2e0` and
// `3.0e-1`. The second uses anonymous parentheses for structs, wraps every optional in Some(...)
// and adds trailing commas inside the edge tuples and the edge list.
TEST(RonReader, BareAndSomeOptionalsReadAlike) {
    const auto bare = parse_dag_file(R"(
        DagFile(
            nodes: [
                NodeDto(id: "p", kind: SpherePacking, count: 12, seed: 5, radius: 0.5,
                        radius_min: 0.1, relax_iters: 3, tag: 7, density: 2,
                        center: (1, 2.5, -3), radii: (1., 2e0, 3.0e-1), path: "m.obj"),
            ],
            edges: [(("a", "points"), ("p", "geo"))],
            output: "p",
        ))");
    const auto wrapped = parse_dag_file(R"(
        (output: "p", edges: [(("a", "points"), ("p", "geo"),),], nodes: [(
            kind: SpherePacking, id: "p", count: Some(12), seed: Some(5), radius: Some(0.5),
            radius_min: Some(0.1), relax_iters: Some(3), tag: Some(7), density: Some(2.0),
            center: Some((1, 2.5, -3)), radii: Some((1, 2, 0.3)), path: Some("m.obj"))]))");
    ASSERT_TRUE(bare) << bare.error()->display();
    ASSERT_TRUE(wrapped) << wrapped.error()->display();
    // One set of expectations runs over both results, so a field that only one spelling reads
    // differently fails for that spelling alone.
    for (const DagFile* f : {&*bare, &*wrapped}) {
        EXPECT_EQ(f->output, "p");
        ASSERT_EQ(f->nodes.size(), 1u);
        const NodeDto& n = f->nodes[0];
        EXPECT_EQ(n.id, "p");
        EXPECT_EQ(n.kind, NodeKind::SpherePacking);
        EXPECT_EQ(n.count, 12u);
        EXPECT_EQ(n.seed, 5u);
        EXPECT_EQ(n.radius, 0.5f);
        EXPECT_EQ(n.radius_min, 0.1f);
        EXPECT_EQ(n.relax_iters, 3u);
        EXPECT_EQ(n.tag, 7);
        EXPECT_EQ(n.density, 2.0f);
        // Integer entries such as 1 and -3 are accepted where the tuple holds floats.
        EXPECT_EQ(n.center, (Vec3{1.0f, 2.5f, -3.0f}));
        EXPECT_EQ(n.radii, (Vec3{1.0f, 2.0f, 0.3f}));
        EXPECT_EQ(n.path, "m.obj");
        ASSERT_EQ(f->edges.size(), 1u);
        EXPECT_EQ(f->edges[0].from, "a");
        EXPECT_EQ(f->edges[0].from_port, "points");
        EXPECT_EQ(f->edges[0].to, "p");
        EXPECT_EQ(f->edges[0].to_port, "geo");
    }
}

// The first text is rejected even though `version` is not a field the reader keeps: a skipped
// field's value is still parsed, so bad syntax inside it fails the whole file.
TEST(RonReader, NoneAndAbsentFieldsAreAbsentAndUnknownFieldsAreSkipped) {
    const auto f = parse_dag_file(R"(
        // a line comment
        DagFile( /* a block /* nested */ comment */
            version: Some([1, (2, "x"), Unit, {}?]),
        ))");
    EXPECT_FALSE(f);  // a map inside an unknown field is still a syntax error
    // Unknown fields at file level (`version`) and in the node (`future`) hold lists, tuples, bare
    // names, named structs, negative hex and raw strings, and all are skipped. `count` and `seed`
    // given as None read as absent, just like `path`, which is not given at all.
    const auto g = parse_dag_file(R"(
        DagFile(
            version: Some([1, (2, "x\n"), Unit, Named(a: 1), -0x1F, r#"raw "q""#]),
            output: "e",
            nodes: [NodeDto(id: "e", kind: Ellipsoid, count: None, seed: None, future: 1e9)],
            edges: [],
        ) // trailing comment
    )");
    ASSERT_TRUE(g) << g.error()->display();
    EXPECT_FALSE(g->nodes[0].count.has_value());
    EXPECT_FALSE(g->nodes[0].seed.has_value());
    EXPECT_FALSE(g->nodes[0].path.has_value());
}

TEST(RonReader, StringEscapes) {
    const auto v = ron::parse(R"("a\"b\\c\/d\n\t\r\0\x41\u00e9\u{1F600}\b\f")");
    ASSERT_TRUE(v) << v.error()->display();
    EXPECT_EQ(v->text, std::string("a\"b\\c/d\n\t\r") + std::string(1, '\0') +
                           "A\xC3\xA9\xF0\x9F\x98\x80\b\f");
    // With two hashes, only `"##` closes the raw string, so `"#` and the backslash inside stay
    // literal.
    const auto raw = ron::parse(R"(r##"no \n "# escapes"##)");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, R"(no \n "# escapes)");
    for (const char* bad : {R"("\q")", R"("\x80")", R"("\uD800")", R"("\u{110000}")", R"("\u12")",
                            "\"open", "r#\"open\""}) {
        EXPECT_FALSE(ron::parse(bad)) << bad;
    }
}

// Each row parses one literal and runs all four converters on it. A nullopt column means that
// converter must fail. "4294967295" fits u32 but becomes 4294967296 as f32, because a float keeps
// only 24 significant bits. "1e39" is past the float maximum of about 3.4e38 and fails, while
// "1e-60" underflows to 0 and is accepted.
TEST(RonReader, NumberConversionsAreChecked) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> u64;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint8_t> u8;
        std::optional<float> f32;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"0", 0, 0, 0, 0.0f},
        {"255", 255, 255, 255, 255.0f},
        {"256", 256, 256, std::nullopt, 256.0f},
        {"4294967295", 4294967295u, 4294967295u, std::nullopt, 4294967296.0f},
        {"4294967296", 4294967296u, std::nullopt, std::nullopt, 4294967296.0f},
        {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt, 1.8446744e19f},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt, 1.8446744e19f},
        {"1_000", 1000, 1000, std::nullopt, 1000.0f},
        {"0xFF", 255, 255, 255, 255.0f},
        {"0b101", 5, 5, 5, 5.0f},
        {"0o17", 15, 15, 15, 15.0f},
        {"+7", 7, 7, 7, 7.0f},
        {"-7", std::nullopt, std::nullopt, std::nullopt, -7.0f},
        {"1.5", std::nullopt, std::nullopt, std::nullopt, 1.5f},
        {"2.", std::nullopt, std::nullopt, std::nullopt, 2.0f},
        {"-2.5e-3", std::nullopt, std::nullopt, std::nullopt, -2.5e-3f},
        {"1e39", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1e-60", std::nullopt, std::nullopt, std::nullopt, 0.0f},
        {"inf", std::nullopt, std::nullopt, std::nullopt, inf},
        {"-inf", std::nullopt, std::nullopt, std::nullopt, -inf},
        {"\"1\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = ron::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error()->display();
        const auto u64 = ron::to_u64(*v);
        const auto u32 = ron::to_u32(*v);
        const auto u8 = ron::to_u8(*v);
        const auto f32 = ron::to_f32(*v);
        // Each converter's result, whatever its error type, is reduced to a plain optional so it
        // can compare against the row's column.
        EXPECT_EQ(u64 ? std::optional(*u64) : std::nullopt, c.u64) << c.text;
        EXPECT_EQ(u32 ? std::optional(*u32) : std::nullopt, c.u32) << c.text;
        EXPECT_EQ(u8 ? std::optional(*u8) : std::nullopt, c.u8) << c.text;
        EXPECT_EQ(f32 ? std::optional(*f32) : std::nullopt, c.f32) << c.text;
    }
    // NaN never compares equal, so it is checked with isnan outside the table.
    const auto nan = ron::parse("NaN");
    ASSERT_TRUE(nan);
    ASSERT_TRUE(ron::to_f32(*nan));
    EXPECT_TRUE(std::isnan(*ron::to_f32(*nan)));
    // Malformed number literals fail at parse time, before any conversion.
    for (const char* bad : {"1x", "0x", "1e", "1.2.3", "--1", "1.e", "-foo"})
        EXPECT_FALSE(ron::parse(bad)) << bad;
}

TEST(RonReader, NestingIsLimitedTo128Levels) {
    // The file's struct is level 1, so 127 lists inside it make 128 levels.
    const auto nested = [](int lists) {
        // Builds `deep: [[…]]` with the given count of nested lists, followed by valid required
        // fields, so depth is the only thing that can fail.
        return "DagFile(deep: " + std::string(static_cast<std::size_t>(lists), '[') +
               std::string(static_cast<std::size_t>(lists), ']') +
               R"(, output: "e", nodes: [], edges: []))";
    };
    EXPECT_TRUE(parse_dag_file(nested(127)));
    EXPECT_NE(error_of(nested(128)).find("deeper than 128"), std::string::npos)
        << error_of(nested(128));
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_FALSE(ron::parse(std::string(100000, '(')));
    EXPECT_FALSE(ron::parse(std::string(100000, '[')));
}

TEST(RonReader, ErrorsNameLineAndColumn) {
    struct Case {
        std::string text;
        std::string expected;  // a part of the message
    };
    const Case cases[] = {
        {"DagFile(output: \"e\", nodes: [], edges: []) extra",
         "line 1, column 44: unexpected text after the value"},
        {"DagFile(\n  output: \"e\",\n  nodes: [NodeDto(id: \"x\")],\n  edges: [])",
         "line 3, column 11: missing field `kind` in NodeDto"},
        {"DagFile(nodes: [NodeDto(id: \"x\", kind: Sphere)], edges: [], output: \"x\")",
         "line 1, column 40: expected a node kind"},
        {"DagFile(output: \"a\", output: \"b\", nodes: [], edges: [])",
         "line 1, column 30: duplicate field `output`"},
        {"DagFile(nodes: [], edges: [])", "missing field `output` in DagFile"},
        {"Graph(output: \"a\", nodes: [], edges: [])",
         "line 1, column 1: expected struct DagFile, found struct Graph"},
        {"DagFile(output: \"a\", nodes: [Node(id: \"a\", kind: Merge)], edges: [])",
         "expected struct NodeDto, found struct Node"},
        {"DagFile(output: 3, nodes: [], edges: [])", "line 1, column 17: expected a string"},
        {"DagFile(output: \"a\", nodes: [(id: \"a\", kind: Merge, count: -1)], edges: [])",
         "integer -1 does not fit in u32"},
        {"DagFile(output: \"a\", nodes: [(id: \"a\", kind: Merge, tag: 300)], edges: [])",
         "integer 300 does not fit in u8"},
        {"DagFile(output: \"a\", nodes: [(id: \"a\", kind: Merge, count: 1.5)], edges: [])",
         "expected an integer (u32), found 1.5"},
        {"DagFile(output: \"a\", nodes: [(id: \"a\", kind: Merge, center: (1, 2))], edges: [])",
         "expected a tuple of three numbers"},
        {"DagFile(output: \"a\", nodes: [], edges: [((\"a\", \"p\"), \"b\")])",
         "expected a pair (node id, port name)"},
        {"DagFile(output: \"a\"\n  /* open", "line 2, column 3: comment is not closed"},
        {"DagFile(output: \"\xC3\xA9\" x)", "line 1, column 21: expected ',' or ')'"},
        {"", "line 1, column 1: expected a value, found the end of the text"},
    };
    // A substring search, so the message may carry more text around the expected part.
    for (const Case& c : cases) {
        const std::string message = error_of(c.text);
        EXPECT_NE(message.find(c.expected), std::string::npos)
            << "text: " << c.text << "\nmessage: " << message;
    }
    // Compared exactly, so the UTF-8 error carries no line or column.
    EXPECT_EQ(error_of("\xFF"), "the text is not UTF-8");
    // The minimal file still parses after all these failures.
    EXPECT_TRUE(parse_dag_file(kMinimal));
}

}  // namespace
}  // namespace zunt::assets
