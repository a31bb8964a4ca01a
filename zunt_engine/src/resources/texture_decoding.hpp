// Decoding of the images a Texture is made from: cooked texture files of
// format 1 and PNG images. Both give tightly packed 8-bit RGBA pixels, rows
// top to bottom, and guarantee pixels.size() == width * height * 4 with a
// non-zero width and height, which is what the GPU upload reads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"

namespace zunt {

struct DecodedImage {
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
    uint32_t width = 0;
    uint32_t height = 0;
};

// "RTEX", u32 format, u32 width, u32 height, payload (all little-endian). Only
// format 1 (RGBA8) is read; bytes after the width * height * 4 payload bytes
// are ignored. Fails on a short or non-RTEX header, another format, a zero
// size and a payload shorter than the size needs.
Result<DecodedImage> decode_cooked_tex(std::span<const uint8_t> bytes);

// Grayscale, grayscale with alpha, RGB and RGBA images of any bit depth;
// samples of 1, 2 or 4 bits are scaled up to 8 bits, 16-bit samples rounded to
// the nearest 8-bit value. No gamma, no colour key: a grayscale or RGB pixel
// gets alpha 255. Palette images are refused. Decoder errors come back with
// the decoder's own text; images whose decoded pixels (8-bit RGBA, or 16-bit
// RGBA for 16-bit images) would need more than 64 MiB are refused before
// anything is allocated.
Result<DecodedImage> decode_png(std::span<const uint8_t> bytes);

// The decoder's memory limit, in bytes of decoded pixels.
inline constexpr uint64_t kPngDecodeLimit = 64ull * 1024 * 1024;

}  // namespace zunt
