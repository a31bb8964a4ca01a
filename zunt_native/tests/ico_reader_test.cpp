/*
 * Tests for decoding ICO files into RGBA images, using fixtures built in memory. Each test builds
 * an icon file, sometimes patches single header fields with the little-endian byte writers, and
 * compares the decoded width, height and pixels or the exact error text. One test feeds every
 * prefix and thousands of randomly damaged copies of valid files to the decoder and only demands
 * failure or a consistently sized image. The last tests read a file from disk and check the
 * built-in 128-pixel icon.
 */
#include "ico_reader.hpp"

#include "builtin_icon.hpp"
#include "ico_fixtures.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zunt::native {
namespace {

using test::Bytes;
using test::IcoEntry;

// Routes every decode in the table-driven tests through one place; the fuzz test calls decode_ico
// directly.
Result<IconImage> decode(const Bytes& bytes) {
    return decode_ico(bytes);
}

// Alpha forced to 0 or 255 by the mask rule (alpha below 128 is transparent).
Bytes masked(Bytes rgba) {
    // Starts at index 3 and steps by 4, so only the alpha byte of each RGBA pixel is touched; a
    // pixel with alpha 127 becomes 0 and one with 128 becomes 255.
    for (size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i] < 128 ? 0 : 255;
    }
    return rgba;
}

TEST(IcoReader, PngEntry) {
    const Bytes rgba = test::pattern_rgba(5, 3);
    // A single PNG entry must come back as exactly the RGBA bytes it was encoded from.
    Result<IconImage> image = decode(test::ico_file({{5, 3, 32, test::png_file(5, 3, rgba)}}));
    ASSERT_TRUE(image.has_value()) << image.error()->display();
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->pixels, rgba);
}

