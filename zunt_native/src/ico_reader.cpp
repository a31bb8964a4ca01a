/*
 * Decodes an ICO file into 8-bit RGBA pixels with rows running top to bottom. read_ico_file loads
 * at most 64 MiB and passes the bytes to decode_ico. decode_ico checks the 6-byte header and the
 * 16-byte directory records, then picks one entry. If that entry starts with the PNG signature it
 * goes to decode_png_rgba, which uses libspng; otherwise it goes to decode_bitmap_entry. Every
 * multi-byte field is little-endian and read through read_u16, read_u32 or read_i32, each behind a
 * size check that keeps the offset inside the span.
 */
#include "ico_reader.hpp"

#include "file_read.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <array>
#include <cstring>
#include <memory>

namespace zunt::native {

namespace {

// 64 << 20 is 64 MiB, the cap handed to read_whole_file.
constexpr size_t kMaxIcoFileBytes = size_t{64} << 20;
constexpr size_t kDirectoryHeaderBytes = 6;
constexpr size_t kDirectoryEntryBytes = 16;
constexpr size_t kBitmapInfoHeaderBytes = 40;
// An entry that begins with these 8 bytes is decoded as PNG; any other entry is decoded as a
// bitmap.
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// std::span indexing does not check bounds, so each caller must already know that offset + 1 lies
// inside the span.
uint16_t read_u16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t read_u32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Reinterprets the stored bits as signed, so 0xFFFFFFFF becomes -1. This lets a non-positive
// bitmap width or height be rejected.
int32_t read_i32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int32_t>(read_u32(bytes, offset));
}

// Holds the fields of one directory record that decode_ico compares and uses. After the 0-to-256
// mapping, width and height lie in 1 to 256.
struct DirectoryEntry {
    uint32_t width = 0;   // 0 in the file means 256
    uint32_t height = 0;  // likewise
    uint16_t bit_count = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Lets unique_ptr free the libspng context on every return path of decode_png_rgba.
struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// A device-independent bitmap (header, pixels bottom to top, then the 1-bit
// transparency mask) as stored in an ICO entry.
Result<IconImage> decode_bitmap_entry(std::span<const uint8_t> data) {
    // The fixed header fields at offsets 0 to 35 are read next, so these 40 bytes must exist
    // first.
    if (data.size() < kBitmapInfoHeaderBytes) {
        return fail(fmt::format("bitmap entry of {} bytes is shorter than its 40-byte header",
                                data.size()));
    }
    const uint32_t header_size = read_u32(data, 0);
    const int32_t width = read_i32(data, 4);
    const int32_t doubled_height = read_i32(data, 8);
    const uint16_t bit_count = read_u16(data, 14);
    const uint32_t compression = read_u32(data, 16);
    const uint32_t colours_used = read_u32(data, 32);
    // The header may be longer than 40 bytes. Where the colour table starts, and so where the
    // pixels start, depends on header_size.
    if (header_size < kBitmapInfoHeaderBytes || header_size > data.size()) {
        return fail(fmt::format("bitmap header size {} is invalid", header_size));
    }
    if (bit_count != 32 && bit_count != 24) {
        return fail(fmt::format("bitmap with {} bits per pixel is not supported (only 24 and 32)",
                                bit_count));
    }
    if (compression != 0) {
        return fail(
            fmt::format("compressed bitmap (compression {}) is not supported", compression));
    }
    // The stored height covers the colour rows and the mask rows.
    if (width <= 0 || doubled_height <= 0 || doubled_height % 2 != 0) {
        return fail(fmt::format("bitmap size {}x{} is invalid", width, doubled_height));
    }
    const auto w = static_cast<uint32_t>(width);
    // The stored height covers the colour rows plus the mask rows, so a 32x32 icon stores 64.
    const auto h = static_cast<uint32_t>(doubled_height / 2);
    if (w > kMaxIconDimension || h > kMaxIconDimension) {
        return fail(fmt::format("bitmap size {}x{} is larger than {}x{}", w, h, kMaxIconDimension,
                                kMaxIconDimension));
    }
    // Each colour-table entry takes 4 bytes and is skipped. The 256 cap keeps pixels_offset small.
    if (colours_used > 256) {
        return fail(fmt::format("bitmap colour table of {} entries is invalid", colours_used));
    }

    // Each row is padded to whole 32-bit words. For w = 10 at 24 bits, (240 + 31) / 32 = 8 words,
    // so the colour row is 32 bytes; the mask row is (10 + 31) / 32 = 1 word, so 4 bytes.
    const size_t colour_stride = ((size_t{w} * bit_count + 31) / 32) * 4;
    const size_t mask_stride = ((size_t{w} + 31) / 32) * 4;
    const size_t pixels_offset = size_t{header_size} + size_t{colours_used} * 4;
    const size_t colour_bytes = colour_stride * h;
    const size_t mask_bytes = mask_stride * h;
    // The second test subtracts rather than adds, which is valid only because the first test has
    // already passed, so no sum can overflow.
    if (pixels_offset > data.size() || data.size() - pixels_offset < colour_bytes) {
        return fail(fmt::format("bitmap pixels are truncated ({} bytes for a {}x{} image)",
                                data.size(), w, h));
    }
    // For 32 bits the mask is optional. A 24-bit image has no other source of transparency, so it
    // must have a mask.
    const bool has_mask = data.size() - pixels_offset - colour_bytes >= mask_bytes;
    if (bit_count == 24 && !has_mask) {
        return fail("24-bit bitmap has no transparency mask");
    }
    const std::span<const uint8_t> colour = data.subspan(pixels_offset, colour_bytes);
    const std::span<const uint8_t> mask =
        has_mask ? data.subspan(pixels_offset + colour_bytes, mask_bytes)
                 : std::span<const uint8_t>();

    IconImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    const size_t bytes_per_pixel = bit_count / 8;
    bool any_alpha = false;
    for (uint32_t row = 0; row < h; ++row) {
        // Rows are stored bottom to top.
        const size_t source_row = size_t{h - 1 - row} * colour_stride;
        uint8_t* out = image.pixels.data() + size_t{row} * w * 4;
        for (uint32_t x = 0; x < w; ++x) {
            // Pixels are stored as B, G, R (then A), and are swapped into R, G, B, A order in the
            // output.
            const uint8_t* in = colour.data() + source_row + size_t{x} * bytes_per_pixel;
            out[x * 4 + 0] = in[2];
            out[x * 4 + 1] = in[1];
            out[x * 4 + 2] = in[0];
            out[x * 4 + 3] = bit_count == 32 ? in[3] : 255;
            // Records whether any pixel has a non-zero alpha; this decides whether the mask pass
            // below runs.
            any_alpha = any_alpha || (bit_count == 32 && in[3] != 0);
        }
    }
    // A 32-bit entry whose alpha is zero everywhere predates alpha channels:
    // its transparency is in the mask, as for 24 bits.
    const bool use_mask = has_mask && (bit_count == 24 || !any_alpha);
    // A 32-bit image whose alpha is zero everywhere and which has no mask would come out fully
    // invisible, so its alpha is set to 255 instead.
    const bool make_opaque = bit_count == 32 && !any_alpha && !has_mask;
    // This pass runs only when the mask applies or the image must be made opaque. Otherwise the
    // 32-bit alpha written above is kept.
    for (uint32_t row = 0; row < h && (use_mask || make_opaque); ++row) {
        const size_t source_row = size_t{h - 1 - row} * mask_stride;
        uint8_t* out = image.pixels.data() + size_t{row} * w * 4;
        for (uint32_t x = 0; x < w; ++x) {
            bool transparent = false;
            if (use_mask) {
                // Mask bits run most significant first. For x = 9 the code reads byte 1, bit 6; a
                // set bit means the pixel is transparent.
                transparent = (mask[source_row + x / 8] >> (7 - x % 8)) & 1;
            }
            out[x * 4 + 3] = transparent ? 0 : 255;
        }
    }
    return image;
}

}  // namespace

// Bounds the image twice, once through libspng's limits and once by its own check. It then decodes
// with tRNS transparency applied into a buffer of exactly width * height * 4 bytes.
Result<IconImage> decode_png_rgba(std::span<const uint8_t> bytes) {
    std::unique_ptr<spng_ctx, SpngContextDeleter> context(spng_ctx_new(0));
    if (!context) {
        return fail("out of memory creating the PNG decoder");
    }
    spng_set_image_limits(context.get(), kMaxIconDimension, kMaxIconDimension);
    // Caps libspng's chunk size at 16 MiB and the chunk data it caches at 64 MiB.
    spng_set_chunk_limits(context.get(), size_t{16} << 20, size_t{64} << 20);
    // The status is threaded through the calls, so a rejected buffer skips the header read and
    // falls into the error below.
    int status = spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    spng_ihdr header{};
    if (status == SPNG_OK) {
        status = spng_get_ihdr(context.get(), &header);
    }
    if (status != SPNG_OK) {
        return fail(fmt::format("PNG image is invalid: {}", spng_strerror(status)));
    }
    if (header.width == 0 || header.height == 0 || header.width > kMaxIconDimension ||
        header.height > kMaxIconDimension) {
        return fail(fmt::format("PNG size {}x{} is not within 1x1 to {}x{}", header.width,
                                header.height, kMaxIconDimension, kMaxIconDimension));
    }
    size_t decoded_size = 0;
    status = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &decoded_size);
    if (status != SPNG_OK) {
        return fail(fmt::format("PNG image is invalid: {}", spng_strerror(status)));
    }
    // Guards the width * height * 4 layout that IconImage promises before anything is decoded into
    // it.
    if (decoded_size != size_t{header.width} * header.height * 4) {
        return fail(fmt::format("PNG decoded size {} does not match {}x{} RGBA", decoded_size,
                                header.width, header.height));
    }
    IconImage image{header.width, header.height, std::vector<uint8_t>(decoded_size)};
    status = spng_decode_image(context.get(), image.pixels.data(), image.pixels.size(),
                               SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (status != SPNG_OK) {
        return fail(fmt::format("PNG image is invalid: {}", spng_strerror(status)));
    }
    return image;
}

// Fails on a short or non-icon header, on an empty or truncated directory, and on a chosen entry
// that lies outside the file. Errors from the chosen entry's decoder are prefixed with the entry's
// index and size.
Result<IconImage> decode_ico(std::span<const uint8_t> bytes) {
    if (bytes.size() < kDirectoryHeaderBytes) {
        return fail(
            fmt::format("file of {} bytes is too short for an icon directory", bytes.size()));
    }
    const uint16_t reserved = read_u16(bytes, 0);
    const uint16_t type = read_u16(bytes, 2);
    const uint16_t count = read_u16(bytes, 4);
    if (reserved != 0 || type != 1) {
        return fail("not an ICO file (the header does not mark an icon)");
    }
    if (count == 0) {
        return fail("icon directory has no entries");
    }
    // The subtraction cannot wrap, because size is at least 6 by the check above.
    if (bytes.size() - kDirectoryHeaderBytes < size_t{count} * kDirectoryEntryBytes) {
        return fail(fmt::format("icon directory of {} entries is truncated", count));
    }

    size_t best_index = 0;
    DirectoryEntry best;
    // Picks the largest area, breaking ties by the higher bit_count. The comparisons are strict,
    // so later equal entries never replace earlier ones. For 32x32@32, 48x48@8 and 48x48@32, index
    // 2 wins.
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kDirectoryHeaderBytes + i * kDirectoryEntryBytes;
        DirectoryEntry entry;
        // A stored 0 means 256.
        entry.width = bytes[at] == 0 ? 256 : bytes[at];
        entry.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        entry.bit_count = read_u16(bytes, at + 6);
        entry.size = read_u32(bytes, at + 8);
        entry.offset = read_u32(bytes, at + 12);
        const uint32_t area = entry.width * entry.height;
        const uint32_t best_area = best.width * best.height;
        // i == 0 seeds best, so a first entry of any size is taken before any comparison is made.
        if (i == 0 || area > best_area || (area == best_area && entry.bit_count > best.bit_count)) {
            best = entry;
            best_index = i;
        }
    }

