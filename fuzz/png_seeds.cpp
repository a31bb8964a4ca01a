/*
 * Encodes nine 3x2 PNG images, one for each colour type and bit depth listed below plus an
 * interlaced one, each from a prefix of one shared byte pattern. The icon fuzzer picks two of them
 * by name ("rgba8.png" and "gray1.png"), so renaming either drops those icon seeds.
 */
#include "png_seeds.hpp"

#include <spng.h>

namespace zunt::fuzz {

std::vector<FuzzSeed> png_seeds() {
    // Enough stored bytes for every 3x2 image below (16-bit RGBA rows of 24).
    std::vector<std::uint8_t> samples(2 * 24);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const auto rows = [&](unsigned channels, unsigned depth) {
        // Bits of a row rounded up to whole bytes: gray1 gives (3 + 7) / 8 = 1 byte, rgb8 gives 72
        // bits = 9 bytes.
        const std::size_t row = (3 * channels * depth + 7) / 8;
        return std::span<const std::uint8_t>(samples.data(), 2 * row);
    };
    return {
        {"gray1.png", encode_png(3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 1, rows(1, 1))},
        {"gray4.png", encode_png(3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 4, rows(1, 4))},
        {"gray8.png", encode_png(3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, rows(1, 8))},
        {"gray_alpha8.png", encode_png(3, 2, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, rows(2, 8))},
        {"rgb8.png", encode_png(3, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, rows(3, 8))},
        {"rgba8.png", encode_png(3, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rows(4, 8))},
        {"rgba16.png", encode_png(3, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, rows(4, 16))},
        {"palette2.png", encode_png(3, 2, SPNG_COLOR_TYPE_INDEXED, 2, rows(1, 2))},
        {"rgb8_interlaced.png",
         encode_png(3, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, rows(3, 8), /*interlaced=*/true)},
    };
}

}  // namespace zunt::fuzz
