// LoadMesh on OBJ and glTF files written by the tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "dag/nodes/load_mesh.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using namespace test_support;

// Evaluates a LoadMesh of `path`; returns the line it printed, and the
// geometry in `out` (null when there is none).
std::string load(const std::filesystem::path& path, std::shared_ptr<const GeometryData>* out) {
    // LoadMesh reports on stderr, so evaluation runs between CaptureStderr and GetCapturedStderr.
    // The path is a constructor argument, and evaluate gets no input values.
    testing::internal::CaptureStderr();
    const std::vector<PortValue> values = LoadMesh({path}).evaluate({});
    const std::string printed = testing::internal::GetCapturedStderr();
    // Cleared first, so a geometry from an earlier call can never look like this call's result.
    out->reset();
    // A failure gives an empty vector; a success must give exactly one value, which should hold a
    // GeometryPtr.
    if (!values.empty()) {
        EXPECT_EQ(values.size(), 1u);
        if (const auto* g = std::get_if<GeometryPtr>(&values[0]))
            *out = *g;
    }
    return printed;
}

std::string error_line(const std::filesystem::path& path, const std::string& message) {
    // Builds the single line printed on failure: the path in double quotes, then the message, then
    // a newline.
    return fmt::format("[LoadMesh] error loading \"{}\": {}\n", path.string(), message);
}

// --- OBJ -----------------------------------------------------------------------