    const std::string label = fmt::format("entry {} ({}x{})", best_index, best.width, best.height);
    // Written as a subtraction so that offset + size cannot overflow.
    if (best.offset > bytes.size() || bytes.size() - best.offset < best.size) {
        return fail(fmt::format("{} lies outside the file (offset {}, {} bytes, file {} bytes)",
                                label, best.offset, best.size, bytes.size()));
    }
    const std::span<const uint8_t> data = bytes.subspan(best.offset, best.size);
    Result<IconImage> image;
    if (data.size() >= kPngSignature.size() &&
        std::memcmp(data.data(), kPngSignature.data(), kPngSignature.size()) == 0) {
        image = decode_png_rgba(data);
    } else {
        image = decode_bitmap_entry(data);
    }
    if (!image) {
        // Produces errors such as "entry 2 (48x48): PNG image is invalid: ...".
        return fail(fmt::format("{}: {}", label, image.error()->display()));
    }
    return image;
}

// Read errors are passed through unchanged, and the string's bytes are viewed as uint8_t without
// being copied.
Result<IconImage> read_ico_file(const std::filesystem::path& path) {
    Result<std::string> content = read_whole_file(path, kMaxIcoFileBytes);
    if (!content) {
        return std::unexpected(std::move(content.error()));
    }
    return decode_ico(
        std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size()));
}

}  // namespace zunt::native
