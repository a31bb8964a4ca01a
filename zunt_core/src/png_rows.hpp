// The row loop that the engine's PNG reader and the cooker's share: decodes to
// 8-bit RGBA into a buffer that grows with the rows the image data actually
// delivers (doubling, never past the image), so that a small file claiming a
// large image fails having allocated about what its data decoded to, not the
// whole image. Header-only: each user links the PNG library itself.
#pragma once

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zunt {

// The nearest 8-bit value of a 16-bit sample.
inline std::uint8_t reduce_16_to_8(std::uint16_t v) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255 + 32767) / 65535);
}

// What decode_png_rows ends with when the decoder gives no error but the
// rows stop short of the image's height: a value none of the decoder's own
// codes takes (they run from -2, SPNG_IO_ERROR, upwards; -1 is SPNG_IO_EOF).
inline constexpr int kPngRowsMissing = std::numeric_limits<int>::min();

// Decodes the image of `ctx`, whose header is `ihdr`, with the decoder flags
// `flags` (SPNG_DECODE_TRNS or none), to 8-bit RGBA rows from top to bottom,
// appended to `out` after what it already holds. 16-bit samples are narrowed
// to the nearest 8-bit value. 0 once every row is there, or the decoder's
// error code, or kPngRowsMissing. The caller has checked the image's size
// against its own limit.
inline int decode_png_rows(spng_ctx* ctx, const spng_ihdr& ihdr, int flags,
                           std::vector<std::uint8_t>& out) {
    const bool wide = ihdr.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    if (int e = spng_decode_image(ctx, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE); e != 0)
        return e;
    const std::size_t offset = out.size();
    const std::size_t out_row = static_cast<std::size_t>(ihdr.width) * 4;
    std::size_t rows_held = 0;
    const auto hold_rows = [&](std::size_t rows) {
        if (rows <= rows_held)
            return;
        const std::size_t wanted =
            std::min<std::size_t>(ihdr.height, std::max(rows, 2 * rows_held));
        out.resize(offset + wanted * out_row);
        rows_held = wanted;
    };
    // The columns of a row that one decoded scanline fills: all, or those of
    // an Adam7 pass, which writes only its own pixels of the row.
    constexpr std::size_t kFirst[7] = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::size_t kStep[7] = {8, 8, 4, 4, 2, 2, 1};
    // 16-bit rows come into a row of their own and are narrowed into place.
    std::vector<std::uint8_t> wide_row(wide ? static_cast<std::size_t>(ihdr.width) * 8 : 0);
    int e = 0;
    do {
        spng_row_info info{};
        e = spng_get_row_info(ctx, &info);
        if (e != 0)
            break;
        hold_rows(static_cast<std::size_t>(info.row_num) + 1);
        std::uint8_t* row = out.data() + offset + info.row_num * out_row;
        if (!wide) {
            e = spng_decode_row(ctx, row, out_row);
            continue;
        }
        e = spng_decode_row(ctx, wide_row.data(), wide_row.size());
        if (e != 0 && e != SPNG_EOI)
            break;
        const bool pass = ihdr.interlace_method != 0 && info.pass >= 0 && info.pass <= 6;
        const std::size_t first = pass ? kFirst[info.pass] : 0;
        const std::size_t step = pass ? kStep[info.pass] : 1;
        for (std::size_t x = first; x < ihdr.width; x += step) {
            for (std::size_t c = 0; c < 4; ++c) {
                std::uint16_t sample = 0;
                std::memcpy(&sample, wide_row.data() + 8 * x + 2 * c, 2);  // host byte order
                row[4 * x + c] = reduce_16_to_8(sample);
            }
        }
    } while (e == 0);
    if (e != SPNG_EOI)
        return e;
    return rows_held == ihdr.height ? 0 : kPngRowsMissing;
}

}  // namespace zunt
