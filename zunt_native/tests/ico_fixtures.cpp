/*
 * Builds in-memory icon fixtures for tests: a position-dependent RGBA pattern, that pattern
 * encoded as a PNG through libspng, a bitmap-style icon image, and an ICO container wrapping
 * several images. Callers usually make pixels with pattern_rgba, turn them into image data with
 * png_file or bitmap_entry, put that data into IcoEntry values, and pass those to ico_file. All
 * multi-byte fields are written little-endian by the two helpers.
 */
#include "ico_fixtures.hpp"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zunt::native::test {

namespace {

// Low byte first, so 0x0102 is written as 02 01.
void put_u16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

// Pixels are row-major with four bytes each, and every channel varies with position. Alpha is 255
// where x+y is even and 60+x elsewhere, so for x below 68 the odd cells fall under the 128 mask
// threshold used by bitmap_entry.
Bytes pattern_rgba(uint32_t width, uint32_t height) {
    Bytes pixels(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t{y} * width + x) * 4;
            p[0] = static_cast<uint8_t>(x * 40 + 1);
            p[1] = static_cast<uint8_t>(y * 50 + 2);
            p[2] = static_cast<uint8_t>(x * 7 + y * 13 + 3);
            p[3] = static_cast<uint8_t>((x + y) % 2 == 0 ? 255 : 60 + x);
        }
    }
    return pixels;
}

// rgba must hold width*height*4 bytes. The context is freed before the status check so a failure
// does not leak it, and the encoded buffer is released with std::free after being copied.
Bytes png_file(uint32_t width, uint32_t height, const Bytes& rgba) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context, &header);
    int status =
        spng_encode_image(context, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(context, &size, &error);
    spng_ctx_free(context);
    if (status != 0 || buffer == nullptr) {
        throw std::runtime_error("PNG encoding failed");
    }
    Bytes png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
    return png;
}

Bytes bitmap_entry(uint32_t width, uint32_t height, uint16_t bit_count, const Bytes& rgba,
                   bool with_mask, bool zero_alpha) {
    Bytes out;
    // Header size is 40. Height is doubled because icon bitmaps count colour and mask rows
    // together, even when with_mask is false.
    put_u32(out, 40);
    put_u32(out, width);
    put_u32(out, height * 2);
    put_u16(out, 1);
    put_u16(out, bit_count);
    for (int i = 0; i < 6; ++i) {
        put_u32(out, 0);  // compression, image size, resolution, colours
    }
    // Rows are padded to four-byte multiples: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes,
    // which is 9 data bytes plus 3 padding.
    const size_t colour_stride = ((size_t{width} * bit_count + 31) / 32) * 4;
    for (uint32_t row = 0; row < height; ++row) {
        // Rows are stored bottom-up, so the first row written is the last image row.
        const uint32_t y = height - 1 - row;
        Bytes line;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = rgba.data() + (size_t{y} * width + x) * 4;
            // Channels are written in BGR order. Only 32-bit entries add an alpha byte, which
            // zero_alpha forces to 0.
            line.push_back(p[2]);
            line.push_back(p[1]);
            line.push_back(p[0]);
            if (bit_count == 32) {
                line.push_back(zero_alpha ? 0 : p[3]);
            }
        }
        line.resize(colour_stride, 0);
        out.insert(out.end(), line.begin(), line.end());
    }
    if (with_mask) {
        // The mask uses one bit per pixel, padded to four bytes, so width 3 still takes 4 bytes.
        const size_t mask_stride = ((size_t{width} + 31) / 32) * 4;
        for (uint32_t row = 0; row < height; ++row) {
            const uint32_t y = height - 1 - row;
            Bytes line(mask_stride, 0);
            for (uint32_t x = 0; x < width; ++x) {
                if (rgba[(size_t{y} * width + x) * 4 + 3] < 128) {
                    // The most significant bit comes first, and a set bit marks a pixel whose
                    // alpha is below 128.
                    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
            out.insert(out.end(), line.begin(), line.end());
        }
    }
    return out;
}

Bytes ico_file(const std::vector<IcoEntry>& entries) {
    Bytes out;
    put_u16(out, 0);
    put_u16(out, 1);
    put_u16(out, static_cast<uint16_t>(entries.size()));
    // Image data starts right after the 6-byte header and the 16-byte directory entries. With two
    // entries, the first offset is 38, and later entries follow in the same order.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const IcoEntry& entry : entries) {
        // Sizes are one byte, so 256 is stored as 0.
        out.push_back(static_cast<uint8_t>(entry.width == 256 ? 0 : entry.width));
        out.push_back(static_cast<uint8_t>(entry.height == 256 ? 0 : entry.height));
        out.push_back(0);  // palette size
        out.push_back(0);  // reserved
        put_u16(out, 1);   // planes
        put_u16(out, entry.bit_count);
        put_u32(out, static_cast<uint32_t>(entry.data.size()));
        put_u32(out, offset);
        offset += static_cast<uint32_t>(entry.data.size());
    }
    for (const IcoEntry& entry : entries) {
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zunt::native::test
