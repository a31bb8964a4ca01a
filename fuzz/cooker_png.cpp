// The cooker's PNG rule: what it makes of any bytes is a format 1 cooked
// texture that the cooker's and the engine's readers both accept, of the
// PNG's size.
#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "png_seeds.hpp"
#include "resources/texture_decoding.hpp"
#include "rules/png_to_cooked_tex.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return png_seeds();
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = zunt::fuzz::as_bytes(data, size);
    zunt::Result<std::vector<std::uint8_t>> cooked = zunt::assets::cook_png(bytes);
    if (!cooked) {
        return 0;
    }
    zunt::Result<zunt::assets::CookedTexture> read = zunt::assets::read_cooked_texture(*cooked);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(read->format == zunt::assets::kRtexFormatRgba8);
    zunt::Result<zunt::DecodedImage> engine_cooked = zunt::decode_cooked_tex(*cooked);
    FUZZ_CHECK(engine_cooked.has_value());
    // Where the engine decodes the PNG itself, it sees the same size.
    zunt::Result<zunt::DecodedImage> engine_png = zunt::decode_png(bytes);
    if (engine_png) {
        FUZZ_CHECK(engine_png->width == read->width && engine_png->height == read->height);
    }
    return 0;
}
