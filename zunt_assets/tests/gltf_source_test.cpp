/*
 * Tests for reading glTF and GLB documents into meshes, scene instances, materials and images, and
 * for the exact messages when a document is broken. Most tests build a document in memory with
 * GlbWriter, sometimes break one field or byte of it, and parse it through the local parse helper,
 * which labels every input "model.glb". Failures are checked as text: each message must name the
 * file and say what is wrong. A few tests read real files in a temporary directory, and one runs
 * in a child process with a limited address space.
 */
#include "mesh_sources/gltf_source.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>

#include "cooked_formats.hpp"
#include "glb_writer.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::GlbWriter;
using test_support::kGlFloat;
using test_support::kGlUnsignedShort;
using test_support::TempDir;
using test_support::triangle_primitive;
using test_support::write_bytes;
using json = nlohmann::json;

// Serialises the writer to a GLB container and parses it with no base directory, so no file
// outside the bytes can be read; tests that need files beside the document call read_gltf_file
// instead.
Result<GltfDocument> parse(const GlbWriter& w, const GltfReadOptions& options = {}) {
    const std::vector<std::uint8_t> bytes = w.glb();
    return parse_gltf(bytes, "model.glb", std::nullopt, options);
}

// Compares within 1e-6 per component, because transforms pass through float quaternion and matrix
// arithmetic and are not bit-exact.
void expect_vec3(const std::array<float, 3>& got, const std::array<float, 3>& want,
                 const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " component " << i;
}

TEST(GltfSource, ReadsOneTriangleAndItsNode) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    // The node translation (1, 2, 3) is checked below by moving the corner (1, 0, 0) to (2, 2, 3).
    w.node({{"mesh", 0}, {"translation", {1, 2, 3}}});
    w.scene({0});
    auto document = parse(w);
    ASSERT_TRUE(document) << document.error()->display();
    ASSERT_EQ(document->meshes.size(), 1u);
    ASSERT_EQ(document->meshes[0].primitives.size(), 1u);
    const GltfPrimitive& p = document->meshes[0].primitives[0];
    EXPECT_EQ(p.positions.size(), 3u);
    EXPECT_EQ(p.normals.size(), 3u);
    ASSERT_EQ(p.uvs.size(), 3u);
    // The third corner's texture coordinate (0, 1) comes back unchanged, so the reader does not
    // flip v.
    EXPECT_EQ(p.uvs[2], (std::array<float, 2>{0, 1}));  // as stored, not flipped
    EXPECT_TRUE(p.tangents.empty());
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(p.has_indices);
    ASSERT_EQ(document->instances.size(), 1u);
    expect_vec3(transform_point(document->instances[0].world, {1, 0, 0}), {2, 2, 3}, "moved");
}

TEST(GltfSource, NodeTransformsAndWalkOrder) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.mesh(json::array({triangle_primitive(w)}));
    // The quaternion (0, s, 0, s) with s = sqrt(0.5) is a 90 degree turn about y, as cos 45 and
    // sin 45 are both s.
    const float s = std::sqrt(0.5f);
    // 0: root rotated 90 degrees about y, with children 1 (mesh 0) and 2 (mesh 1).
    w.node({{"rotation", {0, s, 0, s}}, {"children", {1, 2}}});
    // Node 1 is moved 5 along z under the rotated root, so its world origin lands at (5, 0, 0).
    w.node({{"mesh", 0}, {"translation", {0, 0, 5}}});
    // A skinned mesh stays in its bind space whatever its transforms.
    w.node({{"mesh", 1}, {"skin", 0}, {"scale", {3, 3, 3}}});
    // 3: a second root given as a column-major matrix (translation 7 along x).
    w.node({{"mesh", 1}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1}}});
    // Node 0, the rotated root, is the skin's joint; node 2 uses this skin, which keeps its world
    // matrix at identity despite its scale of 3.
    w.append("skins", {{"joints", {0}}});
    // Two roots: node 0 with its children, and node 3, whose column-major matrix puts the
    // translation in elements 12 to 14.
    w.scene({0, 3});
    auto document = parse(w);
    ASSERT_TRUE(document) << document.error()->display();
    // The last root first, then the first root's children, last child first.
    ASSERT_EQ(document->instances.size(), 3u);
    // Instance 0 is root node 3, so the walk takes roots from the last one backwards.
    EXPECT_EQ(document->instances[0].mesh, 1u);
    expect_vec3(transform_point(document->instances[0].world, {0, 0, 0}), {7, 0, 0}, "matrix");
    // Instance 1 is node 2, the last child of root 0, taken before node 1; its skin keeps it in
    // bind space.
    EXPECT_EQ(document->instances[1].mesh, 1u);
    EXPECT_EQ(document->instances[1].world, mat4_identity());
    EXPECT_EQ(document->instances[2].mesh, 0u);
    // Rotating (0, 0, 5) by 90 degrees about y gives (5, 0, 0).
    expect_vec3(transform_point(document->instances[2].world, {0, 0, 0}), {5, 0, 0}, "rotated");
    // The rotation alone turns +x to -z, which checks the direction of the turn and not just the
    // translation.
    expect_vec3(mat3_mul(upper_3x3(document->instances[2].world), {1, 0, 0}), {0, 0, -1},
                "rotated axis");
}

