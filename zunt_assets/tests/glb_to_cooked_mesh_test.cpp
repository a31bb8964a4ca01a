#include "rules/glb_to_cooked_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "cooked_formats.hpp"
#include "glb_writer.hpp"
#include "pipeline.hpp"
#include "rules/png_to_cooked_tex.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::encode_png;
using test_support::GlbWriter;
using test_support::PngSpec;
using test_support::TempDir;
using test_support::triangle_primitive;
using test_support::write_bytes;
using json = nlohmann::json;
using Vec3 = std::array<float, 3>;

void expect_vec3(const Vec3& got, const Vec3& want, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " component " << i;
}

// Writes the GLB and builds it; the mesh, or nothing when the build failed.
struct Built {
    Status status;
    CookedMesh mesh;
};
Built build(const TempDir& dir, const GlbWriter& w, const std::string& stem = "m") {
    write_bytes(dir / (stem + ".glb"), w.glb());
    const GlbToCookedMesh rule;
    Built built{rule.build(dir / (stem + ".glb"), dir / (stem + ".cooked_mesh")), {}};
    if (built.status) {
        auto mesh = read_cooked_mesh_file(dir / (stem + ".cooked_mesh"));
        EXPECT_TRUE(mesh) << mesh.error()->display();
        if (mesh)
            built.mesh = std::move(*mesh);
    }
    return built;
}

Vec3 face_normal(const CookedMesh& mesh, std::size_t triangle) {
    const Vec3& a = mesh.vertices[mesh.indices[3 * triangle]].position;
    const Vec3& b = mesh.vertices[mesh.indices[3 * triangle + 1]].position;
    const Vec3& c = mesh.vertices[mesh.indices[3 * triangle + 2]].position;
    const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec3 e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
            e1[0] * e2[1] - e1[1] * e2[0]};
}

TEST(GlbToCookedMesh, FlattensTheSceneIntoWorldSpace) {
    TempDir dir;
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    const float s = std::sqrt(0.5f);
    // Visited last root first: the skinned node, then the rotated one.
    const int rotated = w.node({{"mesh", 0}, {"rotation", {0, s, 0, s}}});
    const int skinned = w.node({{"mesh", 0}, {"skin", 0}, {"translation", {9, 9, 9}}});
    w.append("skins", {{"joints", {rotated}}});
    w.scene({rotated, skinned});
    const Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    const CookedMesh& mesh = built.mesh;
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // The skinned copy stays in its bind space.
    expect_vec3(mesh.vertices[1].position, {1, 0, 0}, "skinned");
    // 90 degrees about y: x goes to -z, the +z normal to +x; uv unchanged.
    expect_vec3(mesh.vertices[4].position, {0, 0, -1}, "rotated position");
    expect_vec3(mesh.vertices[4].normal, {1, 0, 0}, "rotated normal");
    EXPECT_EQ(mesh.vertices[4].tex_coord, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(mesh.vertices[5].tex_coord, (std::array<float, 2>{0, 1}));  // not flipped
}

TEST(GlbToCookedMesh, NormalsStayPerpendicularUnderNonUniformScale) {
    TempDir dir;
    GlbWriter w;
    // A slope x + y = 1 with its normal (1, 1, 0) / sqrt 2, stretched 2 x along x:
    // the stretched slope is x / 2 + y = 1, whose normal leans to (0.5, 1, 0).
    const float n = std::sqrt(0.5f);
    const int positions = w.floats<3>({{1, 0, 0}, {0, 1, 0}, {1, 0, 1}});
    const int normals = w.floats<3>({{n, n, 0}, {n, n, 0}, {n, n, 0}});
    const int uvs = w.floats<2>({{0, 0}, {1, 0}, {0, 1}});
    w.mesh(json::array(
        {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
          {"indices", w.indices_u16({0, 1, 2})}}}));
    w.scene({w.node({{"mesh", 0}, {"scale", {2, 1, 1}}})});
    const Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    const float len = std::sqrt(1.25f);
    expect_vec3(built.mesh.vertices[0].normal, {0.5f / len, 1 / len, 0}, "normal");
    // The tangent is transformed by the matrix itself.
    expect_vec3(built.mesh.vertices[0].position, {2, 0, 0}, "position");
}

