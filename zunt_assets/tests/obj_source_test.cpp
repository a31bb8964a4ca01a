/*
 * Tests for the OBJ reader (`parse_obj`, `read_obj_file` and `obj_model_names`). Each test builds
 * OBJ text inline, or writes it to a temporary file, and then checks either the returned
 * `ObjModel` list or the string from `error()->display()`. A model holds its own position, uv and
 * normal arrays, plus separate index lists for triangles, points and lines. Triangulation is
 * checked three ways: concave faces by signed area, convex faces against tinyobjloader's own
 * triangulation, and large faces by comparing the default clipping with the `plain_clipping`
 * option.
 */
#include "mesh_sources/obj_source.hpp"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::TempDir;
using test_support::write_text;

// Records a non-fatal failure that shows the error text when parsing fails. It then returns an
// empty vector rather than dereferencing the error, so the caller's size assertions report the
// problem.
std::vector<ObjModel> parse_ok(std::string_view text, const ObjReadOptions& options = {}) {
    auto models = parse_obj(text, options);
    EXPECT_TRUE(models) << models.error()->display();
    return models ? std::move(*models) : std::vector<ObjModel>{};
}

// A vertex is one distinct position/uv/normal triple, numbered in the order its triple is first
// used. Corner `1/5/1` shares position 1 with `1/1/1` but has a different uv, so it becomes the
// fifth vertex, index 4.
TEST(ObjSource, OneVertexPerDistinctCornerInOrderOfFirstUse) {
    // A quad whose corners 1 and 3 appear twice after triangulation, and a
    // triangle reusing position 1 with another texture coordinate.
    const auto models = parse_ok(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.25 0.75\n"
        "vn 0 0 1\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "f 1/5/1 2/2/1 3/3/1\n");
    ASSERT_EQ(models.size(), 1u);
    const ObjModel& m = models[0];
    // Faces that come before any `o` or `g` statement go into a model named `unnamed_object`.
    EXPECT_EQ(m.name, "unnamed_object");
    ASSERT_EQ(m.positions.size(), 5u);  // four corners of the quad, then 1/5/1
    EXPECT_EQ(m.positions[4], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(m.uvs[4], (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(m.normals.size(), 5u);
    ASSERT_EQ(m.indices.size(), 9u);
    // Which diagonal splits the quad is the reader's choice; the triangle's
    // other two corners are vertices of the quad.
    EXPECT_EQ(m.indices[6], 4u);
    // The triangle's corners `2/2/1` and `3/3/1` were already used by the quad, so they reuse
    // vertices below 4. They are checked by position because their indices depend on the order in
    // which the quad's triangles were emitted.
    EXPECT_LT(m.indices[7], 4u);
    EXPECT_EQ(m.positions[m.indices[7]], (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(m.positions[m.indices[8]], (std::array<float, 3>{1, 1, 0}));
    // Every index, whatever the triangulation, must lie inside the model's vertex arrays.
    for (const std::uint32_t i : m.indices)
        EXPECT_LT(i, m.positions.size());
}

TEST(ObjSource, OptionsForMissingNormalsAndTheFlip) {
    // Only corner 1 has a uv, and no corner has a normal, so this checks how the reader fills in
    // missing attributes.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nf 1/1 2 3\n";
    const auto plain = parse_ok(text);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].uvs[0], (std::array<float, 2>{0.25f, 0.75f}));
    // A missing uv is filled with (0, 0), and a missing normal is filled with `default_normal`,
    // which is zero by default.
    EXPECT_EQ(plain[0].uvs[1], (std::array<float, 2>{0, 0}));
    EXPECT_EQ(plain[0].normals[0], (std::array<float, 3>{0, 0, 0}));

    const auto flipped = parse_ok(text, {.flip_v = true, .default_normal = {0, 1, 0}});
    ASSERT_EQ(flipped.size(), 1u);
    // `flip_v` maps v to 1 − v, so 0.75 becomes 0.25. The fill comes first and the flip second,
    // which is why a missing uv ends up as (0, 1).
    EXPECT_EQ(flipped[0].uvs[0], (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(flipped[0].uvs[1], (std::array<float, 2>{0, 1}));  // none, then flipped
    EXPECT_EQ(flipped[0].normals[2], (std::array<float, 3>{0, 1, 0}));
}

// Every `o` or `g` statement starts a new model, even when the name repeats. The first face gets
// the default name.
TEST(ObjSource, ObjectsAndGroupsStartModels) {
    const auto models = parse_ok(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "f 1 2 3\n"
        "o Body\nf 1 2 3\n"
        "g Wheel\nf 3 2 1\n"
        "o Body\nf 1 3 2\n");
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[0].name, "unnamed_object");
    EXPECT_EQ(models[1].name, "Body");
    EXPECT_EQ(models[2].name, "Wheel");
    EXPECT_EQ(models[3].name, "Body");  // merging by name is the caller's
    for (const ObjModel& m : models) {
        EXPECT_EQ(m.positions.size(), 3u);  // each model has its own vertices
        EXPECT_EQ(m.indices.size(), 3u);
    }
    // The Wheel face reads `f 3 2 1`, so its first vertex is position 3, (0, 1, 0). Its indices
    // restart at 0 because vertices are numbered per model.
    EXPECT_EQ(models[2].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(models[2].positions[0], (std::array<float, 3>{0, 1, 0}));
}

TEST(ObjSource, PointsAndLinesAreKeptApart) {
    const auto models = parse_ok(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "f 1 2 3\np 4\nl 1 2 4\n");
    ASSERT_EQ(models.size(), 1u);
    const ObjModel& m = models[0];
    // Points and lines go to their own index lists, not the triangle list, but they share the
    // model's vertices. Position 4 is first used by `p 4`, so it becomes vertex 3.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.point_indices, (std::vector<std::uint32_t>{3}));
    // The three-point line `l 1 2 4` is expanded into two segments, (0, 1) and (1, 3), each
    // written as a pair of indices.
    EXPECT_EQ(m.line_indices, (std::vector<std::uint32_t>{0, 1, 1, 3}));
}

TEST(ObjSource, IndicesPastTheListsFail) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Three positions, one uv and one normal, followed by `o Part`, so every message names model
    // `Part` and quotes these counts.
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\no Part\n";
    // A relative index is checked against the elements defined before its own line, so the vertex
    // that follows in `f -4 -3 -2\nv 0 0 0` does not make -4 valid. A face of four corners is
    // expected to fail with a different message from faces of three or five corners.
    const std::vector<Case> cases = {
        {"f 1 2 9\n", "model \"Part\" uses position 9 but the file has 3"},
        {"f 1/1 2/2 3/1\n", "model \"Part\" uses texture coordinate 2 but the file has 1"},
        {"f 1//1 2//1 3//4\n", "model \"Part\" uses normal 4 but the file has 1"},
        // Relative indices count back from the line they are on.
        {"f 1 2 -7\n", "model \"Part\" uses position -7 but the file has 3 before that line"},
        {"f 1//-3 2//1 3//1\n", "uses normal -3 but the file has 1 before that line"},
        {"f -3/-3 -2/-1 -1/-1\n", "uses texture coordinate -3 but the file has 1 before that line"},
        {"f -4 -3 -2\nv 0 0 0\n", "uses position -4 but the file has 3 before that line"},
        {"p -9\n", "uses a position before the file's first (a relative index reaching back"},
        {"f 1 2 3 9\n", "a face uses a vertex the file does not have"},
        {"f 1 2 3 4 9\n", "uses position"},
        {"p 5\n", "uses position 5"},
        {"l 1 6\n", "uses position 6"},
    };
    for (const Case& c : cases) {
        auto models = parse_obj(head + c.text);
        ASSERT_FALSE(models) << c.text;
        // Messages are matched as substrings, so a case may give only the distinctive part.
        EXPECT_NE(models.error()->display().find(c.message), std::string::npos)
            << c.text << ": " << models.error()->display();
    }
}

TEST(ObjSource, FilesAreNamedInEveryFailure) {
    TempDir dir;
    // The file does not exist. The failure must start with `load obj "<path>": `, and `rfind(...,
    // 0) == 0` tests exactly that prefix.
    auto missing = read_obj_file(dir / "none.obj");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error()->display().rfind("load obj \"" + (dir / "none.obj").string() + "\": ", 0),
        0u)
        << missing.error()->display();

    write_text(dir / "bad.obj", "v 0 0 0\nf 1 2 3\n");
    auto bad = read_obj_file(dir / "bad.obj");
    ASSERT_FALSE(bad);
    // Parse errors in a file keep the same path prefix ahead of the model message.
    EXPECT_NE(bad.error()->display().find("bad.obj\": model \"unnamed_object\" uses position 2"),
              std::string::npos)
        << bad.error()->display();

    // Empty text is no model, not an error; materials are never read.
    write_text(dir / "empty.obj", "mtllib missing.mtl\nv 0 0 0\n");
    // Vertices with no face, point or line produce no model. The `mtllib` line does not cause a
    // failure even though the material file does not exist.
    auto empty = read_obj_file(dir / "empty.obj");
    ASSERT_TRUE(empty) << empty.error()->display();
    EXPECT_TRUE(empty->empty());
}

// --- Faces of more than three corners -------------------------------------------

// Twice the signed area, in the xy plane, of each triangle of a model.
std::vector<double> turns(const ObjModel& m) {
    // For each triangle it takes the z component of (b − a) × (c − a), which is positive when the
    // corners run counter-clockwise. For example, a = (0,0), b = (1,0), c = (0,1) gives 1. The
    // computation ignores z, so it only suits faces built by `face_text`, which places every
    // corner at z = 0.
    std::vector<double> out;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const auto& a = m.positions[m.indices[t]];
        const auto& b = m.positions[m.indices[t + 1]];
        const auto& c = m.positions[m.indices[t + 2]];
        out.push_back((double{b[0]} - a[0]) * (double{c[1]} - a[1]) -
                      (double{b[1]} - a[1]) * (double{c[0]} - a[0]));
    }
    return out;
}

std::string face_text(const std::vector<std::array<float, 2>>& corners) {
    // Writes one vertex per corner at z = 0, then a single face that lists vertices 1 to n in
    // order.
    std::string text;
    for (const auto& c : corners)
        text += fmt::format("v {} {} 0\n", c[0], c[1]);
    text += "f";
    for (std::size_t k = 0; k < corners.size(); ++k)
        text += fmt::format(" {}", k + 1);
    return text + "\n";
}

// A face is covered exactly if three things hold: n − 2 triangles, every triangle turning with the
// face, and both the sum of signed areas and the sum of absolute areas equal to the face's area.
// Together these rule out overlaps and triangles outside the face.
TEST(ObjSource, ConcaveFacesAreCoveredExactlyAndKeepTheirWinding) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 2>> corners;
        double area;  // counter-clockwise positive
    };
    // The U is 16 minus a notch of 2 × 3, giving 10. The dart's shoelace sum is 0 + 0.5 − 10 + 0 =
    // −9.5, half of which is −4.75. The comb is a 6 × 1 base plus three 1 × 2 teeth, giving 12.
    const std::vector<Case> cases = {
        // A U of 4 x 4 with a 2 x 3 notch from the top.
        {"U-shaped octagon", {{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 1}, {1, 1}, {1, 4}, {0, 4}}, 10},
        {"the same U turning the other way",
         {{0, 4}, {1, 4}, {1, 1}, {3, 1}, {3, 4}, {4, 4}, {4, 0}, {0, 0}},
         -10},
        // A dart whose shorter diagonal lies outside it.
        {"concave quadrilateral", {{0, 0}, {1, -0.25f}, {2, 0}, {1, -5}}, -4.75},
        {"comb",
         {{0, 0},
          {6, 0},
          {6, 3},
          {5, 3},
          {5, 1},
          {4, 1},
          {4, 3},
          {3, 3},
          {3, 1},
          {2, 1},
          {2, 3},
          {1, 3},
          {1, 1},
          {0, 1}},
         6 + 3 * 2},
    };
    // A comb of 40 teeth: a face larger than those clipped in a plain list.
    Case long_comb{"comb of 40 teeth", {{0, 0}, {80, 0}}, 80 + 40 * 2};
    // Counting i down from 39 to 0 adds teeth from right to left, after (0,0) and (80,0). Each
    // tooth spans x = 2i + 1 to 2i + 2 and y = 1 to 3, and the last corner is (0,1). The area is
    // an 80 × 1 base plus 40 teeth of area 2, giving 160.
    for (int i = 40; i-- > 0;) {
        const auto x = static_cast<float>(2 * i);
        for (const std::array<float, 2> c : {std::array{x + 2, 3.0f}, {x + 1, 3}, {x + 1, 1}, {x, 1}})
            long_comb.corners.push_back(c);
    }
    std::vector<Case> all = cases;
    all.push_back(long_comb);
    for (const Case& c : all) {
        const auto models = parse_ok(face_text(c.corners));
        ASSERT_EQ(models.size(), 1u) << c.what;
        const std::vector<double> t = turns(models[0]);
        // An n-corner face must give n − 2 triangles. The long comb has 162 corners, so it must
        // give 160 triangles.
        EXPECT_EQ(t.size(), c.corners.size() - 2) << c.what;
        double sum = 0;
        double covered = 0;
        for (const double turn : t) {
            // A zero-area triangle passes this check. Only a triangle whose sign is opposite to
            // the face's fails.
            EXPECT_GE(turn * c.area, 0.0) << c.what << ": a triangle turns against the face";
            sum += turn / 2;
            covered += std::fabs(turn) / 2;
        }
        EXPECT_NEAR(sum, c.area, 1e-5) << c.what;
        EXPECT_NEAR(covered, std::fabs(c.area), 1e-5) << c.what;
    }
}

TEST(ObjSource, ConvexFacesAreSplitAsTheReaderSplitsThem) {
    // Convex faces of 4 to 12 corners and a few large ones, in several
    // planes and starting corners, against the packaged reader's own
    // splitting.
    std::vector<int> sizes;
    // Sizes 4 to 12 each get x radii varied by k % 3, while sizes 65 and 130 stay on an ellipse.
    for (int n = 4; n <= 12; ++n)
        sizes.push_back(n);
    for (const int n : {65, 130})
        sizes.push_back(n);
    std::string text;
    int base = 0;
    for (const int n : sizes) {
        // Nine faces per size: three starting angles, shifted by 0.37 of a step each, times three
        // axis orders. Since z = 0.25x, each face lies on a tilted plane.
        for (int turn = 0; turn < 3; ++turn) {
            for (int plane = 0; plane < 3; ++plane) {
                std::string face = "f";
                for (int k = 0; k < n; ++k) {
                    const double a = 6.283185307179586 * (k + 0.37 * turn) / n;
                    const double x = 2 + 3 * std::cos(a) * (n <= 12 ? 1 + 0.1 * (k % 3) : 1);
                    const double y = -1 + 2 * std::sin(a);
                    const double z = 0.25 * x;
                    const double p[3] = {x, y, z};
                    text += fmt::format("v {} {} {}\n", p[plane], p[(plane + 1) % 3],
                                        p[(plane + 2) % 3]);
                    face += fmt::format(" {}", base + k + 1);
                }
                text += face + "\n";
                // Vertex numbers are 1-based and shared across the whole file, so `base` moves
                // past the vertices of each face already written.
                base += n;
            }
        }
    }
    const auto models = parse_ok(text);
    ASSERT_EQ(models.size(), 1u);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning;
    std::string error;
    std::istringstream stream(text);
    // The final `true` asks tinyobjloader to triangulate. Its shape's index list is the expected
    // output.
    ASSERT_TRUE(
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, nullptr, true));
    ASSERT_EQ(shapes.size(), 1u);
    const std::vector<tinyobj::index_t>& want = shapes[0].mesh.indices;
    // The two readers number vertices differently, so corner positions are compared rather than
    // index values.
    ASSERT_EQ(models[0].indices.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // `attrib.vertices` is a flat x, y, z array, so vertex i starts at 3i.
        const auto p = static_cast<std::size_t>(want[i].vertex_index) * 3;
        const std::array<float, 3> position{attrib.vertices[p], attrib.vertices[p + 1],
                                            attrib.vertices[p + 2]};
        EXPECT_EQ(models[0].positions[models[0].indices[i]], position) << "corner " << i;
    }
}