TEST(GltfSource, WithoutScenesEveryMeshOnce) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.mesh(json::array({triangle_primitive(w)}));
    // This node is in no scene, so its translation must not reach any instance.
    w.node({{"mesh", 1}, {"translation", {1, 0, 0}}});  // in no scene
    auto document = parse(w);
    ASSERT_TRUE(document) << document.error()->display();
    // Without scenes each mesh is placed once with the identity matrix, in mesh order.
    ASSERT_EQ(document->instances.size(), 2u);
    EXPECT_EQ(document->instances[0].mesh, 0u);
    EXPECT_EQ(document->instances[1].mesh, 1u);
    EXPECT_EQ(document->instances[1].world, mat4_identity());
}

TEST(GltfSource, StripsAndFansBecomeTriangleLists) {
    struct Case {
        int mode;
        bool with_indices;
        std::vector<std::uint32_t> want;
    };
    // Five vertices in a strip or fan give three triangles, so each expected list holds nine
    // indices.
    const std::vector<Case> cases = {
        // Odd strip triangles swap their last two corners to keep the winding.
        {5, true, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {6, true, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
        {5, false, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        GlbWriter w;
        const int positions = w.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
        json primitive = {{"attributes", {{"POSITION", positions}}}, {"mode", c.mode}};
        // Without an index accessor the reader numbers the vertices 0 to 4 itself, and the third
        // case checks that has_indices then stays false.
        if (c.with_indices)
            primitive["indices"] = w.indices_u16({0, 1, 2, 3, 4});
        w.mesh(json::array({primitive}));
        auto document = parse(w);
        ASSERT_TRUE(document) << document.error()->display();
        const GltfPrimitive& p = document->meshes[0].primitives[0];
        EXPECT_EQ(p.indices, c.want) << "mode " << c.mode;
        EXPECT_EQ(p.has_indices, c.with_indices);
        // Only POSITION is given, so the optional attributes come back empty rather than as an
        // error.
        EXPECT_TRUE(p.normals.empty());
        EXPECT_TRUE(p.uvs.empty());
    }
}

// Every broken document fails with a message naming the file and what is
// wrong, and never reads outside its buffers (the sanitizer build checks).
TEST(GltfSource, BrokenDocumentsFail) {
    // Each case edits a copy of the same valid document; message holds a piece of the expected
    // error text and is searched for, not compared whole.
    struct Case {
        const char* name;
        std::function<void(GlbWriter&)> breakage;
        const char* message;
    };
    // Returns a reference into the writer's document, so a case can edit the first primitive in
    // place.
    const auto prim = [](GlbWriter& w) -> json& { return w.doc["meshes"][0]["primitives"][0]; };
    // Accessors 0 to 3 are positions, normals, uvs and indices, each in the buffer view of the
    // same number; the positions view holds 3 x 12 = 36 bytes.
    const std::vector<Case> cases = {
        {"accessor past its view", [](GlbWriter& w) { w.doc["accessors"][0]["count"] = 4; },
         "POSITION accessor 0 (4 elements from byte 0) reaches past buffer view 0 of 36 bytes"},
        {"accessor offset past its view",
         [](GlbWriter& w) { w.doc["accessors"][3]["byteOffset"] = 2; },
         "index accessor 3 (3 elements from byte 2) reaches past buffer view 3"},
        {"huge count wraps nothing",
         [](GlbWriter& w) { w.doc["accessors"][0]["count"] = 0x40000000000000ull; },
         "reaches past buffer view 0"},
        {"view past its buffer", [](GlbWriter& w) { w.doc["bufferViews"][1]["byteLength"] = 4000; },
         "buffer view 1"},
        {"accessor without a view", [](GlbWriter& w) { w.doc["accessors"][0]["bufferView"] = 17; },
         "POSITION accessor 0 names buffer view 17 of 4"},
        {"positions of the wrong component type",
         [](GlbWriter& w) { w.doc["accessors"][0]["componentType"] = kGlUnsignedShort; },
         "POSITION accessor 0 has component type 5123, which is not accepted"},
        {"positions of the wrong element type",
         [](GlbWriter& w) { w.doc["accessors"][0]["type"] = "VEC2"; },
         "POSITION accessor 0 has type VEC2, expected VEC3"},
        {"float indices",
         [](GlbWriter& w) {
             // One float index needs 4 bytes, which fit in the 6-byte index view, so the component
             // type, not the size, is what fails.
             w.doc["accessors"][3]["componentType"] = kGlFloat;
             w.doc["accessors"][3]["count"] = 1;
         },
         "index accessor 3 has component type 5126"},
        {"index at the vertex count",
         [](GlbWriter& w) {
             // Byte 4 of the index view starts the third 16-bit index, so the indices become 0, 1,
             // 3 and 3 equals the vertex count.
             w.bin[w.doc["bufferViews"][3]["byteOffset"].get<std::size_t>() + 4] = 3;
         },
         "index 3 is not below the vertex count 3"},
        {"points", [&](GlbWriter& w) { prim(w)["mode"] = 0; },
         "mode 0 (points) draws no triangles"},
        {"lines", [&](GlbWriter& w) { prim(w)["mode"] = 1; }, "mode 1 (lines) draws no triangles"},
        {"line strip", [&](GlbWriter& w) { prim(w)["mode"] = 3; }, "mode 3 (line strip)"},
        {"partial triangle", [&](GlbWriter& w) { w.doc["accessors"][3]["count"] = 2; },
         "2 indices are not a whole number of triangles"},
        {"normals shorter than positions", [](GlbWriter& w) { w.doc["accessors"][1]["count"] = 2; },
         "NORMAL accessor 1 holds 2 entries for 3 positions"},
        {"missing positions", [&](GlbWriter& w) { prim(w)["attributes"].erase("POSITION"); },
         "mesh 0 primitive 0: missing positions"},
        {"unknown accessor", [&](GlbWriter& w) { prim(w)["indices"] = 9; }, "accessor"},
        {"node cycle", [](GlbWriter& w) { w.doc["nodes"][1]["children"] = {0}; },
         "node 0 is reached twice from scene 0"},
        {"node with two parents",
         [](GlbWriter& w) {
             // Node 0 already has node 1 as its child; listing node 1 as a root too reaches it a
             // second time.
             w.doc["scenes"][0]["nodes"] = {0, 1};
         },
         "node 1 is reached twice"},
        {"child out of range", [](GlbWriter& w) { w.doc["nodes"][1]["children"] = {5}; },
         "node 1 names node 5 of 2"},
        {"root out of range", [](GlbWriter& w) { w.doc["scenes"][0]["nodes"] = {-1}; },
         "scene 0 names node -1 of 2"},
        {"mesh out of range", [](GlbWriter& w) { w.doc["nodes"][1]["mesh"] = 3; },
         "node 1 names mesh 3 of 1"},
        {"default scene out of range", [](GlbWriter& w) { w.doc["scene"] = 4; },
         "the default scene 4 does not exist"},
        {"texture out of range",
         [](GlbWriter& w) {
             // The document has no textures at all, hence "of 0" in the expected message.
             w.doc["materials"] = {
                 {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}}};
         },
         "material 0 names texture 2 of 0"},
    };
    // The base document: node 0 is a root without a mesh whose child node 1 draws mesh 0, so the
    // node walk and the mesh reading are both exercised.
    for (const Case& c : cases) {
        GlbWriter w;
        w.mesh(json::array({triangle_primitive(w)}));
        w.node({{"children", {1}}});
        w.node({{"mesh", 0}});
        w.scene({0});
        c.breakage(w);
        auto document = parse(w);
        ASSERT_FALSE(document) << c.name;
        const std::string text = document.error()->display();
        // The file name appears quoted in every message.
        EXPECT_NE(text.find("\"model.glb\""), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
}

TEST(GltfSource, UndrawnMeshesAreNotRead) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    // This mesh has no positions and draws points, which would fail if read; no node names it, so
    // parsing succeeds and its primitive list stays empty.
    w.mesh(json::array({{{"attributes", json::object()}, {"mode", 0}}}));  // broken, never drawn
    w.node({{"mesh", 0}});
    w.scene({0});
    auto document = parse(w);
    ASSERT_TRUE(document) << document.error()->display();
    EXPECT_TRUE(document->meshes[1].primitives.empty());
}

TEST(GltfSource, ImportFailuresAndTextDocuments) {
    // The magic and version are whole but the length field is cut off after two bytes.
    const std::vector<std::uint8_t> garbage = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 9, 0};
    // format_name sets the word after "parse" in the error prefix.
    auto failed = parse_gltf(garbage, "x.glb", std::nullopt, {.format_name = "GLB"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->display().rfind("parse GLB \"x.glb\": ", 0), 0u)
        << failed.error()->display();

    // The JSON text form, with its buffer as a data URI.
    const std::string text =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The buffer comes from a base64 data URI inside the JSON text, so no base directory is
    // needed.
    auto document = parse_gltf(bytes, "x.gltf", std::nullopt);
    ASSERT_TRUE(document) << document.error()->display();
    const GltfPrimitive& p = document->meshes[0].primitives[0];
    EXPECT_EQ(p.positions[1], (std::array<float, 3>{1, 0, 0}));
    // Without an indices accessor the three vertices are numbered 0, 1, 2, and has_indices is
    // false.
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_FALSE(p.has_indices);

    // Without a base directory nothing outside the document is read.
    std::string external = text;
    // Swaps the data URI, from "data:" up to the closing quote, for an absolute path; with no base
    // directory that path must not be opened.
    external.replace(external.find("data:"), external.find("\"}],") - external.find("data:"),
                     "/etc/hostname");
    auto refused =
        parse_gltf({reinterpret_cast<const std::uint8_t*>(external.data()), external.size()},
                   "x.gltf", std::nullopt);
    EXPECT_FALSE(refused);
}

TEST(GltfSource, EmptyAndCutShortFilesAndRequiredExtensionsAreSaidSo) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    const std::vector<std::uint8_t> whole = w.glb();
    // Bytes 12 and 13 are the low half of the JSON chunk length, which follows the 12-byte file
    // header; this small document's JSON is shorter than 64 KiB.
    const std::size_t json_length = whole[12] | whole[13] << 8;
    // Keeps the first 40 bytes and rewrites the total length field (bytes 8 to 11) to 40, so the
    // header agrees with the size and only the JSON chunk length is too long.
    std::vector<std::uint8_t> lying = whole;  // its header says it is 40 bytes long
    lying.resize(40);
    lying[8] = 40;
    lying[9] = lying[10] = lying[11] = 0;
    // A document that needs a decoder this reader lacks: the index accessor
    // has no buffer view, which the reader itself would complain about.
    GlbWriter compressed = w;
    // Without its buffer view the index accessor would itself be an error; the expected message
    // shows that the required extension is reported first.
    compressed.doc["accessors"][3].erase("bufferView");
    compressed.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    compressed.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    GlbWriter two = w;
    two.doc["extensionsRequired"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;  // after "parse GLB "x.glb": "
    };
    // The messages are compared whole, after the fixed prefix; 20 bytes is the 12-byte header plus
    // the 8-byte header of the JSON chunk.
    const std::vector<Case> cases = {
        {"empty", {}, "the file is empty (0 bytes)"},
        {"a piece of the magic",
         {'g', 'l', 'T'},
         "the GLB file is cut short: it holds 3 bytes, fewer than the 20 of its header"},
        {"cut in its JSON",
         {whole.begin(), whole.begin() + 40},
         fmt::format("the GLB file is cut short: its header gives its length as {} bytes, it "
                     "holds 40",
                     whole.size())},
        {"cut, with a header to match", lying,
         fmt::format("the GLB file is cut short: its JSON chunk ends at byte {}, the file holds 40",
                     20 + json_length)},
        {"one extension required", compressed.glb(),
         "the file requires the glTF extension \"KHR_draco_mesh_compression\", which is not read "
         "here"},
        {"two extensions required", two.glb(),
         "the file requires the glTF extensions \"EXT_meshopt_compression\", "
         "\"KHR_mesh_quantization\", which are not read here"},
    };
    for (const Case& c : cases) {
        auto failed = parse_gltf(c.bytes, "x.glb", std::nullopt, {.format_name = "GLB"});
        ASSERT_FALSE(failed) << c.what;
        EXPECT_EQ(failed.error()->display(), "parse GLB \"x.glb\": " + c.message) << c.what;
    }
    // The JSON text form is checked as well; an extension only used is no reason to refuse.
    const std::string text = R"({"asset":{"version":"2.0"},"extensionsRequired":["KHR_x"]})";
    // Called without format_name, so the expected prefix reads "glTF".
    auto refused = parse_gltf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                              "x.gltf", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->display(),
              "parse glTF \"x.gltf\": the file requires the glTF extension \"KHR_x\", which is "
              "not read here");
    // Listing an extension in extensionsUsed alone still parses.
    GlbWriter used = w;
    used.doc["extensionsUsed"] = {"KHR_materials_emissive_strength"};
    EXPECT_TRUE(parse(used));
}

TEST(GltfSource, ImagesAndMaterials) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    // A 2 x 1 RGB image: two pixels of three bytes each.
    const int texture =
        w.png_texture(test_support::encode_png({.width = 2,
                                                .height = 1,
                                                .color_type = SPNG_COLOR_TYPE_TRUECOLOR,
                                                .data = {10, 20, 30, 40, 50, 60}}));
    // The same texture fills the base color and emissive slots, so both point at image 0.
    w.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}},
                           {"emissiveTexture", {{"index", texture}}}}};
    auto document = parse(w);
    ASSERT_TRUE(document) << document.error()->display();
    ASSERT_EQ(document->materials.size(), 1u);
    const auto& images = document->materials[0].images;
    // Slots index a fixed array by GltfTextureSlot; an absent texture is an empty optional, not an
    // error.
    EXPECT_EQ(images[static_cast<int>(GltfTextureSlot::albedo)], std::optional<std::size_t>(0));
    EXPECT_FALSE(images[static_cast<int>(GltfTextureSlot::normal)]);
    EXPECT_EQ(images[static_cast<int>(GltfTextureSlot::emissive)], std::optional<std::size_t>(0));
    ASSERT_EQ(document->images.size(), 1u);
    const GltfImage& image = document->images[0];
    EXPECT_EQ(image.width, 2u);
    // A PNG becomes its cooked texture at once, as the PNG rule cooks it.
    EXPECT_EQ(image.channels, 4);
    EXPECT_EQ(image.bits, 8);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.cooked,
              encode_rtex(2, 1, std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    // With decode_images off the image list is empty, while the parse still succeeds.
    auto without = parse(w, {.decode_images = false});
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->images.empty());
}