TEST(GlbToCookedMesh, TangentFrames) {
    TempDir dir;
    GlbWriter w;
    // Triangle 0-1-2 has u along +y and v along -x; vertex 3 is only in a
    // triangle whose texture coordinates are all equal.
    const int positions = w.floats<3>({{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {5, 5, 0}});
    const int normals = w.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const int uvs = w.floats<2>({{0, 0}, {1, 0}, {0, 1}, {0, 0}});
    const int indices = w.indices_u16({0, 1, 2, 3, 0, 3});
    json derived = {
        {"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
        {"indices", indices}};
    // The same triangle with tangents of its own, w = -1.
    json given = derived;
    given["attributes"]["TANGENT"] =
        w.floats<4>({{0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}});
    w.mesh(json::array({derived, given}));
    w.scene({w.node({{"mesh", 0}})});
    const Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    const auto& v = built.mesh.vertices;
    ASSERT_EQ(v.size(), 8u);
    // The mean of the contributions alone, with no pull toward (1, 0, 0).
    expect_vec3(v[1].tangent, {0, 1, 0}, "derived tangent");
    expect_vec3(v[1].bitangent, {-1, 0, 0}, "derived bitangent");
    expect_vec3(v[0].tangent, {0, 1, 0}, "derived tangent of a shared corner");
    // No contribution: the default frame, (1, 0, 0) and n x t.
    expect_vec3(v[3].tangent, {1, 0, 0}, "default tangent");
    expect_vec3(v[3].bitangent, {0, 1, 0}, "default bitangent");
    // Given tangents are kept; the bitangent is w (n x t).
    expect_vec3(v[5].tangent, {0, 1, 0}, "given tangent");
    expect_vec3(v[5].bitangent, {1, 0, 0}, "given bitangent");
    EXPECT_EQ(built.mesh.indices[6], 4u);  // second primitive's indices shifted
}

TEST(GlbToCookedMesh, PrimitivesThatCannotBeCookedFail) {
    struct Case {
        const char* what;
        std::function<void(GlbWriter&, json&)> change;
        std::string message;  // after the quoted path
    };
    const std::vector<Case> cases = {
        {"points", [](GlbWriter&, json& p) { p["mode"] = 0; },
         ": mesh 0 primitive 0: mode 0 (points) draws no triangles"},
        {"lines", [](GlbWriter&, json& p) { p["mode"] = 1; },
         ": mesh 0 primitive 0: mode 1 (lines)"},
        {"index past the vertices",
         [](GlbWriter& w, json&) {
             w.bin[w.doc["bufferViews"][3]["byteOffset"].get<std::size_t>()] = 7;
         },
         ": mesh 0 primitive 0: index 7 is not below the vertex count 3"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        GlbWriter w;
        json primitive = triangle_primitive(w);
        c.change(w, primitive);
        w.mesh(json::array({primitive}));
        w.scene({w.node({{"mesh", 0}})});
        const Built built = build(dir, w);
        ASSERT_FALSE(built.status) << c.what;
        const std::string text = built.status.error()->display();
        EXPECT_NE(text.find((dir / "m.glb").string() + "\"" + c.message), std::string::npos)
            << c.what << ": " << text;
    }

    // Strips are unrolled into triangles.
    GlbWriter w;
    json strip = triangle_primitive(w);
    strip["mode"] = 5;
    w.mesh(json::array({strip}));
    w.scene({w.node({{"mesh", 0}})});
    const Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    EXPECT_EQ(built.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));

    // A file that needs an extension is refused before anything is read.
    GlbWriter draco;
    draco.mesh(json::array({triangle_primitive(draco)}));
    draco.scene({draco.node({{"mesh", 0}})});
    draco.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    const Built refused = build(dir, draco);
    ASSERT_FALSE(refused.status);
    EXPECT_EQ(refused.status.error()->display(),
              "parse GLB \"" + (dir / "m.glb").string() +
                  "\": the file requires the glTF extension \"KHR_draco_mesh_compression\", "
                  "which is not read here");

    // Meshes that no scene node draws are no meshes.
    GlbWriter undrawn;
    undrawn.mesh(json::array({triangle_primitive(undrawn)}));
    undrawn.scene({undrawn.node({{"name", "empty"}})});
    const Built none = build(dir, undrawn);
    ASSERT_FALSE(none.status);
    EXPECT_EQ(none.status.error()->display(),
              "\"" + (dir / "m.glb").string() + "\": no meshes in GLB");
}

TEST(GlbToCookedMesh, PrimitivesWithoutNormalsIndicesOrTextureCoordinates) {
    TempDir dir;
    GlbWriter w;
    // Two triangles sharing the edge (0, 0, 0)-(0, 1, 0), folded at a right
    // angle: (0,0,0) (0,1,0) (-1,0,1) faces (1, 0, 1) / sqrt 2, (0,1,0)
    // (0,0,0) (1,0,1) faces (-1, 0, 1) / sqrt 2. Shared corners are split:
    // every corner takes its own triangle's normal.
    const int shared = w.floats<3>({{0, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {1, 0, 1}});
    const int uvs = w.floats<2>({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    json indexed = {{"attributes", {{"POSITION", shared}, {"TEXCOORD_0", uvs}}},
                    {"indices", w.indices_u16({0, 1, 2, 1, 0, 3})}};
    // The same without indices or texture coordinates: the vertices in order.
    const int corners =
        w.floats<3>({{0, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {0, 1, 0}, {0, 0, 0}, {1, 0, 1}});
    json plain = {{"attributes", {{"POSITION", corners}}}};
    w.mesh(json::array({indexed, plain}));
    // Mirrored: the normals still face the triangles' fronts.
    w.scene({w.node({{"mesh", 0}, {"translation", {0, 0, 5}}, {"scale", {-1, 1, 1}}})});
    const Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    const CookedMesh& mesh = built.mesh;
    ASSERT_EQ(mesh.vertices.size(), 12u);
    // Each triangle's corners are turned over by the mirror.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4, 6, 8, 7, 9, 11, 10}));
    const float h = std::sqrt(0.5f);
    for (std::size_t k = 0; k < 12; ++k) {
        const std::string what = fmt::format("vertex {}", k);
        // x mirrored: (1, 0, 1) becomes (-1, 0, 1) and the other way round.
        expect_vec3(mesh.vertices[k].normal, (k / 3) % 2 == 0 ? Vec3{-h, 0, h} : Vec3{h, 0, h},
                    what);
        const Vec3 front = face_normal(mesh, k / 3);
        const Vec3& n = mesh.vertices[k].normal;
        EXPECT_GT(front[0] * n[0] + front[1] * n[1] + front[2] * n[2], 0.0f) << what;
    }
    expect_vec3(mesh.vertices[5].position, {-1, 0, 6}, "mirrored, moved corner");
    // Texture coordinates follow their corners; without any they are (0, 0)
    // and the frame is the default one: the transformed (1, 0, 0) and n x t.
    EXPECT_EQ(mesh.vertices[5].tex_coord, (std::array<float, 2>{1, 1}));
    for (std::size_t k = 6; k < 12; ++k) {
        const std::string what = fmt::format("vertex {}", k);
        EXPECT_EQ(mesh.vertices[k].tex_coord, (std::array<float, 2>{0, 0})) << what;
        expect_vec3(mesh.vertices[k].tangent, {-1, 0, 0}, what);
        const Vec3& n = mesh.vertices[k].normal;
        expect_vec3(mesh.vertices[k].bitangent, {0, -n[2], n[1]}, what);  // n x (-1, 0, 0)
    }
}

TEST(GlbToCookedMesh, SparseAccessorsReplaceTheirElements) {
    TempDir dir;
    GlbWriter w;
    // Positions of a triangle stored as (0, 0, 0) three times, two of them
    // replaced; one accessor with no buffer view at all (zeros, one element
    // replaced) moves the texture coordinates; the indices 0, 0, 0 with the
    // last two replaced by 1, 2 (as bytes).
    const int base = w.floats<3>({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    const auto bytes = [](const auto& values) {
        std::vector<std::uint8_t> out(sizeof values);
        std::memcpy(out.data(), &values, sizeof values);
        return out;
    };
    const std::uint16_t replaced[2] = {1, 2};
    const float moved[2][3] = {{1, 0, 0}, {0, 1, 0}};
    w.doc["accessors"][base]["sparse"] = {
        {"count", 2},
        {"indices", {{"bufferView", w.view(bytes(replaced))}, {"componentType", 5123}}},
        {"values", {{"bufferView", w.view(bytes(moved))}}}};
    const std::uint8_t uv_index[1] = {2};
    const float uv_value[2] = {0.5f, 0.25f};
    const int uvs =
        w.append("accessors",
                 {{"componentType", 5126},
                  {"count", 3},
                  {"type", "VEC2"},
                  {"sparse",
                   {{"count", 1},
                    {"indices", {{"bufferView", w.view(bytes(uv_index))}, {"componentType", 5121}}},
                    {"values", {{"bufferView", w.view(bytes(uv_value))}}}}}});
    const int indices = w.indices_u16({0, 0, 0});
    const std::uint8_t index_at[2] = {1, 2};
    const std::uint16_t index_value[2] = {1, 2};
    w.doc["accessors"][indices]["sparse"] = {
        {"count", 2},
        {"indices", {{"bufferView", w.view(bytes(index_at))}, {"componentType", 5121}}},
        {"values", {{"bufferView", w.view(bytes(index_value))}}}};
    const int normals = w.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    w.mesh(json::array(
        {{{"attributes", {{"POSITION", base}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
          {"indices", indices}}}));
    w.scene({w.node({{"mesh", 0}})});
    Built built = build(dir, w);
    ASSERT_TRUE(built.status) << built.status.error()->display();
    ASSERT_EQ(built.mesh.vertices.size(), 3u);
    EXPECT_EQ(built.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    expect_vec3(built.mesh.vertices[0].position, {0, 0, 0}, "kept");
    expect_vec3(built.mesh.vertices[1].position, {1, 0, 0}, "replaced");
    expect_vec3(built.mesh.vertices[2].position, {0, 1, 0}, "replaced");
    EXPECT_EQ(built.mesh.vertices[1].tex_coord, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(built.mesh.vertices[2].tex_coord, (std::array<float, 2>{0.5f, 0.25f}));

    // A replaced element past the accessor's end is refused.
    const int view = w.doc["accessors"][base]["sparse"]["indices"]["bufferView"];
    w.bin[w.doc["bufferViews"][view]["byteOffset"].get<std::size_t>()] = 3;
    built = build(dir, w);
    ASSERT_FALSE(built.status);
    EXPECT_NE(built.status.error()->display().find(
                  ": mesh 0 primitive 0: POSITION accessor 0's sparse indices name element 3, "
                  "past the 3 elements"),
              std::string::npos)
        << built.status.error()->display();
}

TEST(GlbToCookedMesh, MirroredNodesKeepTheirFrontFaces) {
    struct Case {
        const char* what;
        json node;
        std::vector<std::uint32_t> indices;
    };
    const std::vector<Case> cases = {
        {"plain", {{"mesh", 0}}, {0, 1, 2}},
        {"mirrored in x", {{"mesh", 0}, {"scale", {-1, 1, 1}}}, {0, 2, 1}},
        {"mirrored in x and y (a half turn)", {{"mesh", 0}, {"scale", {-1, -1, 1}}}, {0, 1, 2}},
        {"mirrored by a matrix",
         {{"mesh", 0}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 3, 0, 0, 1}}},
         {0, 2, 1}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        GlbWriter w;
        w.mesh(json::array({triangle_primitive(w)}));
        w.scene({w.node(c.node)});
        const Built built = build(dir, w);
        ASSERT_TRUE(built.status) << c.what << ": " << built.status.error()->display();
        EXPECT_EQ(built.mesh.indices, c.indices) << c.what;
        // The triangle's front faces the way its vertices' normals point.
        const Vec3 front = face_normal(built.mesh, 0);
        const Vec3& normal = built.mesh.vertices[0].normal;
        EXPECT_GT(front[0] * normal[0] + front[1] * normal[1] + front[2] * normal[2], 0.0f)
            << c.what;
    }
}

TEST(GlbToCookedMesh, PositionsThatAreNoNumbersFail) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> positions;
        json node;
        std::string message;  // after the quoted path
    };
    const std::vector<Case> cases = {
        {"NaN",
         {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}},
         {{"mesh", 0}},
         ": mesh 0 primitive 0: POSITION accessor 0 element 1 is not finite (nan, 0, 0)"},
        {"infinity",
         {{0, 0, 0}, {1, 0, 0}, {0, 0, -inf}},
         {{"mesh", 0}},
         ": mesh 0 primitive 0: POSITION accessor 0 element 2 is not finite (0, 0, -inf)"},
        {"a transform past the floats",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{"mesh", 0}, {"scale", {1e38, 1e38, 1}}, {"translation", {3e38, 0, 0}}},
         ": mesh 0 primitive 0: vertex 1 is not finite after its node's transform"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        GlbWriter w;
        const int positions = w.floats<3>(c.positions);
        const int normals = w.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
        const int uvs = w.floats<2>({{0, 0}, {1, 0}, {0, 1}});
        w.mesh(json::array(
            {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
              {"indices", w.indices_u16({0, 1, 2})}}}));
        w.scene({w.node(c.node)});
        const Built built = build(dir, w);
        ASSERT_FALSE(built.status) << c.what;
        EXPECT_EQ(built.status.error()->display(),
                  "\"" + (dir / "m.glb").string() + "\"" + c.message)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "m.cooked_mesh")) << c.what;
    }
}

TEST(GlbToCookedMesh, MaterialTexturesAndTheirFormats) {
    struct Case {
        PngSpec png;
        std::vector<std::uint8_t> rgba;
    };
    const std::vector<Case> cases = {
        {{.width = 1, .height = 1, .color_type = SPNG_COLOR_TYPE_GRAYSCALE, .data = {90}},
         {90, 90, 90, 255}},
        {{.width = 1, .height = 1, .color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, .data = {90, 7}},
         {90, 90, 90, 7}},
        {{.width = 1, .height = 1, .color_type = SPNG_COLOR_TYPE_TRUECOLOR, .data = {1, 2, 3}},
         {1, 2, 3, 255}},
        {{.width = 1,
          .height = 1,
          .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
          .data = {1, 2, 3, 4}},
         {1, 2, 3, 4}},
    };
    TempDir dir;
    const GlbToCookedMesh rule;
    for (const Case& c : cases) {
        GlbWriter w;
        w.mesh(json::array({triangle_primitive(w)}));
        w.scene({w.node({{"mesh", 0}})});
        const int first = w.png_texture(encode_png(c.png));
        const int second = w.png_texture(encode_png(cases[2].png));
        w.doc["materials"] = {
            {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", first}}}}},
             {"normalTexture", {{"index", second}}}},
            {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", second}}}}}}};
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        const Built built = build(dir, w, "car");
        ASSERT_TRUE(built.status) << built.status.error()->display();
        auto albedo = read_cooked_texture_file(dir / "car_albedo.cooked_tex");
        ASSERT_TRUE(albedo) << albedo.error()->display();
        EXPECT_EQ(albedo->format, 1u);
        EXPECT_EQ(albedo->rgba8, c.rgba);
        EXPECT_TRUE(std::filesystem::exists(dir / "car_normal.cooked_tex"));
        EXPECT_TRUE(std::filesystem::exists(dir / "car_mat1_albedo.cooked_tex"));
        // Only the first material's files that exist count.
        EXPECT_EQ(rule.extra_outputs(dir / "car.glb"),
                  (std::vector<std::filesystem::path>{dir / "car_albedo.cooked_tex",
                                                      dir / "car_normal.cooked_tex"}));
    }
}

TEST(GlbToCookedMesh, AnEmbeddedPngIsReadAsThePngRuleReadsIt) {
    // A damaged checksum in the image's header: the PNG rule refuses the
    // image, and so does the GLB rule, in the same words.
    std::vector<std::uint8_t> png = encode_png({.width = 1, .height = 1, .data = {90}});
    png[29] ^= 0xFF;  // the header chunk's CRC: signature 8, length 4, type 4, data 13
    auto refused = cook_png(png);
    ASSERT_FALSE(refused);
    TempDir dir;
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    const int texture = w.png_texture(png);
    w.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}}};
    const Built built = build(dir, w);
    ASSERT_FALSE(built.status);
    EXPECT_EQ(built.status.error()->display(), "parse GLB \"" + (dir / "m.glb").string() +
                                                   "\": image 0: " + refused.error()->display());
}

#ifndef ZUNT_SANITIZED
TEST(GlbToCookedMeshDeathTest, AGreyImageIsHeldOnceOnItsWayToTheCookedTexture) {
    // 1024 x 1024 grey: 1 MiB of samples, 4 MiB as a cooked texture. The
    // cook needs the texture, the grey samples and its working buffers
    // (some 1.2 to 1.8 times the texture, by the allocator's luck), not a
    // decoded copy, an RGBA copy and a file's copy besides (over 3 times).
    // Measured in a child whose peak starts at what it has now.
    const std::uint32_t side = 1024;
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    const int texture = w.png_texture(encode_png(
        {.width = side, .height = side, .data = std::vector<std::uint8_t>(side * side, 77)}));
    w.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}}};
    TempDir dir;
    write_bytes(dir / "m.glb", w.glb());
    w = GlbWriter{};
    const std::size_t cooked = std::size_t{side} * side * 4;
    EXPECT_EXIT(
        {
            const std::size_t before = test_support::peak_resident_bytes();
            const Status built = GlbToCookedMesh().build(dir / "m.glb", dir / "m.cooked_mesh");
            const std::size_t grown = test_support::peak_resident_bytes() - before;
            if (!built || std::filesystem::file_size(dir / "m_albedo.cooked_tex") != 16 + cooked)
                std::_Exit(2);
            std::fprintf(stderr, "peak grew by %zu bytes\n", grown);
            std::_Exit(grown < cooked * 5 / 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "peak grew by");
}
#endif

TEST(GlbToCookedMesh, SixteenBitImageFailsAfterTheMeshAndThePipelineTakesTheMeshAway) {
    TempDir dir;
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    const int texture = w.png_texture(encode_png({.width = 1,
                                                  .height = 1,
                                                  .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                                                  .bit_depth = 16,
                                                  .data = {1, 2, 3, 4, 5, 6, 7, 8}}));
    w.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}}};
    const Built built = build(dir, w);
    ASSERT_FALSE(built.status);
    EXPECT_EQ(built.status.error()->display(),
              "\"" + (dir / "m.glb").string() +
                  "\": base color texture: unsupported GLB image format: R16G16B16A16");
    EXPECT_TRUE(std::filesystem::exists(dir / "m.cooked_mesh"));  // written before the texture

    // In a cook, the failed build leaves no mesh that the next cook would take
    // as up to date.
    std::filesystem::remove(dir / "m.cooked_mesh");
    auto cooked = Pipeline(dir.path()).run();
    ASSERT_FALSE(cooked);
    EXPECT_NE(cooked.error()->display().find("rule glb_to_cooked_mesh failed: "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "m.cooked_mesh"));
}

}  // namespace
}  // namespace zunt::assets
