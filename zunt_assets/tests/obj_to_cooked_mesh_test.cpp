#include "rules/obj_to_cooked_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cooked_formats.hpp"
#include "path_text.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::set_mtime;
using test_support::TempDir;
using test_support::write_text;

using Vec3 = std::array<float, 3>;

// A triangle in the xy plane with texture coordinates, as OBJ lines that
// name positions 1 to 3 (and any later ones by `offset`).
std::string triangle(int offset = 0) {
    return fmt::format("f {}/{} {}/{} {}/{}\n", offset + 1, offset + 1, offset + 2, offset + 2,
                       offset + 3, offset + 3);
}
const std::string kCorners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";

CookedMesh read_mesh(const std::filesystem::path& path) {
    auto mesh = read_cooked_mesh_file(path);
    EXPECT_TRUE(mesh) << mesh.error()->display();
    return mesh ? std::move(*mesh) : CookedMesh{};
}

TEST(ObjToCookedMesh, ExtraOutputsAreThePerObjectFiles) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"no objects", kCorners + triangle(), {}},
        {"one object", "o Body\n" + kCorners + triangle(), {}},
        {"one object twice", "o Body\no Body\n", {}},
        {"two objects",
         "o Body\r\n" + kCorners + triangle() + "o  Wheel Front \n" + triangle(),
         {"car__Body.cooked_mesh", "car__Wheel_Front.cooked_mesh"}},
        {"objects without faces", "o Body\no Wheel\nv 0 0 0\n", {}},
        {"groups without faces", "g Body\ng Wheel\n", {}},
        {"groups",
         "g Body\n" + kCorners + triangle() + "g Wheel\n" + triangle(),
         {"car__Body.cooked_mesh", "car__Wheel.cooked_mesh"}},
        {"letters of any script",
         "o Räder 2\n" + kCorners + triangle() + "o 車\n" + triangle(),
         {"car__Räder_2.cooked_mesh", "car__車.cooked_mesh"}},
        {"not UTF-8", "o A\no \xFF\n", {}},
    };
    TempDir dir;
    const ObjToCookedMesh rule;
    for (const Case& c : cases) {
        write_text(dir / "car.obj", c.text);
        std::vector<std::filesystem::path> want;
        for (const std::string& file : c.files)
            want.push_back(dir / file);
        EXPECT_EQ(rule.extra_outputs(dir / "car.obj"), want) << c.what;
    }
    EXPECT_TRUE(rule.extra_outputs(dir / "missing.obj").empty());
    EXPECT_EQ(rule.output_for("m/car.obj"), std::filesystem::path("m/car.cooked_mesh"));
}

TEST(ObjToCookedMesh, GroupNamesKeepLettersAndDigitsOnly) {
    EXPECT_EQ(sanitize_group_name("Wheel Front"), "Wheel_Front");
    EXPECT_EQ(sanitize_group_name("a-b.c/d"), "a_b_c_d");
    EXPECT_EQ(sanitize_group_name("Ølfa٣"), "Ølfa٣");  // Arabic-Indic three is a digit
    EXPECT_EQ(sanitize_group_name("x\xFF\xFEy"), "x__y");
}

