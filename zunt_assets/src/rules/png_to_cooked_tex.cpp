#include "rules/png_to_cooked_tex.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "cooked_formats.hpp"
#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

struct SpngContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// The decoder's error; running out of bytes is said with the file's size.
BoxedError spng_error(std::string_view step, int code, std::span<const std::uint8_t> png) {
    if (code == SPNG_IO_EOF) {
        return make_text_error(
            fmt::format("{}: the file is cut short: it ends after {} bytes", step, png.size()));
    }
    return make_text_error(fmt::format("{}: {}", step, spng_strerror(code)));
}

// Channels after the expansions: palette to RGB, colour key to alpha.
int expanded_channels(std::uint8_t color_type, bool has_transparency) {
    switch (color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            return has_transparency ? 2 : 1;
        case SPNG_COLOR_TYPE_TRUECOLOR:
        case SPNG_COLOR_TYPE_INDEXED:
            return has_transparency ? 4 : 3;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return 4;
        default:
            return 0;
    }
}

// The columns of a row that one decoded scanline fills: all of them, or
// those of an Adam7 pass (0 to 6).
struct PassColumns {
    std::size_t first = 0;
    std::size_t step = 1;
};

PassColumns pass_columns(bool interlaced, int pass) {
    constexpr std::size_t kFirst[7] = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::size_t kStep[7] = {8, 8, 4, 4, 2, 2, 1};
    if (!interlaced || pass < 0 || pass > 6)
        return {};
    return {kFirst[pass], kStep[pass]};
}

// The nearest 8-bit value of a 16-bit sample.
std::uint8_t reduce_16_to_8(std::uint16_t v) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255 + 32767) / 65535);
}

}  // namespace

std::filesystem::path PngToCookedTex::output_for(const std::filesystem::path& input) const {
    return with_extension(input, "cooked_tex");
}

std::string png_limit_message(std::uint32_t width, std::uint32_t height) {
    return fmt::format(
        "png read_info: image of {}x{} needs more than the decoder's limit of {} bytes", width,
        height, kPngDecodeLimit);
}

namespace {

struct PngHeader {
    spng_ihdr ihdr{};
    int channels = 0;
};

// The header of the buffer `ctx` reads, checked against the decoder's limit
// when `limit` is set.
Result<PngHeader> read_header(spng_ctx* ctx, std::span<const std::uint8_t> png, bool limit) {
    if (png.empty())
        return fail("png read_info: the file is empty (0 bytes)");
    // Chunks other than the image data share the decoder's memory limit.
    spng_set_chunk_limits(ctx, kPngDecodeLimit, kPngDecodeLimit);
    if (int e = spng_set_png_buffer(ctx, png.data(), png.size()); e != 0) {
        return std::unexpected(spng_error("png read_info", e, png));
    }
    PngHeader header;
    spng_ihdr& ihdr = header.ihdr;
    if (int e = spng_get_ihdr(ctx, &ihdr); e != 0) {
        return std::unexpected(spng_error("png read_info", e, png));
    }
    spng_trns trns{};
    const int trns_result = spng_get_trns(ctx, &trns);
    if (trns_result != 0 && trns_result != SPNG_ECHUNKAVAIL) {
        return std::unexpected(spng_error("png read_info", trns_result, png));
    }
    const bool has_transparency = trns_result == 0;
    header.channels = expanded_channels(ihdr.color_type, has_transparency);
    if (header.channels == 0) {
        return fail(fmt::format("unsupported PNG color type: {}", ihdr.color_type));
    }

    // Check the size before anything is allocated: width and height are at
    // most 2^31 - 1 each, so the product of the four factors fits in 128 bits
    // but not always in 64.
    const unsigned __int128 decoded = static_cast<unsigned __int128>(ihdr.width) * ihdr.height *
                                      static_cast<unsigned>(header.channels) *
                                      (ihdr.bit_depth == 16 ? 2u : 1u);
    if (limit && decoded > kPngDecodeLimit)
        return fail(png_limit_message(ihdr.width, ihdr.height));
    return header;
}

}  // namespace

