// PNG files made in memory for texture tests.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

namespace zunt::testing {

struct PngFixture {
    uint32_t width = 1;
    uint32_t height = 1;
    uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    uint8_t bit_depth = 8;
    // Rows as the PNG stores them (packed low bit depths, 16-bit samples in
    // host byte order), without filter bytes.
    std::vector<uint8_t> samples;
    // RGB entries of an indexed image.
    std::vector<spng_plte_entry> palette;
    bool interlaced = false;  // Adam7
};

// The encoded file; throws (failing the test) when the encoder refuses.
inline std::vector<uint8_t> encode_png(const PngFixture& fixture) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = fixture.width;
    ihdr.height = fixture.height;
    ihdr.bit_depth = fixture.bit_depth;
    ihdr.color_type = fixture.color_type;
    ihdr.interlace_method = fixture.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    int e = spng_set_ihdr(ctx, &ihdr);
    if (e == 0 && !fixture.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<uint32_t>(fixture.palette.size());
        for (size_t i = 0; i < fixture.palette.size(); ++i) {
            plte.entries[i] = fixture.palette[i];
        }
        e = spng_set_plte(ctx, &plte);
    }
    if (e == 0) {
        e = spng_encode_image(ctx, fixture.samples.data(), fixture.samples.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
    }
    std::vector<uint8_t> file;
    if (e == 0) {
        size_t length = 0;
        void* buffer = spng_get_png_buffer(ctx, &length, &e);
        if (buffer != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            file.assign(bytes, bytes + length);
            std::free(buffer);
        }
    }
    spng_ctx_free(ctx);
    if (e != 0) {
        throw std::runtime_error(spng_strerror(e));
    }
    return file;
}

// The CRC-32 of PNG chunks.
inline uint32_t png_crc(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The PNG file with the width and height of its header replaced (and the
// header's CRC mended): a small file that claims a large image.
inline std::vector<uint8_t> with_claimed_size(std::vector<uint8_t> file, uint32_t width,
                                              uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    const uint32_t crc = png_crc(std::span<const uint8_t>(file).subspan(12, 17));
    for (int i = 0; i < 4; ++i) {
        file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

// A cooked texture: "RTEX", format, width, height, then the payload.
inline std::vector<uint8_t> cooked_texture(uint32_t format, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> payload) {
    std::vector<uint8_t> bytes = {'R', 'T', 'E', 'X'};
    for (uint32_t value : {format, width, height}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace zunt::testing