TEST(GltfSource, NormalMatrixIsTheInverseTranspose) {
    // Scaling x by 2 leans the normal of the plane x + y = 0 towards y.
    Mat4 scale = mat4_identity();
    // Element 0 is the x scale. The inverse transpose is diag(0.5, 1, 1), so the normal (1, 1, 0)
    // becomes (0.5, 1, 0).
    scale[0] = 2.0f;
    expect_vec3(mat3_mul(normal_matrix(scale), {1, 1, 0}), {0.5f, 1, 0}, "scaled");
    // A singular matrix falls back to its own 3 x 3 part.
    Mat4 flat = mat4_identity();
    // Element 5 is the y scale in either storage order; zeroing it makes the matrix singular, so
    // the normal matrix is the plain 3 x 3 part and (1, 1, 1) becomes (1, 0, 1).
    flat[5] = 0.0f;
    expect_vec3(mat3_mul(normal_matrix(flat), {1, 1, 1}), {1, 0, 1}, "singular");
}

TEST(GltfSource, ReadsFilesRelativeToTheirDirectory) {
    TempDir dir;
    // A missing file fails in the read step, before any parsing.
    auto missing = read_gltf_file(dir / "none.glb");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error()->display().find("read \""), std::string::npos);

    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    write_bytes(dir / "a.glb", w.glb());
    auto document = read_gltf_file(dir / "a.glb");
    ASSERT_TRUE(document) << document.error()->display();
    // The written document has no scenes, so its one mesh is placed once.
    EXPECT_EQ(document->instances.size(), 1u);
}

