#include "mesh_sources/obj_source.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::TempDir;
using test_support::write_text;

std::vector<ObjModel> parse_ok(std::string_view text, const ObjReadOptions& options = {}) {
    auto models = parse_obj(text, options);
    EXPECT_TRUE(models) << models.error()->display();
    return models ? std::move(*models) : std::vector<ObjModel>{};
}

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
    EXPECT_EQ(m.name, "unnamed_object");
    ASSERT_EQ(m.positions.size(), 5u);  // four corners of the quad, then 1/5/1
    EXPECT_EQ(m.positions[4], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(m.uvs[4], (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(m.normals.size(), 5u);
    ASSERT_EQ(m.indices.size(), 9u);
    // Which diagonal splits the quad is the reader's choice; the triangle's
    // other two corners are vertices of the quad.
    EXPECT_EQ(m.indices[6], 4u);
    EXPECT_LT(m.indices[7], 4u);
    EXPECT_EQ(m.positions[m.indices[7]], (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(m.positions[m.indices[8]], (std::array<float, 3>{1, 1, 0}));
    for (const std::uint32_t i : m.indices)
        EXPECT_LT(i, m.positions.size());
}

TEST(ObjSource, OptionsForMissingNormalsAndTheFlip) {
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nf 1/1 2 3\n";
    const auto plain = parse_ok(text);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].uvs[0], (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(plain[0].uvs[1], (std::array<float, 2>{0, 0}));
    EXPECT_EQ(plain[0].normals[0], (std::array<float, 3>{0, 0, 0}));

    const auto flipped = parse_ok(text, {.flip_v = true, .default_normal = {0, 1, 0}});
    ASSERT_EQ(flipped.size(), 1u);
    EXPECT_EQ(flipped[0].uvs[0], (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(flipped[0].uvs[1], (std::array<float, 2>{0, 1}));  // none, then flipped
    EXPECT_EQ(flipped[0].normals[2], (std::array<float, 3>{0, 1, 0}));
}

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
    EXPECT_EQ(models[2].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(models[2].positions[0], (std::array<float, 3>{0, 1, 0}));
}

TEST(ObjSource, PointsAndLinesAreKeptApart) {
    const auto models = parse_ok(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "f 1 2 3\np 4\nl 1 2 4\n");
    ASSERT_EQ(models.size(), 1u);
    const ObjModel& m = models[0];
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.point_indices, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(m.line_indices, (std::vector<std::uint32_t>{0, 1, 1, 3}));
}

TEST(ObjSource, IndicesPastTheListsFail) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\no Part\n";
    const std::vector<Case> cases = {
        {"f 1 2 9\n", "model \"Part\" uses position 9 but the file has 3"},
        {"f 1/1 2/2 3/1\n", "model \"Part\" uses texture coordinate 2 but the file has 1"},
        {"f 1//1 2//1 3//4\n", "model \"Part\" uses normal 4 but the file has 1"},
        {"f 1 2 -7\n", "uses position -3 but the file has 3"},  // relative, before the first
        {"f 1 2 3 9\n", "a face uses a vertex the file does not have"},
        {"f 1 2 3 4 9\n", "uses position"},
        {"p 5\n", "uses position 5"},
        {"l 1 6\n", "uses position 6"},
    };
    for (const Case& c : cases) {
        auto models = parse_obj(head + c.text);
        ASSERT_FALSE(models) << c.text;
        EXPECT_NE(models.error()->display().find(c.message), std::string::npos)
            << c.text << ": " << models.error()->display();
    }
}

TEST(ObjSource, FilesAreNamedInEveryFailure) {
    TempDir dir;
    auto missing = read_obj_file(dir / "none.obj");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error()->display().rfind("load obj \"" + (dir / "none.obj").string() + "\": ", 0),
        0u)
        << missing.error()->display();

    write_text(dir / "bad.obj", "v 0 0 0\nf 1 2 3\n");
    auto bad = read_obj_file(dir / "bad.obj");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error()->display().find("bad.obj\": model \"unnamed_object\" uses position 2"),
              std::string::npos)
        << bad.error()->display();

    // Empty text is no model, not an error; materials are never read.
    write_text(dir / "empty.obj", "mtllib missing.mtl\nv 0 0 0\n");
    auto empty = read_obj_file(dir / "empty.obj");
    ASSERT_TRUE(empty) << empty.error()->display();
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace zunt::assets
