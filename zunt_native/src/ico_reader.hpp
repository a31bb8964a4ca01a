// Reader of ICO files (the window icon): the icon directory, then the largest
// entry, decoded either as PNG (through libspng) or as a device-independent
// bitmap with 32 bits per pixel (with alpha) or 24 bits per pixel (with the
// transparency mask). Everything is bounds-checked against the file's bytes.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zunt::native {

// Entries wider or taller than this are refused.
inline constexpr uint32_t kMaxIconDimension = 1024;

// 8-bit RGBA pixels, rows top to bottom; `pixels` holds width * height * 4 bytes.
struct IconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes the largest entry of an ICO file held in memory. Among entries of
// equal area the one with more bits per pixel wins, then the first.
Result<IconImage> decode_ico(std::span<const uint8_t> bytes);

// Reads the file and decodes it as above.
Result<IconImage> read_ico_file(const std::filesystem::path& path);

// Decodes a whole PNG file to 8-bit RGBA (used for PNG entries).
Result<IconImage> decode_png_rgba(std::span<const uint8_t> bytes);

}  // namespace zunt::native