TEST(GltfSource, LargeImagesAreRefusedBeforeTheyAreDecoded) {
    // A 1-bit grey image decodes to one byte per pixel: 8200 x 8200 bytes
    // pass the PNG rule's limit of 64 MiB, from a file of a few kilobytes.
    const std::uint32_t side = 8200;
    // 8200 x 8200 = 67,240,000 one-byte pixels, above the limit of 67,108,864, while the 1-bit
    // rows are only 1025 bytes each before compression.
    const std::vector<std::uint8_t> png = test_support::encode_png(
        {.width = side,
         .height = side,
         .color_type = SPNG_COLOR_TYPE_GRAYSCALE,
         .bit_depth = 1,
         .data = std::vector<std::uint8_t>(std::size_t{side / 8} * side, 0)});
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.scene({w.node({{"mesh", 0}})});
    w.png_texture(png);
    auto document = parse(w);
    // The error comes from read_info, which looks only at the header, so the 67 MB of pixels are
    // never allocated.
    ASSERT_FALSE(document);
    EXPECT_NE(document.error()->display().find(
                  "image 0: png read_info: image of 8200x8200 needs more than the decoder's "
                  "limit of 67108864 bytes"),
              std::string::npos)
        << document.error()->display();

    // At the limit the image is read: a header that claims 8192 x 8192 grey
    // passes the check, and the decoder then finds its tiny data short.
    GlbWriter small;
    small.mesh(json::array({triangle_primitive(small)}));
    // 8192 x 8192 is exactly 67,108,864 bytes, so the size check passes; the real data is one
    // pixel, and decoding then fails in next_frame.
    small.png_texture(test_support::with_claimed_size(
        test_support::encode_png({.width = 1, .height = 1, .data = {0}}), 8192, 8192));
    auto read = parse(small);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error()->display().find("image 0: png next_frame: "), std::string::npos)
        << read.error()->display();
}

