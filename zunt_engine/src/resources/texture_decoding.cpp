#include "resources/texture_decoding.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <cstring>
#include <memory>

#include "png_rows.hpp"

namespace zunt {
namespace {

constexpr size_t kCookedHeaderSize = 16;
constexpr uint32_t kCookedFormatRgba8 = 1;

uint32_t read_u32_le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

struct SpngContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

BoxedError spng_error(int code) {
    return make_text_error(spng_strerror(code));
}

// Samples per pixel as stored, 0 for a colour type PNG does not define.
unsigned stored_channels(uint8_t color_type) {
    switch (color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_INDEXED:
            return 1;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR:
            return 3;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

Result<DecodedImage> decode_cooked_tex(std::span<const uint8_t> bytes) {
    if (bytes.size() < kCookedHeaderSize || std::memcmp(bytes.data(), "RTEX", 4) != 0) {
        return fail("not a valid .cooked_tex file (bad magic or truncated header)");
    }
    const uint32_t format = read_u32_le(bytes, 4);
    const uint32_t width = read_u32_le(bytes, 8);
    const uint32_t height = read_u32_le(bytes, 12);
    if (format != kCookedFormatRgba8) {
        return fail(fmt::format(
            "unsupported .cooked_tex format {}: a texture can only be made from format 1 (RGBA8)",
            format));
    }
    if (width == 0 || height == 0) {
        return fail(
            fmt::format(".cooked_tex file has no pixels: its size is {}x{}", width, height));
    }
    // Compared in pixels: 4 x width x height can overflow 64 bits.
    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t payload = bytes.size() - kCookedHeaderSize;
    if (payload / 4 < pixels) {
        return fail(fmt::format(
            ".cooked_tex file is truncated: {}x{} RGBA8 needs {} bytes of pixels, it holds {}",
            width, height, static_cast<unsigned __int128>(pixels) * 4, payload));
    }
    const uint64_t needed = pixels * 4;
    DecodedImage image;
    image.width = width;
    image.height = height;
    const auto first = bytes.begin() + kCookedHeaderSize;
    image.pixels.assign(first, first + static_cast<ptrdiff_t>(needed));
    return image;
}

Result<DecodedImage> decode_png(std::span<const uint8_t> bytes) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) {
        return fail(spng_strerror(SPNG_EMEM));
    }
    // Chunks other than the image data share the decoder's memory limit.
    spng_set_chunk_limits(ctx.get(), kPngDecodeLimit, kPngDecodeLimit);
    if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); e != 0) {
        return std::unexpected(spng_error(e));
    }
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) {
        return std::unexpected(spng_error(e));
    }
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        return fail("unsupported PNG color type: Indexed");
    }
    const unsigned channels = stored_channels(ihdr.color_type);
    if (channels == 0) {
        // The header check of the decoder refuses these already.
        return fail(fmt::format("unsupported PNG color type: {}", ihdr.color_type));
    }

    // The size check comes before anything is allocated, and it is made on
    // what the decoder writes (8-bit RGBA, or 16-bit RGBA before narrowing),
    // which is up to 32 times what the file stores: a 1-bit image of a few
    // bytes may claim a size of gigabytes. Width and height are below 2^31
    // each: the product fits in 128 bits, not always in 64.
    const bool wide = ihdr.bit_depth == 16;
    const unsigned __int128 needed =
        static_cast<unsigned __int128>(ihdr.width) * ihdr.height * (wide ? 8 : 4);
    if (needed > kPngDecodeLimit) {
        return fail(
            fmt::format("PNG image of {}x{} needs more than the decoder's limit of {} bytes",
                        ihdr.width, ihdr.height, kPngDecodeLimit));
    }

    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t decoded_size = 0;
    if (int e = spng_decoded_image_size(ctx.get(), format, &decoded_size); e != 0) {
        return std::unexpected(spng_error(e));
    }
    const size_t pixel_count = static_cast<size_t>(ihdr.width) * ihdr.height;
    if (decoded_size != pixel_count * (wide ? 8 : 4)) {
        return fail(fmt::format("PNG image of {}x{} decodes to an unexpected size of {} bytes",
                                ihdr.width, ihdr.height, decoded_size));
    }

    // No flags: no gamma correction and no colour key. Interlaced images come
    // out de-interlaced. The pixels grow with the rows the data delivers: a
    // small file that claims a large image fails before the whole image is
    // allocated.
    std::vector<uint8_t> decoded;
    if (const int e = decode_png_rows(ctx.get(), ihdr, 0, decoded); e != 0) {
        return std::unexpected(spng_error(e == kPngRowsMissing ? SPNG_EOF : e));
    }
    DecodedImage image;
    image.pixels = std::move(decoded);
    image.width = ihdr.width;
    image.height = ihdr.height;
    return image;
}

}  // namespace zunt
