// The images embedded in a GLB, as the mesh rule reads them (decoded, with
// the decoder's size limit checked first): every image the reader gives holds
// exactly width x height x channels samples of its bit depth, or, for an 8-bit
// PNG, is its cooked texture of width x height RGBA8 pixels.
#include <nlohmann/json.hpp>

#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "glb_writer.hpp"
#include "mesh_sources/gltf_source.hpp"
#include "png_seeds.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using zunt::assets::test_support::GlbWriter;
    using json = nlohmann::json;
    std::vector<FuzzSeed> seeds;
    // A GLB with one triangle and one texture per PNG seed.
    for (const FuzzSeed& png : png_seeds()) {
        GlbWriter w;
        w.mesh(json::array({zunt::assets::test_support::triangle_primitive(w)}));
        const int texture = w.png_texture(png.bytes);
        w.doc["materials"] = {
            {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}}};
        seeds.push_back({"glb_" + png.name, w.glb()});
    }
    return seeds;
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    auto document = parse_gltf(zunt::fuzz::as_bytes(data, size), "fuzz.glb", std::nullopt,
                               {.format_name = "GLB", .decode_images = true});
    if (!document) {
        return 0;
    }
    for (const GltfImage& image : document->images) {
        if (!image.cooked.empty()) {
            // An 8-bit PNG comes as its cooked texture: the header, then RGBA8.
            FUZZ_CHECK(image.pixels.empty() && image.channels == 4 && image.bits == 8);
            FUZZ_CHECK(image.cooked.size() ==
                       kRtexHeaderSize + std::size_t{image.width} * image.height * 4);
            continue;
        }
        FUZZ_CHECK(image.channels >= 1 && image.channels <= 4);
        FUZZ_CHECK(image.bits == 8 || image.bits == 16);
        FUZZ_CHECK(image.pixels.size() == std::size_t{image.width} * image.height *
                                              static_cast<std::size_t>(image.channels) *
                                              static_cast<std::size_t>(image.bits / 8));
    }
    return 0;
}
