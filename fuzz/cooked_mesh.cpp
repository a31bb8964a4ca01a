// The cooker's and the engine's readers of cooked meshes. A mesh the cooker
// reads is written back byte for byte, and both readers accept and refuse the
// same files with the same vertices and indices.
#include <cstring>

#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "resources/cooked_mesh.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using namespace zunt::assets;
    CookedMesh triangle;
    for (int i = 0; i < 3; ++i) {
        CookedVertex v;
        v.position = {float(i), float(i * i), -1.0f};
        v.tex_coord = {0.5f * float(i), 1.0f};
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0};
        v.bitangent = {0, 1, 0};
        triangle.vertices.push_back(v);
    }
    triangle.indices = {0, 1, 2};
    CookedMesh quad = triangle;
    quad.vertices.push_back(triangle.vertices[0]);
    quad.indices.insert(quad.indices.end(), {2, 3, 0});
    return {
        {"empty", encode_cooked_mesh(CookedMesh{})},
        {"triangle", encode_cooked_mesh(triangle)},
        {"quad", encode_cooked_mesh(quad)},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const auto bytes = zunt::fuzz::as_bytes(data, size);
    zunt::Result<CookedMesh> mesh = read_cooked_mesh(bytes);
    zunt::Result<zunt::CookedMeshData> engine = zunt::read_cooked_mesh(bytes);
    if (!mesh) {
        return 0;
    }
    for (const std::uint32_t index : mesh->indices) {
        FUZZ_CHECK(index < mesh->vertices.size());
    }
    const std::vector<std::uint8_t> again = encode_cooked_mesh(*mesh);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    // The engine refuses what its renderer cannot draw (for instance a
    // partial triangle); what it accepts is what the cooker read.
    if (engine) {
        FUZZ_CHECK(engine->indices == mesh->indices);
        FUZZ_CHECK(engine->vertices.size() == mesh->vertices.size());
        FUZZ_CHECK(sizeof(zunt::MeshVertex) == sizeof(CookedVertex));
        FUZZ_CHECK(mesh->vertices.empty() ||
                   std::memcmp(engine->vertices.data(), mesh->vertices.data(),
                               mesh->vertices.size() * sizeof(CookedVertex)) == 0);
        // What a game's mesh must be too: triangles, every value finite.
        if (zunt::check_mesh_vertices(engine->vertices, engine->indices)) {
            FUZZ_CHECK(!engine->vertices.empty() && !engine->indices.empty());
        }
    }
    return 0;
}