Result<PngDecodeSize> png_decode_size(std::span<const std::uint8_t> png) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx)
        return fail("png read_info: out of memory");
    auto header = read_header(ctx.get(), png, false);
    if (!header)
        return std::unexpected(std::move(header.error()));
    const spng_ihdr& ihdr = header->ihdr;
    return PngDecodeSize{ihdr.width, ihdr.height,
                         static_cast<unsigned __int128>(ihdr.width) * ihdr.height *
                             static_cast<unsigned>(header->channels) *
                             (ihdr.bit_depth == 16 ? 2u : 1u),
                         header->channels, ihdr.bit_depth};
}

Result<std::vector<std::uint8_t>> cook_png(std::span<const std::uint8_t> png) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx)
        return fail("png read_info: out of memory");
    auto read = read_header(ctx.get(), png, true);
    if (!read)
        return std::unexpected(std::move(read.error()));
    const spng_ihdr& ihdr = read->ihdr;

    const bool wide = ihdr.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t decoded_size = 0;
    if (int e = spng_decoded_image_size(ctx.get(), format, &decoded_size); e != 0) {
        return std::unexpected(spng_error("png next_frame", e, png));
    }
    const std::size_t pixel_count = static_cast<std::size_t>(ihdr.width) * ihdr.height;
    if (decoded_size != pixel_count * (wide ? 8 : 4)) {
        return fail("png next_frame: unexpected decoded image size");
    }

    if (int e = spng_decode_image(ctx.get(), nullptr, 0, format,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        e != 0) {
        return std::unexpected(spng_error("png next_frame", e, png));
    }

    // One buffer for the whole file: the header, then the RGBA rows. It grows
    // with the rows the image data actually delivers (doubling, never past
    // the image), so a small file that claims a large image fails after
    // allocating about what its data decoded to, not the whole image.
    const std::size_t out_row = static_cast<std::size_t>(ihdr.width) * 4;
    std::vector<std::uint8_t> file(kRtexHeaderSize);
    std::size_t rows_held = 0;
    const auto hold_rows = [&](std::size_t rows) {
        if (rows <= rows_held)
            return;
        const std::size_t wanted =
            std::min<std::size_t>(ihdr.height, std::max(rows, 2 * rows_held));
        file.reserve(kRtexHeaderSize + wanted * out_row);
        file.resize(kRtexHeaderSize + wanted * out_row);
        rows_held = wanted;
    };
    // 16-bit rows come into a row of their own and are narrowed into place.
    std::vector<std::uint8_t> wide_row(wide ? static_cast<std::size_t>(ihdr.width) * 8 : 0);
    int e = 0;
    do {
        spng_row_info info{};
        e = spng_get_row_info(ctx.get(), &info);
        if (e != 0)
            break;
        hold_rows(static_cast<std::size_t>(info.row_num) + 1);
        std::uint8_t* row = file.data() + kRtexHeaderSize + info.row_num * out_row;
        if (!wide) {
            // An interlaced pass writes only its own pixels of the row.
            e = spng_decode_row(ctx.get(), row, out_row);
            continue;
        }
        e = spng_decode_row(ctx.get(), wide_row.data(), wide_row.size());
        if (e != 0 && e != SPNG_EOI)
            break;
        const PassColumns columns = pass_columns(ihdr.interlace_method != 0, info.pass);
        for (std::size_t x = columns.first; x < ihdr.width; x += columns.step) {
            for (std::size_t c = 0; c < 4; ++c) {
                std::uint16_t sample = 0;
                std::memcpy(&sample, wide_row.data() + 8 * x + 2 * c, 2);  // host byte order
                row[4 * x + c] = reduce_16_to_8(sample);
            }
        }
    } while (e == 0);
    if (e != SPNG_EOI)
        return std::unexpected(spng_error("png next_frame", e, png));
    if (rows_held != ihdr.height)
        return fail("png next_frame: the image data ended before the last row");
    const std::vector<std::uint8_t> header = encode_rtex(ihdr.width, ihdr.height, {});
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

Status PngToCookedTex::build(const std::filesystem::path& input,
                             const std::filesystem::path& output) const {
    auto png = context(read_file_bytes(input), fmt::format("read {}", quote_path(input)));
    if (!png)
        return std::unexpected(std::move(png.error()));
    auto cooked = cook_png(*png);
    if (!cooked)
        return std::unexpected(std::move(cooked.error()));
    return context(write_file_bytes(output, *cooked), fmt::format("write {}", quote_path(output)));
}

}  // namespace zunt::assets