TEST(ObjSource, LargeFacesGiveTheTrianglesOfPlainClipping) {
    // Faces of more than a few dozen corners are clipped with a search that
    // skips corners it need not test; it must give exactly what testing
    // every corner gives, failures included. Faces of awkward kinds, each
    // turned, placed and started at random (a fixed seed).
    std::mt19937_64 rng(40);
    const auto uniform = [&](double low, double high) {
        // Takes the top 53 bits of a 64-bit draw and scales them by 2⁻⁵³, giving a double in [low,
        // high).
        return low + (high - low) * static_cast<double>(rng() >> 11) * 0x1p-53;
    };
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    using Corners2 = std::vector<std::array<double, 2>>;
    const double tau = 6.283185307179586;
    // Puts teeth standing on y = 1 with widths w and heights h. It then closes the outline with
    // two corners on y = 0, back to the origin.
    const auto comb = [&](int teeth, bool regular) {
        Corners2 c;
        double x = 0;
        for (int i = 0; i < teeth; ++i) {
            const double w = regular ? 1 : uniform(0.05, 2);
            const double h = regular ? 6 : uniform(0.5, 10);
            for (const std::array<double, 2> p : {std::array{x, 1.0}, {x, 1 + h}, {x + w, 1 + h}, {x + w, 1.0}})
                c.push_back(p);
            x += w + (regular ? 1 : uniform(0.05, 2));
        }
        c.push_back({c.back()[0], 0});
        c.push_back({0, 0});
        return c;
    };
    // Places n corners at equal angles, with each radius taken from `radius(k)`.
    const auto around = [&](int n, const auto& radius) {
        Corners2 c;
        for (int k = 0; k < n; ++k) {
            const double a = tau * k / n;
            const double r = radius(k);
            c.push_back({r * std::cos(a), r * std::sin(a)});
        }
        return c;
    };
    // Traces the outer arm outward over `turns` revolutions, then comes back inward at radii 0.4
    // larger. The result is a thin spiral strip of 2 · half corners. Here half is at least 33, so
    // the division by half − 1 is never zero.
    const auto spiral = [&](int half) {
        Corners2 c;
        const double turns = uniform(1, 5);
        for (int side = 0; side < 2; ++side) {
            for (int k = 0; k < half; ++k) {
                const double t = static_cast<double>(side == 0 ? k : half - 1 - k) / (half - 1);
                const double r = 1 + turns * t + 0.4 * side;
                c.push_back({r * std::cos(turns * tau * t), r * std::sin(turns * tau * t)});
            }
        }
        return c;
    };
    // Puts `count` corners on random edges, a quarter of them at `often`
    // along the edge (0: on a corner already there).
    const auto add_on_edges = [&](Corners2& c, int count, double often) {
        // Each new corner is inserted right after a random corner `at`, on the edge to the next
        // corner. When t is 0 the new corner copies `at`, which creates a repeated corner.
        for (int i = count; i-- > 0;) {
            const auto at = static_cast<std::size_t>(pick(static_cast<int>(c.size())));
            const auto& a = c[at];
            const auto& b = c[(at + 1) % c.size()];
            const double t = pick(4) == 0 ? often : uniform(0, 1);
            c.insert(c.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                     {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        }
    };
    // Every kind yields at least 65 corners before any later changes, which is beyond the size the
    // test calls large. For example, 17 teeth make 70 corners, and the smallest star has 66.
    const std::vector<std::pair<const char*, std::function<Corners2()>>> kinds = {
        {"regular comb", [&] { return comb(17 + pick(20), true); }},
        {"uneven comb", [&] { return comb(17 + pick(20), false); }},
        {"star", [&] {
             const double inner = uniform(0.05, 0.95);
             return around(66 + 2 * pick(50), [&](int k) { return k % 2 ? inner : 1.0; });
         }},
        {"circle", [&] { return around(65 + pick(100), [](int) { return 1.0; }); }},
        {"random radii", [&] { return around(65 + pick(100), [&](int) { return uniform(0.01, 1); }); }},
        {"radii on a grid",
         [&] {
             Corners2 c = around(65 + pick(100), [&](int) { return uniform(0.2, 1) * 12; });
             for (auto& p : c)
                 p = {std::round(p[0]), std::round(p[1])};
             return c;
         }},
        {"spiral", [&] { return spiral(33 + pick(50)); }},
        {"crossing edges",
         [&] {
             Corners2 c(static_cast<std::size_t>(65 + pick(100)));
             for (auto& p : c)
                 p = {uniform(-1, 1), uniform(-1, 1)};
             return c;
         }},
        {"comb with as many corners again along its edges",
         [&] {
             Corners2 c = comb(10 + pick(20), pick(2) == 0);
             add_on_edges(c, static_cast<int>(c.size()), 0.0);
             return c;
         }},
        {"saw of shallow teeth",
         [&] {
             Corners2 c;
             const int teeth = 64 + pick(50);
             const double depth = std::pow(10.0, uniform(-6, 0));
             for (int i = 0; i < teeth; ++i)
                 c.push_back({static_cast<double>(i), (i % 2) * depth});
             c.push_back({teeth - 1.0, 5});
             c.push_back({0, 5});
             return c;
         }},
    };
    int faces = 0;
    int failures = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [what, make] : kinds) {
            Corners2 c = make();
            // Corners repeated, corners on edges, the other winding.
            if (pick(3) == 0) {
                for (int i = pick(8); i-- > 0;) {
                    const auto at = static_cast<std::ptrdiff_t>(pick(static_cast<int>(c.size())));
                    c.insert(c.begin() + at, c[static_cast<std::size_t>(at)]);
                }
            }
            if (pick(3) == 0)
                add_on_edges(c, 1 + pick(30), 0.5);
            if (pick(2) == 0)
                std::reverse(c.begin(), c.end());
            // Rotating the list changes the starting corner while keeping the outline.
            std::rotate(c.begin(), c.begin() + pick(static_cast<int>(c.size())), c.end());
            // Turned in its plane, scaled (tiny faces make the reader's
            // clipping project them edge-on), and put in a plane.
            const double angle = pick(2) == 0 ? 0.0 : uniform(0, tau);
            // Scales range from 10⁻⁴ to 10³. Plane 3 is tilted, with z = 0.3x − 0.2y.
            const double scale = std::pow(10.0, uniform(-4, 3));
            const int plane = pick(4);
            std::string text;
            for (const auto& p : c) {
                const double x = scale * (p[0] * std::cos(angle) - p[1] * std::sin(angle));
                const double y = scale * (p[0] * std::sin(angle) + p[1] * std::cos(angle));
                const std::array<double, 3> at = plane == 0   ? std::array{x, y, 0.0}
                                                 : plane == 1 ? std::array{y, 0.5, x}
                                                 : plane == 2 ? std::array{0.0, x, y}
                                                              : std::array{x, y, 0.3 * x - 0.2 * y};
                text += fmt::format("v {} {} {}\n", static_cast<float>(at[0]),
                                    static_cast<float>(at[1]), static_cast<float>(at[2]));
            }
            text += "f";
            for (std::size_t k = 0; k < c.size(); ++k)
                text += fmt::format(" {}", k + 1);
            text += "\n";
            const auto fast = parse_obj(text);
            const auto plain = parse_obj(text, {.plain_clipping = true});
            const std::string where = fmt::format("{} of {} corners, round {}", what, c.size(), round);
            ++faces;
            // Both clippings must agree on whether the face succeeds. When it fails, the error
            // text must be identical.
            ASSERT_EQ(fast.has_value(), plain.has_value()) << where;
            if (!fast) {
                ++failures;
                EXPECT_EQ(fast.error()->display(), plain.error()->display()) << where;
                continue;
            }
            ASSERT_EQ(fast->size(), 1u) << where;
            // The triangles must match index for index and vertex for vertex, not just cover the
            // same area.
            EXPECT_EQ(fast->front().indices, plain->front().indices) << where;
            EXPECT_EQ(fast->front().positions, plain->front().positions) << where;
        }
    }
    // Both kinds of outcome were compared.
    EXPECT_GT(failures, 0);
    // With at least one failure and fewer than half, both the success path and the failure path
    // were compared.
    EXPECT_LT(failures, faces / 2);
}