TEST(IcoReader, BitmapEntries) {
    // Odd widths exercise the row padding of colours (24 bits) and mask.
    struct Case {
        const char* name;
        uint32_t width, height;
        uint16_t bit_count;
        bool with_mask;
        bool zero_alpha;
        bool expect_masked;
    };
    // expect_masked says whether the decoded alpha comes from the 1-bit mask (24 bits, or 32 bits
    // with all-zero alpha) rather than from the stored alpha channel.
    const Case cases[] = {
        {"32-bit with alpha and mask", 3, 2, 32, true, false, false},
        {"32-bit with alpha, no mask", 7, 5, 32, false, false, false},
        {"24-bit with mask", 3, 2, 24, true, false, true},
        {"24-bit with mask, 33 wide", 33, 4, 24, true, false, true},
        {"32-bit without alpha uses the mask", 5, 4, 32, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rgba = test::pattern_rgba(c.width, c.height);
        const Bytes entry =
            test::bitmap_entry(c.width, c.height, c.bit_count, rgba, c.with_mask, c.zero_alpha);
        Result<IconImage> image = decode(test::ico_file({{c.width, c.height, c.bit_count, entry}}));
        ASSERT_TRUE(image.has_value()) << image.error()->display();
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // With expect_masked the reference is the pattern with alpha rounded to 0 or 255, matching
        // what the mask builder writes for alpha below 128.
        EXPECT_EQ(image->pixels, c.expect_masked ? masked(rgba) : rgba);
    }

    // 32 bits, alpha all zero and no mask: an opaque image.
    const Bytes rgba = test::pattern_rgba(2, 2);
    // Zero alpha with a mask takes the mask (the last table case); zero alpha without a mask must
    // not make every pixel transparent.
    Result<IconImage> opaque =
        decode(test::ico_file({{2, 2, 32, test::bitmap_entry(2, 2, 32, rgba, false, true)}}));
    ASSERT_TRUE(opaque.has_value());
    for (size_t i = 3; i < opaque->pixels.size(); i += 4) {
        EXPECT_EQ(opaque->pixels[i], 255);
    }
}

TEST(IcoReader, LargestEntryWins) {
    const Bytes small = test::pattern_rgba(16, 16);
    const Bytes large = test::pattern_rgba(32, 32);
    const Bytes medium = test::pattern_rgba(24, 24);
    // The PNG entry is listed in the middle, so the choice goes by size and not by position or
    // entry kind.
    Result<IconImage> image = decode(test::ico_file({
        {16, 16, 32, test::bitmap_entry(16, 16, 32, small, true)},
        {32, 32, 32, test::png_file(32, 32, large)},
        {24, 24, 32, test::bitmap_entry(24, 24, 32, medium, true)},
    }));
    ASSERT_TRUE(image.has_value()) << image.error()->display();
    EXPECT_EQ(image->width, 32u);
    EXPECT_EQ(image->pixels, large);

    // Equal sizes: more bits per pixel wins; "0" in the directory is 256.
    const Bytes big = test::pattern_rgba(256, 256);
    image = decode(test::ico_file({
        {16, 16, 24, test::bitmap_entry(16, 16, 24, small, true)},
        {16, 16, 32, test::bitmap_entry(16, 16, 32, small, true)},
    }));
    ASSERT_TRUE(image.has_value());
    // A 24-bit choice would give mask-derived alpha, so equality with the unmodified pattern shows
    // the 32-bit entry was picked.
    EXPECT_EQ(image->pixels, small);
    image = decode(test::ico_file({
        {16, 16, 32, test::bitmap_entry(16, 16, 32, small, true)},
        {256, 256, 32, test::png_file(256, 256, big)},
    }));
    ASSERT_TRUE(image.has_value());
    // The fixture writes 256 as 0 in the directory byte; the width of 256 shows the decoder reads
    // 0 as 256 and ranks it above 16.
    EXPECT_EQ(image->width, 256u);
}

// Returns a copy with value stored little-endian at offset; offset + 4 must not exceed the size,
// as nothing is checked.
Bytes with_u32(Bytes bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// Same as with_u32 for a 16-bit field, low byte first.
Bytes with_u16(Bytes bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
}

TEST(IcoReader, RejectsWhatItCannotRead) {
    const Bytes rgba = test::pattern_rgba(4, 4);
    const Bytes bmp32 = test::bitmap_entry(4, 4, 32, rgba, true);
    // All corrupt cases except the PNG ones patch one field of this single-entry 4x4 file.
    const Bytes good = test::ico_file({{4, 4, 32, bmp32}});
    // 6 bytes of ICO header plus one 16-byte directory entry; fields of the entry's 40-byte bitmap
    // header are addressed from here.
    constexpr size_t kEntry = 6 + 16;  // the first entry's data
    Bytes corrupt_png = test::png_file(4, 4, rgba);
    corrupt_png.resize(corrupt_png.size() - 20);
    Bytes huge_png = test::png_file(4, 4, rgba);
    // Bytes 16 to 19 of a PNG hold the IHDR width; only the decoder's PNG error prefix is checked
    // for it.
    huge_png = with_u32(huge_png, 16, 0x00100000);  // IHDR width, byte order big-endian

    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // An empty message means only the "entry 0 (4x4): PNG " prefix is checked, since the rest of
    // the text comes from the PNG decoder.
    const Case cases[] = {
        {"empty", {}, "file of 0 bytes is too short for an icon directory"},
        {"cursor", with_u16(good, 2, 2), "not an ICO file (the header does not mark an icon)"},
        {"no entries", with_u16(good, 4, 0), "icon directory has no entries"},
        {"directory truncated", with_u16(good, 4, 9), "icon directory of 9 entries is truncated"},
        {"data outside the file", with_u32(good, 6 + 12, 0xFFFFFFF0),
         "entry 0 (4x4) lies outside the file (offset 4294967280, " + std::to_string(bmp32.size()) +
             " bytes, file " + std::to_string(good.size()) + " bytes)"},
        {"size beyond the end", with_u32(good, 6 + 8, static_cast<uint32_t>(bmp32.size() + 1)),
         "entry 0 (4x4) lies outside the file (offset 22, " + std::to_string(bmp32.size() + 1) +
             " bytes, file " + std::to_string(good.size()) + " bytes)"},
        {"8 bits per pixel", with_u16(good, kEntry + 14, 8),
         "entry 0 (4x4): bitmap with 8 bits per pixel is not supported (only 24 and 32)"},
        {"compressed", with_u32(good, kEntry + 16, 3),
         "entry 0 (4x4): compressed bitmap (compression 3) is not supported"},
        {"odd stored height", with_u32(good, kEntry + 8, 7),
         "entry 0 (4x4): bitmap size 4x7 is invalid"},
        {"negative width", with_u32(good, kEntry + 4, 0xFFFFFFFC),
         "entry 0 (4x4): bitmap size -4x8 is invalid"},
        {"too large", with_u32(with_u32(good, kEntry + 4, 2048), kEntry + 8, 4096),
         "entry 0 (4x4): bitmap size 2048x2048 is larger than 1024x1024"},
        {"pixels truncated", with_u32(good, kEntry + 8, 16),
         "entry 0 (4x4): bitmap pixels are truncated (" + std::to_string(bmp32.size()) +
             " bytes for a 4x8 image)"},
        {"header size", with_u32(good, kEntry, 12),
         "entry 0 (4x4): bitmap header size 12 is invalid"},
        {"24-bit without mask",
         test::ico_file({{4, 4, 24, test::bitmap_entry(4, 4, 24, rgba, false)}}),
         "entry 0 (4x4): 24-bit bitmap has no transparency mask"},
        {"broken PNG", test::ico_file({{4, 4, 32, corrupt_png}}), ""},
        {"PNG too large", test::ico_file({{4, 4, 32, huge_png}}), ""},
    };
    // Every case must fail; a successful decode of any of them stops the loop at ASSERT_FALSE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<IconImage> image = decode(c.bytes);
        ASSERT_FALSE(image.has_value());
        if (!c.message.empty()) {
            EXPECT_EQ(image.error()->display(), c.message);
        } else {
            EXPECT_TRUE(image.error()->display().starts_with("entry 0 (4x4): PNG "))
                << image.error()->display();
        }
    }
}

// Every prefix of valid files and many random corruptions: each either fails
// or yields a complete image, and nothing reads out of bounds (the sanitizer
// build checks that).
TEST(IcoReader, TruncatedAndGarbageInputNeverCrashes) {
    const Bytes rgba = test::pattern_rgba(9, 6);
    const Bytes files[] = {
        // The chosen (32-bit) entry comes last, so every prefix cuts it.
        test::ico_file({{9, 6, 24, test::bitmap_entry(9, 6, 24, rgba, true)},
                        {9, 6, 32, test::bitmap_entry(9, 6, 32, rgba, true)}}),
        test::ico_file({{9, 6, 32, test::png_file(9, 6, rgba)}}),
    };
    // The product is taken in size_t so that large widths and heights cannot wrap before comparing
    // with the pixel count.
    const auto check = [](const Bytes& bytes) {
        Result<IconImage> image = decode_ico(bytes);
        if (image) {
            EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
        }
    };
    // A fixed seed keeps the random corruptions the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (const Bytes& file : files) {
        // Every proper prefix, from 0 bytes up to one short of the full file, must be rejected;
        // the full file is not included.
        for (size_t length = 0; length < file.size(); ++length) {
            const Bytes prefix(file.begin(), file.begin() + static_cast<long>(length));
            EXPECT_FALSE(decode_ico(prefix).has_value()) << length;
        }
        for (int round = 0; round < 2000; ++round) {
            Bytes damaged = file;
            // Each round overwrites one to four random positions of a fresh copy of the file.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            }
            check(damaged);
        }
    }
    for (int round = 0; round < 200; ++round) {
        Bytes garbage(random() % 300);
        for (uint8_t& b : garbage) {
            b = static_cast<uint8_t>(random());
        }
        // Bytes 0 to 3 become reserved 0 and type 1 in little-endian order, so the garbage passes
        // the header check and reaches the directory and entry parsing.
        if (garbage.size() >= 4) {
            garbage[0] = garbage[1] = garbage[3] = 0;
            garbage[2] = 1;
        }
        check(garbage);
    }
}

