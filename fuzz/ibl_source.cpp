// The image-based-lighting rule's reader of its source, a cooked texture (the
// sky): whatever it accepts has a width and height of at least 1 and exactly
// width x height x 4 linear values, each read from the file.
#include <string>

#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "rules/equirect_to_ibl.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    // Square skies of bytes (sRGB) and of floats, 1 to 3 pixels a side.
    std::vector<FuzzSeed> seeds;
    for (const std::uint32_t side : {1u, 2u, 3u}) {
        std::vector<std::uint8_t> bytes(std::size_t{side} * side * 4);
        std::vector<float> floats(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 37);
            floats[i] = static_cast<float>(i) * 0.75f - 1.0f;
        }
        const std::string name = std::to_string(side);
        seeds.push_back({"srgb_" + name, zunt::assets::encode_rtex(side, side, bytes)});
        seeds.push_back({"float_" + name, zunt::assets::encode_rtex_hdr(side, side, floats)});
    }
    return seeds;
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const auto bytes = zunt::fuzz::as_bytes(data, size);
    zunt::Result<EquirectSource> source = decode_equirect(bytes, "sky_equirect.cooked_tex");
    if (!source) {
        return 0;
    }
    FUZZ_CHECK(source->width >= 1 && source->height >= 1);
    FUZZ_CHECK(source->rgba.size() == std::size_t{source->width} * source->height * 4);
    // Every value comes from the file: a byte each, or four.
    FUZZ_CHECK(size >= 16 + source->rgba.size());
    return 0;
}
