// Builders of ICO files for the tests: PNG entries (encoded with libspng) and
// bitmap entries with 24 or 32 bits per pixel and a transparency mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zunt::native::test {

using Bytes = std::vector<uint8_t>;

// width * height RGBA pixels, rows top to bottom, every pixel different.
Bytes pattern_rgba(uint32_t width, uint32_t height);

// A PNG file of the RGBA pixels.
Bytes png_file(uint32_t width, uint32_t height, const Bytes& rgba);

// A bitmap entry: 40-byte header (height doubled), colour rows bottom to top
// padded to 4 bytes, then (when `with_mask`) the 1-bit mask where a pixel
// with alpha below 128 is marked transparent. At 32 bits per pixel the alpha
// channel is written as given, or as zero with `zero_alpha`.
Bytes bitmap_entry(uint32_t width, uint32_t height, uint16_t bit_count, const Bytes& rgba,
                   bool with_mask, bool zero_alpha = false);

struct IcoEntry {
    uint32_t width;  // 256 is written as 0
    uint32_t height;
    uint16_t bit_count;
    Bytes data;
};

// The icon directory followed by the entries' data in order.
Bytes ico_file(const std::vector<IcoEntry>& entries);

std::string as_string(const Bytes& bytes);

}  // namespace zunt::native::test