TEST(IcoReader, ReadsFiles) {
    test::TempDir dir;
    Result<IconImage> missing = read_ico_file(dir / "icon.ico");
    ASSERT_FALSE(missing.has_value());
    // A missing file reports the system's error text on its own, without the path.
    EXPECT_EQ(missing.error()->display(), "No such file or directory");

    const Bytes rgba = test::pattern_rgba(2, 3);
    test::write_file(dir / "icon.ico",
                     test::as_string(test::ico_file({{2, 3, 32, test::png_file(2, 3, rgba)}})));
    Result<IconImage> image = read_ico_file(dir / "icon.ico");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, rgba);
}

TEST(BuiltinIcon, IsA128PixelRgbaEmblem) {
    const IconImage icon = builtin_icon();
    EXPECT_EQ(icon.width, 128u);
    EXPECT_EQ(icon.height, 128u);
    // 128 x 128 pixels x 4 bytes = 65536.
    ASSERT_EQ(icon.pixels.size(), 65536u);
    // Returns a pointer to the R byte of pixel (x, y) in the row-major top-to-bottom buffer.
    const auto pixel = [&](uint32_t x, uint32_t y) { return &icon.pixels[(y * 128 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0);      // transparent corner
    EXPECT_EQ(pixel(64, 20)[3], 255);  // opaque disc
    EXPECT_LT(pixel(64, 20)[0], 100);  // blue background
    EXPECT_EQ(pixel(64, 38)[0], 255);  // white top bar of the letter
    // Two calls must produce identical pixels.
    EXPECT_EQ(icon.pixels, builtin_icon().pixels);
}

}  // namespace
}  // namespace zunt::native