TEST(LoadMeshObj, ModelsShareOneListAndKeepTheirUvs) {
    // The upper-case extension in two.OBJ shows that the extension is matched without regard to
    // case.
    TempDir dir;
    // Two models; the second's first vertex has no normal.
    write_text(dir / "two.OBJ",
               "o first\nv 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0.25 0.75\nvn 0 0 1\n"
               "f 1/1/1 2/1/1 3/1/1\n"
               "o second\nv 0 5 0\nv 1 5 0\nv 0 5 -2\n"
               "f 4/1 5/1/1 6/1/1\n");
    std::shared_ptr<const GeometryData> geo;
    EXPECT_EQ(load(dir / "two.OBJ", &geo), "");
    ASSERT_TRUE(geo);
    ASSERT_EQ(geo->positions.size(), 6u);
    // Both models go into one list, so the second model's indices continue from 3 rather than
    // restarting at 0.
    EXPECT_EQ(geo->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(geo->normals[0], (Vec3{0, 0, 1}));
    // The corner "4/1" has no normal, and the test expects (0, 1, 0) in its place.
    EXPECT_EQ(geo->normals[3], (Vec3{0, 1, 0}));
    EXPECT_EQ(geo->uvs[0], (Vec2{0.25f, 0.75f}));  // v not flipped
    EXPECT_EQ(geo->positions[5], (Vec3{0, 5, -2}));
    // The bounds span both models: x from 0 to 1, y from 0 to 5, z from -2 to 1.
    EXPECT_EQ(geo->bounds_min, (Vec3{0, 0, -2}));
    EXPECT_EQ(geo->bounds_max, (Vec3{1, 5, 1}));
    EXPECT_EQ(geo->uvs.size(), 6u);
    EXPECT_EQ(geo->normals.size(), 6u);
}

TEST(LoadMeshObj, FailuresPrintOneLineAndGiveNothing) {
    TempDir dir;
    // The face names vertex 9 while only 3 exist.
    write_text(dir / "bad_index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
    // The third corner names normal 4 while only 1 exists.
    write_text(dir / "bad_normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 1 0\nf 1//1 2//1 3//4\n");
    write_text(dir / "empty.obj", "v 0 0 0\n");
    write_text(dir / "noext", "v 0 0 0\n");
    write_text(dir / "mesh.ply", "");
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const auto q = [](const std::filesystem::path& p) { return "\"" + p.string() + "\""; };
    // The context word depends on the format: "load obj" for OBJ and "read" for glb. Empty,
    // unknown and missing extensions, including a directory, are rejected before anything is
    // opened.
    const Case cases[] = {
        // The reason comes after the context.
        {dir / "missing.obj",
         "load obj " + q(dir / "missing.obj") + ": No such file or directory (os error 2)"},
        {dir / "empty.obj", q(dir / "empty.obj") + ": no meshes"},
        {dir / "mesh.ply", "unsupported mesh extension \"ply\" (expected obj, glb or gltf)"},
        {dir / "noext", "unsupported mesh extension \"\" (expected obj, glb or gltf)"},
        {dir / "folder", "unsupported mesh extension \"\" (expected obj, glb or gltf)"},
        {dir / "missing.glb",
         "read " + q(dir / "missing.glb") + ": No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const GeometryData> geo;
        EXPECT_EQ(load(c.path, &geo), error_line(c.path, c.message));
        EXPECT_FALSE(geo) << c.path;
    }
    // Elements naming vertices that do not exist are refused, however the
    // reader itself takes them.
    for (const char* name : {"bad_index.obj", "bad_normal.obj"}) {
        std::shared_ptr<const GeometryData> geo;
        const std::string printed = load(dir / name, &geo);
        // rfind(prefix, 0) returning 0 checks that the output starts with the prefix, leaving the
        // reader's own reason unchecked.
        EXPECT_EQ(printed.rfind(
                      fmt::format("[LoadMesh] error loading \"{}\": ", (dir / name).string()), 0),
                  0u)
            << printed;
        EXPECT_FALSE(geo) << name;
    }
}

TEST(LoadMeshObj, PointsAndLinesMakeNoTriangles) {
    TempDir dir;
    write_text(dir / "mixed.obj",
               "o Wire\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nl 4 1\nf 1 2 3\np 2 4\n");
    std::shared_ptr<const GeometryData> geo;
    EXPECT_EQ(load(dir / "mixed.obj", &geo),
              fmt::format("[LoadMesh] \"{}\": model \"Wire\": 1 line segment and 2 points "
                          "skipped (only faces give triangles)\n",
                          (dir / "mixed.obj").string()));
    ASSERT_TRUE(geo);
    // Only the face's triangle, over the face's own corners.
    ASSERT_EQ(geo->indices.size(), 3u);
    // The test reads corners through the indices, so it does not depend on where the triangle's
    // vertices sit in positions.
    EXPECT_EQ(geo->positions[geo->indices[0]], (Vec3{0, 0, 0}));
    EXPECT_EQ(geo->positions[geo->indices[1]], (Vec3{1, 0, 0}));
    EXPECT_EQ(geo->positions[geo->indices[2]], (Vec3{0, 1, 0}));
}

TEST(LoadMesh, AFifoIsNotOpened) {
    TempDir dir;
    for (const char* name : {"pipe.obj", "pipe.glb"}) {
        const std::filesystem::path path = dir / name;
        // A FIFO opened for reading blocks until some writer opens it, which would hang the test
        // if the node opened the path.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Should the node open the FIFO, a writer lets it go on (it then
        // reads an empty file) instead of leaving the test blocked.
        std::atomic<bool> done = false;
        std::thread writer([&] {
            while (!done) {
                // With O_NONBLOCK, opening a FIFO for writing fails while no reader has it open.
                // The loop therefore polls every 10 ms and succeeds only once the node is reading.
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::shared_ptr<const GeometryData> geo;
        const std::string printed = load(path, &geo);
        // Set only after load returns, which ends the writer's loop; join comes before the next
        // name reuses path and done.
        done = true;
        writer.join();
        // The same context words as in the OBJ failure table, one for each format.
        const std::string context = std::string(name).ends_with(".obj") ? "load obj " : "read ";
        EXPECT_EQ(printed,
                  error_line(path, context + "\"" + path.string() + "\": not a regular file"));
        EXPECT_FALSE(geo);
    }
}

// --- glTF ----------------------------------------------------------------------

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Standard base64 with '=' padding. Each step packs up to three bytes into 24 bits, treating
    // missing bytes as 0 and replacing their output characters with '='. For example, the bytes
    // {0, 0} give "AAA=".
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += k[(n >> 18) & 63];
        out += k[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[n & 63] : '=';
    }
    return out;
}

// One buffer: a triangle's positions (0,0,0), (1,0,0), (0,0,1), its normals
// (0,1,0), indices 0 1 2, and indices 0 1 5 (one past the vertices).
std::vector<std::uint8_t> triangle_buffer() {
    // Layout: positions are 9 floats at bytes 0 to 35, normals at 36 to 71, good indices at 72 to
    // 77, and bad indices at 80 to 85. Bytes 78, 79, 86 and 87 stay zero. The total of 88 matches
    // the byteLength in gltf_text.
    std::vector<std::uint8_t> b(88, 0);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float normals[9] = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    const std::uint16_t good[3] = {0, 1, 2};
    const std::uint16_t bad[3] = {0, 1, 5};
    std::memcpy(b.data(), positions, 36);
    std::memcpy(b.data() + 36, normals, 36);
    std::memcpy(b.data() + 72, good, 6);
    std::memcpy(b.data() + 80, bad, 6);
    return b;
}

// A glTF text with that buffer; meshes: 0 indexed, 1 without indices, 2
// with an index past its vertices, 3 without positions.
std::string gltf_text(const std::string& nodes_and_scenes, const std::string& buffer_uri = "") {
    // An empty buffer_uri embeds the buffer as a data URI. "none" drops the uri key, which glb_of
    // relies on because there the buffer is the binary chunk.
    const std::string uri =
        buffer_uri.empty() ? "data:application/octet-stream;base64," + base64(triangle_buffer())
                           : buffer_uri;
    // The doubled braces are fmt escapes for literal ones. The four accessors map one to one onto
    // the four bufferViews. The single skin lets a node refer to skin 0, and nodes_and_scenes is
    // placed as the last member.
    return fmt::format(R"({{
  "asset": {{"version": "2.0"}},
  "buffers": [{{"byteLength": 88{}}}],
  "bufferViews": [
    {{"buffer": 0, "byteOffset": 0, "byteLength": 36}},
    {{"buffer": 0, "byteOffset": 36, "byteLength": 36}},
    {{"buffer": 0, "byteOffset": 72, "byteLength": 6}},
    {{"buffer": 0, "byteOffset": 80, "byteLength": 6}}],
  "accessors": [
    {{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}},
    {{"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"}},
    {{"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}},
    {{"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}}],
  "meshes": [
    {{"primitives": [{{"attributes": {{"POSITION": 0, "NORMAL": 1}}, "indices": 2}}]}},
    {{"primitives": [{{"attributes": {{"POSITION": 0}}}}]}},
    {{"primitives": [{{"attributes": {{"POSITION": 0}}, "indices": 3}}]}},
    {{"primitives": [{{"attributes": {{"NORMAL": 1}}}}]}}],
  "skins": [{{"joints": [0]}}],
  {}
}})",
                       uri == "none" ? "" : fmt::format(R"(, "uri": "{}")", uri), nodes_and_scenes);
}

// The same document as a GLB container, its buffer in the binary chunk.
std::vector<std::uint8_t> glb_of(const std::string& nodes_and_scenes) {
    std::string json = gltf_text(nodes_and_scenes, "none");
    // GLB chunks must have lengths that are multiples of 4, so the JSON is padded with spaces; the
    // 88-byte binary chunk needs no padding.
    while (json.size() % 4 != 0)
        json += ' ';
    const std::vector<std::uint8_t> bin = triangle_buffer();
    std::vector<std::uint8_t> out;
    // Appends a 32-bit value least significant byte first, the little-endian order GLB uses.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    // The total length is the 12-byte header, plus an 8-byte header for each chunk, plus both
    // chunk bodies; with a JSON of J bytes that is J + 116.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);  // JSON
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);  // BIN
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

TEST(LoadMeshGltf, InstancesCarryTheirWorldTransform) {
    TempDir dir;
    // Node 0: scaled by 2 along x, parent of node 1 (a skinned mesh, so left
    // untransformed) and of node 2 (translated by 10 in y). Mesh 0 is used
    // by nodes 0 and 2.
    const std::string scene = R"("scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0, "scale": [2, 1, 1], "children": [1, 2]},
                {"mesh": 1, "skin": 0},
                {"mesh": 0, "translation": [0, 10, 0]}])";
    write_text(dir / "scene.gltf", gltf_text(scene));
    write_bytes(dir / "scene.glb", glb_of(scene));
    for (const char* name : {"scene.gltf", "scene.glb"}) {
        std::shared_ptr<const GeometryData> geo;
        EXPECT_EQ(load(dir / name, &geo), "") << name;
        ASSERT_TRUE(geo) << name;
        ASSERT_EQ(geo->positions.size(), 9u) << name;
        // Depth first from a stack, so the last child comes first: node 0,
        // node 2, node 1.
        EXPECT_EQ(geo->positions[1], (Vec3{2, 0, 0}));
        // The translation applies first and the parent's scale second: (1, 0, 0) becomes (1, 10,
        // 0) and then (2, 10, 0).
        EXPECT_EQ(geo->positions[4], (Vec3{2, 10, 0}));  // parent's scale, own translation
        EXPECT_EQ(geo->positions[7], (Vec3{1, 0, 0}));   // skinned: untransformed
        // Mesh 1 has no normals in the file, yet its normals are also (0, 1, 0). A scale along x
        // leaves that direction unchanged.
        for (const Vec3& n : geo->normals)
            EXPECT_EQ(n, (Vec3{0, 1, 0}));
        // Mesh 1 has no indices: consecutive from its first vertex.
        EXPECT_EQ(geo->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        // The maximum z of 1 comes from the position (0, 0, 1), which no transform moves.
        EXPECT_EQ(geo->bounds_max, (Vec3{2, 10, 1}));
    }
}

TEST(LoadMeshGltf, NormalsStayUnitLengthUnderScale) {
    TempDir dir;
    const std::string scene = R"("scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0, "rotation": [0, 0, 0.70710678, 0.70710678], "scale": [3, 3, 3]}])";
    write_text(dir / "r.gltf", gltf_text(scene));
    std::shared_ptr<const GeometryData> geo;
    EXPECT_EQ(load(dir / "r.gltf", &geo), "");
    ASSERT_TRUE(geo);
    // 90 degrees about z takes +y to -x.
    EXPECT_NEAR(geo->normals[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(geo->normals[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(geo->positions[1][1], 3.0f, 1e-5f);
}

TEST(LoadMeshGltf, WithoutScenesEveryMeshOnce) {
    TempDir dir;
    // There is no "scenes" or "scene" key, so each mesh is taken once without any node transform.
    std::string text = gltf_text(R"("nodes": [{"mesh": 0, "scale": [5, 5, 5]}])");
    // Only the two good meshes.
    const std::size_t bad =
        text.find(",\n    {\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 3");
    ASSERT_NE(bad, std::string::npos);
    // Cuts from the comma before mesh 2 through the "}]}" that ends mesh 3, keeping the "]" that
    // closes the meshes array.
    text.erase(bad, text.find("}]}]", bad) + 3 - bad);
    write_text(dir / "noscene.gltf", text);
    std::shared_ptr<const GeometryData> geo;
    EXPECT_EQ(load(dir / "noscene.gltf", &geo), "");
    ASSERT_TRUE(geo);
    ASSERT_EQ(geo->positions.size(), 6u);
    EXPECT_EQ(geo->positions[1], (Vec3{1, 0, 0}));  // the node's scale plays no part
    EXPECT_EQ(geo->positions[4], (Vec3{1, 0, 0}));
    // Mesh 0 uses its own indices 0 to 2, and the unindexed mesh 1 continues with 3 to 5.
    EXPECT_EQ(geo->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(LoadMeshGltf, PointsAndLinesAreSkippedAndShortNormalsFilledIn) {
    TempDir dir;
    // Mesh 0: a points primitive, a triangle and a lines primitive. Mesh 1:
    // a triangle whose normal list holds two entries for three positions.
    const std::string text = fmt::format(R"({{
  "asset": {{"version": "2.0"}},
  "buffers": [{{"byteLength": 88, "uri": "data:application/octet-stream;base64,{}"}}],
  "bufferViews": [
    {{"buffer": 0, "byteOffset": 0, "byteLength": 36}},
    {{"buffer": 0, "byteOffset": 36, "byteLength": 36}},
    {{"buffer": 0, "byteOffset": 72, "byteLength": 6}}],
  "accessors": [
    {{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}},
    {{"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"}},
    {{"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}},
    {{"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC3"}}],
  "meshes": [
    {{"name": "Mixed", "primitives": [
      {{"attributes": {{"POSITION": 0}}, "mode": 0}},
      {{"attributes": {{"POSITION": 0, "NORMAL": 1}}, "indices": 2}},
      {{"attributes": {{"POSITION": 0}}, "indices": 2, "mode": 1}}]}},
    {{"primitives": [{{"attributes": {{"POSITION": 0, "NORMAL": 3}}, "indices": 2}}]}}],
  "scenes": [{{"nodes": [0, 1]}}],
  "nodes": [{{"mesh": 0}}, {{"mesh": 1, "rotation": [0, 0, 1, 0]}}]
}})",
                                         base64(triangle_buffer()));
    write_text(dir / "mixed.gltf", text);
    std::shared_ptr<const GeometryData> geo;
    const std::string q = "\"" + (dir / "mixed.gltf").string() + "\"";
    // Primitives are numbered among all of a mesh's primitives, skipped ones included, so the
    // lines primitive is primitive 2.
    EXPECT_EQ(load(dir / "mixed.gltf", &geo),
              "[LoadMesh] " + q +
                  ": skipped mesh 0 \"Mixed\" primitive 0 (mode 0, points): it draws no "
                  "triangles\n"
                  "[LoadMesh] " +
                  q +
                  ": skipped mesh 0 \"Mixed\" primitive 2 (mode 1, lines): it draws no "
                  "triangles\n");
    ASSERT_TRUE(geo);
    // The triangle of mesh 1 (the last root comes first; turned half about
    // z), then that of mesh 0.
    EXPECT_EQ(geo->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(geo->normals.size(), 6u);
    EXPECT_EQ(geo->normals[0][1], -1.0f);  // the file's normal, turned
    EXPECT_EQ(geo->normals[1][1], -1.0f);
    EXPECT_EQ(geo->normals[2][1], -1.0f);  // none in the file: (0, 1, 0), turned
    // Mesh 0's node has no transform, so its normal stays as it is in the file.
    EXPECT_EQ(geo->normals[3], (Vec3{0, 1, 0}));
    EXPECT_EQ(geo->positions[1], (Vec3{-1, 0, 0}));
}

TEST(LoadMeshGltf, FailuresPrintOneLineAndGiveNothing) {
    TempDir dir;
    const auto q = [&](const char* name) { return "\"" + (dir / name).string() + "\""; };
    // A node without a mesh leaves nothing to load.
    write_text(dir / "nomesh.gltf", gltf_text(R"("scenes": [{"nodes": [0]}], "nodes": [{}])"));
    // Mesh 3 has only NORMAL.
    write_text(dir / "nopos.gltf",
               gltf_text(R"("scenes": [{"nodes": [0]}], "nodes": [{"mesh": 3}])"));
    // Mesh 2 reads the bad indices 0, 1, 5 against 3 vertices.
    write_text(dir / "badindex.gltf",
               gltf_text(R"("scenes": [{"nodes": [0]}], "nodes": [{"mesh": 2}])"));
    // Node 0 and node 1 are each other's child.
    write_text(
        dir / "cycle.gltf",
        gltf_text(
            R"("scenes": [{"nodes": [0]}], "nodes": [{"children": [1]}, {"children": [0]}])"));
    // The scene names node 7 while only one node exists.
    write_text(dir / "dangling.gltf", gltf_text(R"("scenes": [{"nodes": [7]}], "nodes": [{}])"));
    write_text(dir / "notjson.gltf", "{ not json");
    // The unsupported required extension is refused while parsing, even though the file's scene
    // list is empty.
    write_text(dir / "draco.gltf",
               gltf_text(R"("extensionsRequired": ["KHR_draco_mesh_compression"], "scenes": [])"));
    write_text(dir / "empty.glb", "");
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"nomesh.gltf", q("nomesh.gltf") + ": no meshes"},
        {"nopos.gltf", q("nopos.gltf") + ": missing positions"},
        {"badindex.gltf",
         q("badindex.gltf") + ": mesh 2 primitive 0: index 5 is not below the vertex count 3"},
        {"cycle.gltf", q("cycle.gltf") +
                           ": node 0 is reached twice from scene 0 (a cycle or a node with two "
                           "parents)"},
        {"dangling.gltf", q("dangling.gltf") + ": scene 0 names node 7 of 1"},
        {"draco.gltf", "parse glTF " + q("draco.gltf") +
                           ": the file requires the glTF extension "
                           "\"KHR_draco_mesh_compression\", which is not read here"},
        {"empty.glb", "parse glTF " + q("empty.glb") + ": the file is empty (0 bytes)"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const GeometryData> geo;
        EXPECT_EQ(load(dir / c.name, &geo), error_line(dir / c.name, c.message));
        EXPECT_FALSE(geo) << c.name;
    }
    // The reader's reason follows the context.
    std::shared_ptr<const GeometryData> geo;
    const std::string printed = load(dir / "notjson.gltf", &geo);
    // The parser's own message follows the context; only its opening text is checked.
    EXPECT_TRUE(
        printed.starts_with(fmt::format("[LoadMesh] error loading {0}: parse glTF {0}: "
                                        "[json.exception.parse_error",
                                        q("notjson.gltf"))))
        << printed;
    EXPECT_FALSE(geo);
}

}  // namespace
}  // namespace zunt::assets
