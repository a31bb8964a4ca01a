/*
 * Turns the bytes of a PNG file into a cooked texture using libspng. read_header checks the file,
 * works out the channel count after palette and colour-key expansion, and can check the decoded
 * size against kPngDecodeLimit. cook_png runs that check, then decodes the rows into a buffer
 * whose leading bytes are held back and filled with the cooked header last. png_decode_size reads
 * the same header without the limit, so a caller can judge the size itself. Each call makes its
 * own spng context, which SpngContext frees on every return path.
 */
#include "rules/png_to_cooked_tex.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "cooked_formats.hpp"
#include "file_io.hpp"
#include "path_text.hpp"
#include "png_rows.hpp"

namespace zunt::assets {

namespace {

struct SpngContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// The decoder's error; running out of bytes is said with the file's size.
BoxedError spng_error(std::string_view step, int code, std::span<const std::uint8_t> png) {
    // SPNG_IO_EOF means the buffer ended before the decoder was done, so the message gives the
    // byte count instead, e.g. "png read_info: the file is cut short: it ends after 40 bytes".
    if (code == SPNG_IO_EOF) {
        return make_text_error(
            fmt::format("{}: the file is cut short: it ends after {} bytes", step, png.size()));
    }
    return make_text_error(fmt::format("{}: {}", step, spng_strerror(code)));
}

// Channels after the expansions: palette to RGB, colour key to alpha.
int expanded_channels(std::uint8_t color_type, bool has_transparency) {
    // For example, an indexed image with a tRNS chunk gives 4 and a plain grayscale one gives 1;
    // any other colour type gives 0, which read_header rejects.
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
    // An empty buffer is reported here with its size, before libspng is given it.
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
    // SPNG_ECHUNKAVAIL only says there is no tRNS chunk, which is allowed; any other nonzero code
    // is a real read failure.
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
    // Only a size strictly above the limit fails: 4096x4096 RGBA at 8 bits is exactly 67108864
    // bytes and passes, while 8192x8192 needs four times that.
    if (limit && decoded > kPngDecodeLimit)
        return fail(png_limit_message(ihdr.width, ihdr.height));
    return header;
}

}  // namespace

Result<PngDecodeSize> png_decode_size(std::span<const std::uint8_t> png) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx)
        return fail("png read_info: out of memory");
    // No limit here: the full 128-bit size goes back to the caller, who may report it with
    // png_limit_message.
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
    // The decoder's own size for the RGBA output is compared with width * height * 8 (16-bit) or *
    // 4, e.g. a 3x2 16-bit image must give 48; a mismatch stops before any decoding.
    if (int e = spng_decoded_image_size(ctx.get(), format, &decoded_size); e != 0) {
        return std::unexpected(spng_error("png next_frame", e, png));
    }
    const std::size_t pixel_count = static_cast<std::size_t>(ihdr.width) * ihdr.height;
    if (decoded_size != pixel_count * (wide ? 8 : 4)) {
        return fail("png next_frame: unexpected decoded image size");
    }

    // One buffer for the whole file: the header, then the RGBA rows, which
    // grow with what the image data delivers.
    std::vector<std::uint8_t> file(kRtexHeaderSize);
    // file already holds kRtexHeaderSize bytes, so the rows land after them. kPngRowsMissing is
    // decode_png_rows' own code for image data that ends early, kept apart from libspng's codes.
    if (const int e = decode_png_rows(ctx.get(), ihdr, SPNG_DECODE_TRNS, file); e != 0) {
        if (e == kPngRowsMissing)
            return fail("png next_frame: the image data ended before the last row");
        return std::unexpected(spng_error("png next_frame", e, png));
    }
    // The header is encoded only once the rows have decoded, and written over the reserved leading
    // bytes, so the pixel data is never moved.
    const std::vector<std::uint8_t> header = encode_rtex(ihdr.width, ihdr.height, {});
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

Status PngToCookedTex::build(const std::filesystem::path& input,
                             const std::filesystem::path& output) const {
    // Read and write errors get the quoted path as context; cook errors already start with "png
    // ..." and pass through unchanged.
    auto png = context(read_file_bytes(input), fmt::format("read {}", quote_path(input)));
    if (!png)
        return std::unexpected(std::move(png.error()));
    auto cooked = cook_png(*png);
    if (!cooked)
        return std::unexpected(std::move(cooked.error()));
    return context(write_file_bytes(output, *cooked), fmt::format("write {}", quote_path(output)));
}

}  // namespace zunt::assets
