// The cooker's reader of cooked textures (all three formats). A file it reads
// is written back byte for byte by the matching writer, and the engine's
// reader agrees with it on format 1.
#include <spng.h>

#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "resources/texture_decoding.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using namespace zunt::assets;
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<float> hdr = {0.5f, 1.0f, 2.0f, 1.0f, -1.0f, 0.0f, 65504.0f, 1.0f};
    const std::vector<std::vector<float>> mips = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
         1, 1, 1, 1, 2, 2, 2, 2, 3, 3,  3,  3,  4,  4,  4,  4},
        {0.25f, 0.5f, 0.75f, 1.0f, 1, 1, 1, 1},
        {9, 9, 9, 9}};
    return {
        {"rgba8_2x2", encode_rtex(2, 2, rgba)},
        {"rgba8_4x1", encode_rtex(4, 1, rgba)},
        {"float_2x1", encode_rtex_hdr(2, 1, hdr)},
        {"float_mips_4x2", encode_rtex_hdr_mip(4, 2, mips)},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const auto bytes = zunt::fuzz::as_bytes(data, size);
    zunt::Result<CookedTexture> texture = read_cooked_texture(bytes);
    zunt::Result<zunt::DecodedImage> engine = zunt::decode_cooked_tex(bytes);
    if (!texture) {
        // The engine ignores bytes after a format 1 payload; otherwise a file
        // the cooker refuses is refused by the engine too.
        if (engine) {
            FUZZ_CHECK(engine->pixels.size() + 16 < size);
        }
        return 0;
    }
    std::vector<std::uint8_t> again;
    switch (texture->format) {
        case kRtexFormatRgba8:
            FUZZ_CHECK(texture->rgba8.size() / 4 ==
                       std::uint64_t{texture->width} * texture->height);
            again = encode_rtex(texture->width, texture->height, texture->rgba8);
            if (texture->width != 0 && texture->height != 0) {
                FUZZ_CHECK(engine.has_value());
                FUZZ_CHECK(engine->width == texture->width && engine->height == texture->height);
                FUZZ_CHECK(engine->pixels == texture->rgba8);
            } else {
                FUZZ_CHECK(!engine);
            }
            break;
        case kRtexFormatRgbaFloat:
            FUZZ_CHECK(texture->levels.size() == 1);
            again = encode_rtex_hdr(texture->width, texture->height, texture->levels[0]);
            FUZZ_CHECK(!engine);
            break;
        case kRtexFormatRgbaFloatMips:
            again = encode_rtex_hdr_mip(texture->width, texture->height, texture->levels);
            FUZZ_CHECK(!engine);
            break;
        default:
            FUZZ_CHECK(false);
    }
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