TEST(ObjToCookedMesh, ObjectsBecomeFilesAndTheMainOutputHoldsTheFirst) {
    TempDir dir;
    // Body is named twice: both parts form one group, the second part's
    // indices shifted past the first part's vertices.
    write_text(dir / "car.obj", kCorners + "v 0 0 1\n" + "o Body\n" + triangle() +
                                    "o Wheel Front\nf 1 2 4\n" + "o Body\nf 4/1 3/2 2/3\n");
    const ObjToCookedMesh rule;
    const std::string said = test_support::stderr_of(
        [&] { ASSERT_TRUE(rule.build(dir / "car.obj", dir / "car.cooked_mesh")); });
    // The cook says that the main file holds one object of two.
    EXPECT_EQ(said, "obj_to_cooked_mesh: " + quote_path(dir / "car.obj") +
                        " holds 2 objects; \"car.cooked_mesh\" holds only the first, \"Body\"; "
                        "every object has a file of its own: \"car__Body.cooked_mesh\", "
                        "\"car__Wheel_Front.cooked_mesh\"\n");
    // One object says nothing.
    write_text(dir / "one.obj", "o Body\n" + kCorners + triangle());
    EXPECT_EQ(test_support::stderr_of(
                  [&] { ASSERT_TRUE(rule.build(dir / "one.obj", dir / "one.cooked_mesh")); }),
              "");

    const CookedMesh main = read_mesh(dir / "car.cooked_mesh");
    const CookedMesh body = read_mesh(dir / "car__Body.cooked_mesh");
    EXPECT_EQ(encode_cooked_mesh(main), encode_cooked_mesh(body));
    ASSERT_EQ(body.vertices.size(), 6u);
    EXPECT_EQ(body.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(body.vertices[3].position, (Vec3{0, 0, 1}));
    const CookedMesh wheel = read_mesh(dir / "car__Wheel_Front.cooked_mesh");
    EXPECT_EQ(wheel.vertices.size(), 3u);
    EXPECT_EQ(wheel.vertices[2].position, (Vec3{0, 0, 1}));
}

TEST(ObjToCookedMesh, VerticesTextureCoordinatesAndTangents) {
    TempDir dir;
    // Triangle 1 spans the texture; triangle 2 has three equal texture
    // coordinates and contributes no tangent; the second file has none at all.
    write_text(dir / "a.obj", kCorners + "vt 0.25 0.75\nvn 0 0 1\nv 5 5 5\n" +
                                  "f 1/1/1 2/2/1 3/3/1\nf 4/4 2/4 1/4\n");
    write_text(dir / "b.obj", kCorners + "f 1 2 3\n");
    const ObjToCookedMesh rule;
    ASSERT_TRUE(rule.build(dir / "a.obj", dir / "a.cooked_mesh"));
    ASSERT_TRUE(rule.build(dir / "b.obj", dir / "b.cooked_mesh"));

    const CookedMesh a = read_mesh(dir / "a.cooked_mesh");
    ASSERT_EQ(a.vertices.size(), 6u);
    // v is flipped: (0, 1) is stored as (0, 0), (0.25, 0.75) as (0.25, 0.25).
    EXPECT_EQ(a.vertices[2].tex_coord, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(a.vertices[3].tex_coord, (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(a.vertices[0].normal, (Vec3{0, 0, 1}));
    // No normal in the file: the triangle's own, (p2 - p4) x (p1 - p4) =
    // (-4, -5, -5) x (-5, -5, -5) = (0, 5, -5), made unit length.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(a.vertices[3].normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(a.vertices[3].normal[1], h, 1e-6f);
    EXPECT_NEAR(a.vertices[3].normal[2], -h, 1e-6f);
    // u runs along x; v (now downward) against y.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.vertices[k].tangent, (Vec3{1, 0, 0})) << k;
        EXPECT_EQ(a.vertices[k].bitangent, (Vec3{0, -1, 0})) << k;
    }
    EXPECT_EQ(a.vertices[3].tangent, (Vec3{0, 0, 0}));
    EXPECT_EQ(a.vertices[5].bitangent, (Vec3{0, 0, 0}));

    const CookedMesh b = read_mesh(dir / "b.cooked_mesh");
    ASSERT_EQ(b.vertices.size(), 3u);
    for (const CookedVertex& v : b.vertices) {
        EXPECT_EQ(v.tex_coord, (std::array<float, 2>{0, 1}));
        EXPECT_EQ(v.tangent, (Vec3{0, 0, 0}));
        EXPECT_EQ(v.bitangent, (Vec3{0, 0, 0}));
    }
}

// The cooked vertex at `p` (the first one there).
const CookedVertex* vertex_at(const CookedMesh& mesh, const Vec3& p) {
    for (const CookedVertex& v : mesh.vertices) {
        if (v.position == p)
            return &v;
    }
    return nullptr;
}

void expect_direction(const Vec3& got, const Vec3& want, const std::string& what) {
    const float length = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c] / length, 1e-6f) << what << " component " << c;
}

TEST(ObjToCookedMesh, NormalsMissingFromTheFileAreComputedFromTheTriangles) {
    // A unit cube of eight shared corners, each face two triangles turned
    // outward. A corner's normal is the sum of its triangles' normals times
    // their areas (all 1/2): the corner at the origin lies on the diagonal of
    // its three faces, (1, 0, 0) on that of +x only.
    const std::string cube =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
        "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
        "f 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n";
    // Two triangles folded along x = 0 at a right angle: sharing their edge's
    // corners they are smooth across it, with their own texture coordinates
    // there they stay flat; a normal the file gives is kept.
    const std::string roof = "v 0 0 0\nv 0 1 0\nv -1 0 1\nv 1 0 1\nvt 0 0\nvt 1 1\n";
    TempDir dir;
    write_text(dir / "cube.obj", cube);
    write_text(dir / "smooth.obj", roof + "f 1 2 3\nf 2 1 4\n");
    write_text(dir / "flat.obj", roof + "f 1/1 2/1 3/1\nf 2/2 1/2 4/2\n");
    write_text(dir / "given.obj", roof + "vn 0 0 1\nf 1//1 2//1 3\nf 2 1 4\n");
    const ObjToCookedMesh rule;
    for (const char* name : {"cube", "smooth", "flat", "given"}) {
        ASSERT_TRUE(rule.build(dir / fmt::format("{}.obj", name),
                               dir / fmt::format("{}.cooked_mesh", name)))
            << name;
    }

    const CookedMesh c = read_mesh(dir / "cube.cooked_mesh");
    ASSERT_EQ(c.vertices.size(), 8u);
    expect_direction(vertex_at(c, {0, 0, 0})->normal, {-1, -1, -1}, "cube origin");
    expect_direction(vertex_at(c, {1, 1, 1})->normal, {1, 1, 1}, "cube far corner");
    expect_direction(vertex_at(c, {1, 0, 0})->normal, {2, -1, -1}, "cube (1, 0, 0)");
    expect_direction(vertex_at(c, {0, 1, 1})->normal, {-2, 1, 1}, "cube (0, 1, 1)");

    // Triangle (1, 2, 3) faces (1, 0, 1), triangle (2, 1, 4) faces (-1, 0, 1),
    // both of area sqrt(2) / 2.
    const CookedMesh s = read_mesh(dir / "smooth.cooked_mesh");
    ASSERT_EQ(s.vertices.size(), 4u);
    expect_direction(vertex_at(s, {0, 0, 0})->normal, {0, 0, 1}, "smooth fold");
    expect_direction(vertex_at(s, {-1, 0, 1})->normal, {1, 0, 1}, "smooth left");
    const CookedMesh f = read_mesh(dir / "flat.cooked_mesh");
    ASSERT_EQ(f.vertices.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        expect_direction(f.vertices[k].normal, {1, 0, 1}, fmt::format("flat {}", k));
        expect_direction(f.vertices[k + 3].normal, {-1, 0, 1}, fmt::format("flat {}", k + 3));
    }
    const CookedMesh g = read_mesh(dir / "given.cooked_mesh");
    ASSERT_EQ(g.vertices.size(), 6u);
    EXPECT_EQ(g.vertices[0].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(g.vertices[1].normal, (Vec3{0, 0, 1}));
    expect_direction(g.vertices[2].normal, {1, 0, 1}, "given, third corner");
    expect_direction(g.vertices[3].normal, {-1, 0, 1}, "given, second triangle");
}

TEST(ObjToCookedMesh, FilesThatCannotBeCookedFailAndWriteNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // after the quoted path
    };
    const std::vector<Case> cases = {
        {"no meshes", "v 0 0 0\n", ": OBJ file contains no meshes"},
        {"names that become one file",
         "o Wheel Front\n" + kCorners + triangle() + "o Wheel_Front\n" + triangle(),
         ": objects \"Wheel Front\" and \"Wheel_Front\" would both be written to"},
        {"points", "o Dots\n" + kCorners + triangle() + "p 1 2\n",
         ": object \"Dots\" holds point or line elements"},
        {"lines", kCorners + "l 1 2 3\n",
         ": object \"unnamed_object\" holds point or line elements"},
        {"face past the positions", "o Body\n" + kCorners + "f 1 2 7\n",
         ": model \"Body\" uses position 7 but the file has 3"},
    };
    TempDir dir;
    const ObjToCookedMesh rule;
    for (const Case& c : cases) {
        write_text(dir / "m.obj", c.text);
        auto built = rule.build(dir / "m.obj", dir / "m.cooked_mesh");
        ASSERT_FALSE(built) << c.what;
        const std::string text = built.error()->display();
        EXPECT_NE(text.find((dir / "m.obj").string() + "\"" + c.message), std::string::npos)
            << c.what << ": " << text;
        EXPECT_FALSE(std::filesystem::exists(dir / "m.cooked_mesh")) << c.what;
    }
}

TEST(ObjToCookedMesh, InThePipeline) {
    TempDir dir;
    // A group file that cannot be written fails the build after the main
    // output was written: the pipeline takes that output away again.
    write_text(dir / "car.obj", "o Body\n" + kCorners + triangle() + "o Wheel\n" + triangle());
    std::filesystem::create_directories(dir / "car__Wheel.cooked_mesh");
    auto failed = Pipeline(dir.path()).run();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error()->display().find("rule obj_to_cooked_mesh failed: "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "car.cooked_mesh"));
    std::filesystem::remove(dir / "car__Wheel.cooked_mesh");

    // An OBJ and a GLB of one stem share the mesh: on a first run the OBJ
    // rule builds it and the GLB rule finds it up to date.
    write_text(dir / "car.glb", "not read");
    set_mtime(dir / "car.glb", 1000);
    auto stats = Pipeline(dir.path()).run();
    ASSERT_TRUE(stats) << stats.error()->display();
    EXPECT_EQ(stats->cooked, (std::vector<std::filesystem::path>{dir / "car.cooked_mesh"}));
    EXPECT_EQ(stats->skipped, (std::vector<std::filesystem::path>{dir / "car.cooked_mesh"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "car__Wheel.cooked_mesh"));
}

TEST(ObjToCookedMesh, ASecondCookFindsTheFileUpToDate) {
    // Whatever the layout, the extra outputs are the files the build writes.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"objects named again by groups",
         kCorners + "o Cube\ng Cube_Material\n" + triangle() + "o Sphere\ng Sphere_Material\n" +
             triangle(),
         {"m__Cube_Material.cooked_mesh", "m__Sphere_Material.cooked_mesh"}},
        {"blanks after a name",
         kCorners + "o Body  \n" + triangle() + "o Wheel\t\n" + triangle() + "o Body\n" +
             triangle(),
         {"m__Body.cooked_mesh", "m__Wheel.cooked_mesh"}},
        {"an object without faces",
         kCorners + "o Body\n" + triangle() + "o Empty\no Wheel\n" + triangle(),
         {"m__Body.cooked_mesh", "m__Wheel.cooked_mesh"}},
        {"faces before the first object",
         kCorners + triangle() + "o Body\n" + triangle(),
         {"m__unnamed_object.cooked_mesh", "m__Body.cooked_mesh"}},
    };
    const ObjToCookedMesh rule;
    for (const Case& c : cases) {
        TempDir dir;
        write_text(dir / "m.obj", c.text);
        set_mtime(dir / "m.obj", 1000);
        std::vector<std::filesystem::path> want;
        for (const std::string& file : c.files)
            want.push_back(dir / file);
        EXPECT_EQ(rule.extra_outputs(dir / "m.obj"), want) << c.what;

        auto first = Pipeline(dir.path()).run();
        ASSERT_TRUE(first) << c.what << ": " << first.error()->display();
        EXPECT_EQ(first->cooked.size(), 1u) << c.what;
        std::vector<std::filesystem::path> written;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("m__"))
                written.push_back(entry.path());
        }
        std::sort(written.begin(), written.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written, want) << c.what;

        auto second = Pipeline(dir.path()).run();
        ASSERT_TRUE(second) << c.what << ": " << second.error()->display();
        EXPECT_TRUE(second->cooked.empty()) << c.what;
        EXPECT_EQ(second->skipped, (std::vector<std::filesystem::path>{dir / "m.cooked_mesh"}))
            << c.what;
    }
}

TEST(ObjToCookedMesh, ShortFacesFailNamingTheFileAndLine) {
    TempDir dir;
    write_text(dir / "m.obj", kCorners + "o Body\nf 1 2\n");
    const ObjToCookedMesh rule;
    auto built = rule.build(dir / "m.obj", dir / "m.cooked_mesh");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->display(),
              "load obj \"" + (dir / "m.obj").string() +
                  "\": line 8: a face needs at least three corners, this one has 2");
    EXPECT_FALSE(std::filesystem::exists(dir / "m.cooked_mesh"));
}

}  // namespace
}  // namespace zunt::assets