TEST(ObjSource, BadFacesAndValuesFailWithTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::vector<Case> cases = {
        {"f 1 2\n", "line 4: a face needs at least three corners, this one has 2"},
        {"o A\r\nf 1 2 3\n\nf 3\n", "line 7: a face needs at least three corners, this one has 1"},
        {"f\t\n", "line 4: a face needs at least three corners, this one has 0"},
        {"v nan 0 0\nf 1 2 3\n", "line 4: position value \"nan\" is not a finite number"},
        {"vn 0 -INF 1\nf 1//1 2//1 3//1\n", "line 4: normal value \"-INF\" is not a finite number"},
        {"vt 0.5 NaN\nf 1/1 2/1 3/1\n",
         "line 4: texture coordinate value \"NaN\" is not a finite number"},
        {"v 1e999 0 0\nf 1 2 4\n", "line 4: a position value is not a finite number"},
        {"v 0e999 0 0\nf 1 2 4\n", "line 4: a position value is not a finite number"},
    };
    for (const Case& c : cases) {
        auto models = parse_obj(head + c.text);
        ASSERT_FALSE(models) << c.text;
        EXPECT_EQ(models.error()->display(), c.message) << c.text;
    }
    // A colour after the position is not read, so it is not checked.
    EXPECT_EQ(parse_ok(head + "v 0 0 1 nan 0 0\nf 1 2 4\n").size(), 1u);

    TempDir dir;
    write_text(dir / "short.obj", head + "f 1 2\n");
    auto short_face = read_obj_file(dir / "short.obj");
    ASSERT_FALSE(short_face);
    // A file failure joins the path prefix and the line message with `": `.
    EXPECT_EQ(short_face.error()->display(),
              "load obj \"" + (dir / "short.obj").string() +
                  "\": line 4: a face needs at least three corners, this one has 2");
}

TEST(ObjSource, ModelNamesAreTrimmedAndMatchTheStatementScan) {
    // `o Empty` holds nothing and gives no model. `o Cube` is followed straight away by `g
    // Cube_Material`, so only the group's name survives. Names are trimmed and their inner
    // whitespace is collapsed. An empty `g` falls back to `unnamed_object`, and a model holding
    // only a point still counts.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "o Empty\n"
        "o Cube\ng Cube_Material\nf 1 2 3\n"
        "o  Body \t\nf 1 2 3\n"
        "g \nf 1 2 3\n"
        "g Two  Words\nl 1 2\n"
        "o Dots\np 1\n"
        "o Last\nf 1 2 3\n";
    const auto models = parse_ok(text);
    std::vector<std::string> names;
    for (const ObjModel& m : models)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Cube_Material", "Body", "unnamed_object",
                                               "Two Words", "Dots", "Last"}));
    // `obj_model_names` must list the same names, in the same order, as the models that
    // `parse_obj` returns.
    EXPECT_EQ(obj_model_names(text), names);
}

}  // namespace
}  // namespace zunt::assets