// An image's buffer view that reaches past the binary chunk is refused before
// its bytes are looked at (the glTF library hands it over unchecked).
TEST(GltfSource, AnImageViewPastItsBufferIsRefused) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.png_texture(test_support::encode_png({.width = 1, .height = 1, .data = {0x80}}));
    // The PNG's view is the last one the writer added; growing it to 4096 bytes takes it far past
    // the binary chunk.
    json& view = w.doc["bufferViews"].back();
    const std::size_t offset = view.value("byteOffset", std::size_t{0});
    view["byteLength"] = 4096;
    auto document = parse(w);
    ASSERT_FALSE(document);
    // The expected range runs from the view's offset to offset + 4096, against the buffer length
    // the writer declares, which is bin.size().
    EXPECT_NE(document.error()->display().find(fmt::format(
                  "image 0: buffer view {} (bytes {} to {}) reaches past its buffer of {} bytes",
                  w.doc["bufferViews"].size() - 1, offset, offset + 4096, w.bin.size())),
              std::string::npos)
        << document.error()->display();
}

#ifndef ZUNT_SANITIZED
// Only built outside the sanitizer build, whose own memory use would spoil the address-space limit
// set here.
TEST(GltfSourceDeathTest, AnImageWithoutMemoryToDecodeItSaysSo) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    w.png_texture(test_support::encode_png(
        {.width = 8192,
         .height = 8192,
         .color_type = SPNG_COLOR_TYPE_GRAYSCALE,
         .bit_depth = 1,
         .data = std::vector<std::uint8_t>(std::size_t{8192 / 8} * 8192, 0)}));
    // 8192 x 8192 grey pixels need 64 MiB once decoded, and the limit below leaves only 32 MiB
    // beyond the current size.
    const std::vector<std::uint8_t> bytes = w.glb();
    const auto decode_in_little_memory = [&] {
        // Room for everything but the image's 64 MiB of pixels.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        // The first field of /proc/self/statm is the process's total size in pages; the bound is
        // that size in bytes plus 32 MiB.
        const rlim_t bound =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
            (rlim_t{32} << 20);
        const rlimit limit{bound, bound};
        ::setrlimit(RLIMIT_AS, &limit);
        // This runs in the death test's child, so the limit ends with it; the child prints the
        // outcome to stderr, where EXPECT_EXIT looks for the message.
        auto document = parse_gltf(bytes, "model.glb", std::nullopt);
        std::fprintf(stderr, "%s\n", document ? "decoded" : document.error()->display().c_str());
        // Exits 0 in both outcomes, so the test passes or fails only on the printed text.
        std::exit(0);
    };
    EXPECT_EXIT(decode_in_little_memory(), testing::ExitedWithCode(0),
                "image 0: there is not enough memory to decode it");
}
#endif

