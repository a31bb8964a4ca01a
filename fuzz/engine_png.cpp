// The engine's PNG decoding of textures: an image it decodes has as many
// RGBA8 pixels as its size says, and never more than the decoder's limit.
#include "fuzz_support.hpp"
#include "png_seeds.hpp"
#include "resources/texture_decoding.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return png_seeds();
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zunt::Result<zunt::DecodedImage> image = zunt::decode_png(zunt::fuzz::as_bytes(data, size));
    if (image) {
        FUZZ_CHECK(image->width > 0 && image->height > 0);
        FUZZ_CHECK(image->pixels.size() == std::uint64_t{image->width} * image->height * 4);
        FUZZ_CHECK(image->pixels.size() <= zunt::kPngDecodeLimit);
    }
    return 0;
}
