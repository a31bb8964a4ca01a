#include "graphics/screenshot.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <spng.h>

#include "log.hpp"

namespace zunt {

std::vector<uint8_t> screenshot_pixels(std::span<const uint8_t> bytes, uint32_t width,
                                       uint32_t height, uint32_t padded_row,
                                       WGPUTextureFormat format) {
    const size_t row = size_t{width} * 4;
    if (height == 0 || width == 0) {
        return {};
    }
    if (padded_row < row || bytes.size() < size_t{padded_row} * (height - 1) + row) {
        return {};
    }
    const bool swap =
        format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
    std::vector<uint8_t> pixels(row * height);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* from = bytes.data() + size_t{r} * padded_row;
        uint8_t* to = pixels.data() + size_t{r} * row;
        std::memcpy(to, from, row);
        if (swap) {
            for (size_t p = 0; p < row; p += 4) {
                std::swap(to[p], to[p + 2]);
            }
        }
    }
    return pixels;
}

void save_screenshot(std::string_view path, std::span<const uint8_t> bytes, uint32_t width,
                     uint32_t height, uint32_t padded_row, WGPUTextureFormat format) {
    const std::vector<uint8_t> pixels = screenshot_pixels(bytes, width, height, padded_row, format);
    if (pixels.empty()) {
        ZUNT_LOG_ERROR("rendering",
                       "Screenshot: {} bytes hold no {} x {} image in rows of {} bytes",
                       bytes.size(), width, height, padded_row);
        return;
    }
    const std::string file_name(path);
    std::FILE* file = std::fopen(file_name.c_str(), "wb");
    if (file == nullptr) {
        ZUNT_LOG_ERROR("rendering", "Screenshot: cannot create {}: {}", file_name,
                       std::strerror(errno));
        return;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx != nullptr) {
        spng_ihdr ihdr{};
        ihdr.width = width;
        ihdr.height = height;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        if (spng_set_png_file(ctx, file) == 0 && spng_set_ihdr(ctx, &ihdr) == 0) {
            spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
        }
        spng_ctx_free(ctx);
    }
    std::fflush(file);
    std::fclose(file);
}

}  // namespace zunt