TEST(GltfSource, FilesBesideTheDocument) {
    TempDir dir;
    // An image in a file that is not there is named.
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    // The URI is percent-encoded; the expected message names the decoded file "tex a.png" in the
    // document's directory.
    w.append("images", {{"uri", "tex%20a.png"}});
    write_bytes(dir / "a.glb", w.glb());
    auto missing = read_gltf_file(dir / "a.glb");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->display(),
              "\"" + (dir / "a.glb").string() + "\": image 0 names the file \"" +
                  (dir / "tex a.png").string() + "\", which could not be read");

    // A buffer that names a pipe is refused instead of waited for.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    GlbWriter piped;
    // The document declares no binary chunk of its own, so the 12 bytes must come from the named
    // file, which is a FIFO.
    piped.doc["buffers"] = json::array({{{"uri", "pipe.bin"}, {"byteLength", 12}}});
    write_bytes(dir / "b.glb", piped.glb());
    // Reads on another thread, so that a reader blocked on the FIFO fails the test after 10
    // seconds instead of hanging it.
    auto read = std::async(std::launch::async, [&] { return read_gltf_file(dir / "b.glb"); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a buffer from a pipe waits for a writer";
        // Let the reader go: a writer that closes at once gives it the end of the pipe.
        const int fd = ::open((dir / "pipe.bin").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // If reading had blocked, the release above lets it return and the checks below still run.
    auto document = read.get();
    ASSERT_FALSE(document);
    EXPECT_NE(document.error()->display().find("not a regular file"), std::string::npos)
        << document.error()->display();
}

}  // namespace
}  // namespace zunt::assets
