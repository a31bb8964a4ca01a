// Shared pieces of the frame-rendering tests: reading a PNG file back, and
// the sRGB encoding a Bgra8UnormSrgb surface applies.
#pragma once

#include <spng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace zunt::testing {

struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t color_type = 0;
    uint8_t bit_depth = 0;
    std::vector<uint8_t> rgba;  // 8-bit RGBA rows, top row first

    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        return rgba.data() + (size_t{y} * width + x) * 4;
    }
};

// None when the file is missing or not a PNG.
inline std::optional<DecodedPng> read_png_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<DecodedPng> out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_set_png_file(ctx, file) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        DecodedPng png;
        png.width = ihdr.width;
        png.height = ihdr.height;
        png.color_type = ihdr.color_type;
        png.bit_depth = ihdr.bit_depth;
        png.rgba.resize(size);
        if (spng_decode_image(ctx, png.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            out = std::move(png);
        }
    }
    spng_ctx_free(ctx);
    std::fclose(file);
    return out;
}

// A linear value in 0 .. 1 as the byte an sRGB target stores.
inline double srgb_byte(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

}  // namespace zunt::testing
