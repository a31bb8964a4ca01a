// The glTF reader shared by the mesh rule and the mesh-loading node, on GLB
// containers and JSON text: whatever it accepts gives drawn meshes that
// exist, triangle lists whose indices lie below their vertex counts and
// attribute lists of one entry per position. Nothing outside the input is
// read, and images are left undecoded (their decoder is not ours).
#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "glb_writer.hpp"
#include "mesh_sources/gltf_source.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using zunt::assets::test_support::GlbWriter;
    using json = nlohmann::json;
    GlbWriter plain;
    plain.mesh(json::array({zunt::assets::test_support::triangle_primitive(plain)}));
    plain.scene({plain.node({{"mesh", 0}, {"translation", {1, 2, 3}}})});

    GlbWriter tree;
    json strip = zunt::assets::test_support::triangle_primitive(tree);
    strip["mode"] = 5;
    tree.mesh(json::array({strip}));
    const int child = tree.node({{"mesh", 0}, {"skin", 0}});
    tree.node({{"children", {child}}, {"rotation", {0, 0.7071068, 0, 0.7071068}}});
    tree.append("skins", {{"joints", {child}}});
    tree.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
    tree.append("textures", {{"source", 0}});
    tree.scene({1});

    // Positions and indices with sparse substitutes, no normals, texture
    // coordinates or indices of their own in the second primitive.
    GlbWriter sparse;
    json primitive = zunt::assets::test_support::triangle_primitive(sparse);
    const auto view_of = [&](std::vector<std::uint8_t> bytes) { return sparse.view(bytes); };
    sparse.doc["accessors"][0]["sparse"] = {
        {"count", 1},
        {"indices", {{"bufferView", view_of({2, 0})}, {"componentType", 5123}}},
        {"values", {{"bufferView", view_of({0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0})}}}};
    json bare = {{"attributes", {{"POSITION", 0}}}};
    sparse.mesh(json::array({primitive, bare}));
    sparse.scene({sparse.node({{"mesh", 0}})});
    GlbWriter required = plain;
    required.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};

    const std::string text = plain.doc.dump();
    return {
        {"triangle.glb", plain.glb()},       {"tree.glb", tree.glb()},
        {"no_buffers.gltf", bytes_of(text)}, {"sparse.glb", sparse.glb()},
        {"required.glb", required.glb()},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    // As the mesh rule reads documents, then as the point-set graph's mesh
    // node does (points and lines left out, short attribute lists kept).
    for (const bool graph : {false, true}) {
        auto document = parse_gltf(zunt::fuzz::as_bytes(data, size), "fuzz.glb", std::nullopt,
                                   {.format_name = "GLB",
                                    .decode_images = false,
                                    .skip_non_triangles = graph,
                                    .accept_short_attributes = graph});
        if (!document) {
            continue;
        }
        FUZZ_CHECK(graph || document->skipped.empty());
        const auto fits = [&](std::size_t list, std::size_t n) {
            return list == 0 || list == n || (graph && list < n);
        };
        for (const GltfInstance& instance : document->instances) {
            FUZZ_CHECK(instance.mesh < document->meshes.size());
            for (const GltfPrimitive& p : document->meshes[instance.mesh].primitives) {
                const std::size_t n = p.positions.size();
                FUZZ_CHECK(fits(p.normals.size(), n));
                FUZZ_CHECK(fits(p.uvs.size(), n));
                FUZZ_CHECK(fits(p.tangents.size(), n));
                FUZZ_CHECK(p.indices.size() % 3 == 0);
                for (const std::uint32_t i : p.indices) {
                    FUZZ_CHECK(i < n);
                }
            }
        }
    }
    return 0;
}
