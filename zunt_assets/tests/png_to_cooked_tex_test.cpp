/*
 * Tests the rule that turns PNG files into cooked textures. Each image is built in memory with
 * encode_png, passed through cook_png, and parsed back with read_cooked_texture, so the tests
 * check pixels and not raw bytes. The small helpers before the tests build the inputs the encoder
 * cannot make alone: 16-bit samples, tRNS transparency for palettes and colour keys, and raw
 * chunks for an animated file. The later tests check the decoder's error text and its size limit,
 * and then the rule run through Pipeline, where output paths and failures are wrapped with the
 * rule's name.
 */
#include "rules/png_to_cooked_tex.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "cooked_formats.hpp"
#include "path_text.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::crc32;
using test_support::encode_png;
using test_support::peak_resident_bytes;
using test_support::PngSpec;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::with_claimed_size;
using test_support::write_bytes;

// 16-bit samples in host order, as the encoder takes them.
std::vector<std::uint8_t> samples16(std::initializer_list<std::uint16_t> values) {
    // memcpy copies each uint16 as it lies in memory, so the bytes follow the host's order, not
    // PNG's big-endian order.
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// Only the first alpha.size() palette entries get an alpha. In the "first two entries" case below,
// index 2 has none and comes out 255.
spng_trns palette_alpha(std::initializer_list<std::uint8_t> alpha) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(alpha.size());
    std::copy(alpha.begin(), alpha.end(), trns.type3_alpha);
    return trns;
}

// The other key fields stay zero. A gray sample equal to `gray` becomes alpha 0, and every other
// sample becomes 255.
spng_trns gray_key(std::uint16_t gray) {
    spng_trns trns{};
    trns.gray = gray;
    return trns;
}

// The key matches only when all three channels are equal to it. (1,2,4) differs from the key
// (1,2,3) in blue alone and stays opaque.
spng_trns rgb_key(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    spng_trns trns{};
    trns.red = r;
    trns.green = g;
    trns.blue = b;
    return trns;
}

// The fourth field of each entry is zero, yet the expected pixels are opaque unless a tRNS entry
// says otherwise, so that field is not used as alpha.
const std::vector<spng_plte_entry> kPalette = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};

// Low bit depths scale by 255/(2^depth-1). For example, 2-bit 0x1B splits into 0,1,2,3, which
// gives 0,85,170,255, and 4-bit 0x1F splits into 1 and 15, which gives 17 and 255. 16-bit samples
// divide by 257 and round: 0x0080 gives 0.498 and so 0, while 0x0081 gives 0.502 and so 1. Packed
// indices read from the high bits first, so palette 0x40 gives indices 1 then 0.
TEST(PngToCookedTex, ConversionsToRgba8) {
    struct Case {
        const char* what;
        PngSpec png;
        std::vector<std::uint8_t> rgba;
    };
    const std::uint8_t gray = SPNG_COLOR_TYPE_GRAYSCALE;
    const std::uint8_t gray_alpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const std::uint8_t rgb = SPNG_COLOR_TYPE_TRUECOLOR;
    const std::uint8_t rgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const std::uint8_t indexed = SPNG_COLOR_TYPE_INDEXED;
    const Case cases[] = {
        {"gray 8", {2, 1, gray, 8, {0, 200}}, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"gray 1-bit",
         {4, 1, gray, 1, {0xA0}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"gray 2-bit scaled, brightest is 255",
         {4, 1, gray, 2, {0x1B}},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"gray 2-bit rows are padded to bytes",
         {3, 2, gray, 2, {0xC0, 0x30}},
         {255, 255, 255, 255, 0,   0,   0,   255, 0, 0, 0, 255,
          0,   0,   0,   255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"gray 4-bit", {2, 1, gray, 4, {0x1F}}, {17, 17, 17, 255, 255, 255, 255, 255}},
        {"gray 16-bit rounds to nearest",
         {4, 1, gray, 16, samples16({0x0080, 0x0081, 0x807F, 0xFFFF})},
         {0, 0, 0, 255, 1, 1, 1, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"gray with colour key",
         {2, 1, gray, 8, {1, 2}, {}, gray_key(1)},
         {1, 1, 1, 0, 2, 2, 2, 255}},
        {"gray+alpha 8", {1, 1, gray_alpha, 8, {10, 20}}, {10, 10, 10, 20}},
        {"gray+alpha 16", {1, 1, gray_alpha, 16, samples16({0xFFFF, 0x0000})}, {255, 255, 255, 0}},
        {"RGB 8", {1, 1, rgb, 8, {1, 2, 3}}, {1, 2, 3, 255}},
        {"RGB 16", {1, 1, rgb, 16, samples16({0x0100, 0x0200, 0xFFFF})}, {1, 2, 255, 255}},
        {"RGB with colour key",
         {2, 1, rgb, 8, {1, 2, 3, 1, 2, 4}, {}, rgb_key(1, 2, 3)},
         {1, 2, 3, 0, 1, 2, 4, 255}},
        {"RGBA 8 copied", {1, 1, rgba, 8, {9, 8, 7, 6}}, {9, 8, 7, 6}},
        {"RGBA 16", {1, 1, rgba, 16, samples16({0, 0x8000, 0xFFFF, 0x7F00})}, {0, 128, 255, 127}},
        {"palette without transparency",
         {2, 1, indexed, 2, {0x40}, kPalette},
         {40, 50, 60, 255, 10, 20, 30, 255}},
        {"palette with transparency",
         {2, 1, indexed, 2, {0x40}, kPalette, palette_alpha({7})},
         {40, 50, 60, 255, 10, 20, 30, 7}},
        {"palette 8-bit, alpha for the first two entries",
         {3, 1, indexed, 8, {2, 1, 0}, kPalette, palette_alpha({0, 128})},
         {70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}},
        {"palette 1-bit",
         {2, 1, indexed, 1, {0x80}, {kPalette[0], kPalette[1]}},
         {40, 50, 60, 255, 10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        // ASSERT stops the loop at the first case that fails to cook or parse, and c.what names
        // that case.
        auto cooked = cook_png(encode_png(c.png));
        ASSERT_TRUE(cooked) << c.what << ": " << cooked.error()->display();
        auto texture = read_cooked_texture(*cooked);
        ASSERT_TRUE(texture) << c.what << ": " << texture.error()->display();
        // Every colour type and depth comes out in the one format, 1, which holds four 8-bit
        // channels per pixel.
        EXPECT_EQ(texture->format, 1u) << c.what;
        EXPECT_EQ(texture->width, c.png.width) << c.what;
        EXPECT_EQ(texture->height, c.png.height) << c.what;
        EXPECT_EQ(texture->rgba8, c.rgba) << c.what;
    }
}

TEST(PngToCookedTex, InterlacedImageComesOutInRowOrder) {
    // Without the flag the three images match; with it, Adam7 stores the pixels pass by pass, so
    // the decoder must put them back in row order.
    PngSpec png{3, 3, SPNG_COLOR_TYPE_GRAYSCALE, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    png.interlaced = true;
    auto texture = read_cooked_texture(*cook_png(encode_png(png)));
    ASSERT_TRUE(texture);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(texture->rgba8[i * 4], i + 1);
}

TEST(PngToCookedTex, InterlacedImagesMatchTheirPlainTwins) {
    // Sizes that leave every Adam7 pass partly empty, in 8 and 16 bits.
    struct Case {
        std::uint32_t width, height;
        std::uint8_t color_type, bit_depth, channels;
    };
    const Case cases[] = {
        {13, 10, SPNG_COLOR_TYPE_TRUECOLOR, 8, 3},
        {11, 9, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 4},
        {9, 17, SPNG_COLOR_TYPE_GRAYSCALE, 16, 1},
    };
    for (const Case& c : cases) {
        // Bits are multiplied before dividing by 8, so the sizes are whole bytes: 13x10x3 = 390,
        // 11x9x4x2 = 792, 9x17x2 = 306.
        const std::size_t bytes = std::size_t{c.width} * c.height * c.channels * c.bit_depth / 8;
        std::vector<std::uint8_t> samples(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
        PngSpec plain{c.width, c.height, c.color_type, c.bit_depth, samples};
        PngSpec interlaced = plain;
        interlaced.interlaced = true;
        auto expected = cook_png(encode_png(plain));
        auto cooked = cook_png(encode_png(interlaced));
        ASSERT_TRUE(expected && cooked) << c.width << "x" << c.height;
        // The whole cooked output is compared, header included, not only the pixels.
        EXPECT_EQ(*cooked, *expected) << c.width << "x" << c.height;
    }
}

// One PNG chunk: length, type, data, CRC.
std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    const auto put_be = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
    };
    put_be(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the 4-byte length, which is why the checksum
    // starts at offset 4.
    put_be(crc32(out.data() + 4, out.size() - 4));
    return out;
}

TEST(PngToCookedTex, AnimatedPngGivesItsFirstFrame) {
    const auto still = encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {77}});
    // Two frames: the image data is the first, the second lives in an fdAT
    // chunk after it (and is not valid image data at all).
    const auto actl = chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0});
    std::vector<std::uint8_t> fctl_data(26, 0);
    // The fcTL fields are big-endian words, so the width and height of 1 sit in their last bytes,
    // 11 and 15.
    fctl_data[11] = 1;  // width 1
    fctl_data[15] = 1;  // height 1
    const auto fctl0 = chunk("fcTL", fctl_data);
    fctl_data[3] = 1;  // sequence number
    const auto fctl1 = chunk("fcTL", fctl_data);
    const auto fdat = chunk("fdAT", {0, 0, 0, 2, 0xDE, 0xAD, 0xBE, 0xEF});
    // 33 bytes are the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
    // The last 12 bytes are IEND, which has no data. Placing fcTL 0 before the image data makes
    // that data the first frame.
    std::vector<std::uint8_t> animated(still.begin(), still.begin() + 33);  // signature, IHDR
    for (const auto* part : {&actl, &fctl0})
        animated.insert(animated.end(), part->begin(), part->end());
    animated.insert(animated.end(), still.begin() + 33, still.end() - 12);  // image data
    for (const auto* part : {&fctl1, &fdat})
        animated.insert(animated.end(), part->begin(), part->end());
    animated.insert(animated.end(), still.end() - 12, still.end());  // IEND

    auto cooked = cook_png(animated);
    ASSERT_TRUE(cooked) << cooked.error()->display();
    // Gray 77 is expanded to three equal channels with opaque alpha.
    EXPECT_EQ(read_cooked_texture(*cooked)->rgba8, (std::vector<std::uint8_t>{77, 77, 77, 255}));
}

TEST(PngToCookedTex, DecoderErrorsAndLimit) {
    const auto error_of = [](const std::vector<std::uint8_t>& bytes) {
        auto cooked = cook_png(bytes);
        return cooked ? std::string("(success)") : cooked.error()->display();
    };
    const std::string text = "not a png at all";
    EXPECT_TRUE(error_of({text.begin(), text.end()}).starts_with("png read_info: "));

    const auto png =
        encode_png({4, 4, SPNG_COLOR_TYPE_TRUECOLOR, 8, std::vector<std::uint8_t>(48, 9)});
    // Cut inside the image data: the header reads, the frame does not.
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + 45);
    // At 45 bytes the cut falls 12 bytes past offset 33, where the image data starts, so the
    // header is read and the error comes from next_frame.
    EXPECT_EQ(error_of(cut), "png next_frame: the file is cut short: it ends after 45 bytes");
    // Cut inside the header, and not there at all.
    EXPECT_EQ(error_of({png.begin(), png.begin() + 20}),
              "png read_info: the file is cut short: it ends after 20 bytes");
    // The empty file gets its own message, distinct from the cut-short one.
    EXPECT_EQ(error_of({}), "png read_info: the file is empty (0 bytes)");

    // 8193 x 8192 gray needs 67,117,056 bytes: above the 64 MiB limit, refused
    // before anything is allocated or decoded.
    const auto big =
        with_claimed_size(encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0}}), 8193, 8192);
    // 8193 x 8192 is 67,117,056 bytes, which is 8,192 over 67,108,864 (64 MiB).
    EXPECT_EQ(error_of(big),
              "png read_info: image of 8193x8192 needs more than the decoder's limit of 67108864 "
              "bytes");
    // RGBA 16-bit counts its expanded size: 4096 x 2049 x 8 bytes is above too.
    const auto wide = with_claimed_size(
        encode_png({1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, std::vector<std::uint8_t>(8)}), 4096,
        2049);
    // 4096 x 2049 x 8 is 67,141,632 bytes, 32,768 over the limit. Only the word "limit" is checked
    // here.
    EXPECT_NE(error_of(wide).find("limit"), std::string::npos);
}

// 8192 x 8192 x 1 is exactly 67,108,864, so it is not above the limit. The child exits with 2 when
// the error is missing or wrong, 3 when its peak grew by 16 MiB (16,777,216 bytes) or more, and 0
// otherwise. Stderr must also contain the "peak grew by" line.
TEST(PngToCookedTexDeathTest, ATinyFileClaimingAHugeImageFailsWithoutItsMemory) {
    // Some 70 bytes claiming 8192 x 8192 gray: within the 64 MiB limit in its own
    // layout, 256 MiB as RGBA. Its data holds one pixel, so the decode fails
    // on the first row, having allocated next to nothing. Measured in a child
    // whose peak starts at what it has now.
    const auto claim =
        with_claimed_size(encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0}}), 8192, 8192);
    ASSERT_LT(claim.size(), 100u);
    EXPECT_EXIT(
        {
            const std::size_t before = peak_resident_bytes();
            auto cooked = cook_png(claim);
            const std::size_t grown = peak_resident_bytes() - before;
            if (cooked || !cooked.error()->display().starts_with("png next_frame: "))
                std::_Exit(2);
            std::fprintf(stderr, "peak grew by %zu bytes\n", grown);
            std::_Exit(grown < (std::size_t{16} << 20) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "peak grew by");
}

TEST(PngToCookedTex, BuildWritesTheFileBesideTheImage) {
    TempDir dir;
    const PngToCookedTex rule;
    // The output sits beside the input and keeps its stem, with the extension replaced.
    EXPECT_EQ(rule.output_for("ui/logo.png"), std::filesystem::path("ui/logo.cooked_tex"));

    // A 1x1 gray image of 128 gives exactly these 20 bytes; a name that is not
    // UTF-8 is cooked like any other.
    const auto input = dir / "gray\xFF.png";
    write_bytes(input, encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {128}}));
    const Pipeline pipeline(dir.path());
    auto stats = pipeline.run();
    ASSERT_TRUE(stats) << stats.error()->display();
    // After the magic bytes come three little-endian words of 1: the format, the width and the
    // height are all 1 here. Then comes the pixel, gray 128 expanded to RGBA.
    EXPECT_EQ(read_bytes(dir / "gray\xFF.cooked_tex"),
              (std::vector<std::uint8_t>{'R', 'T', 'E', 'X', 1, 0, 0,   0,   1,   0,
                                         0,   0,   1,   0,   0, 0, 128, 128, 128, 255}));

    // Building without an input reports the failed read, naming the quoted input path and the OS
    // error.
    auto missing = rule.build(dir / "none.png", dir / "none.cooked_tex");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->display(),
              fmt::format("read {}: No such file or directory (os error 2)",
                          quote_path(dir / "none.png")));
    // The output's folder is not created by build, so the write fails and names the output path.
    auto unwritable = rule.build(input, dir / "no_dir" / "x.cooked_tex");
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error()->display(),
              fmt::format("write {}: No such file or directory (os error 2)",
                          quote_path(dir / "no_dir" / "x.cooked_tex")));
}

TEST(PngToCookedTex, BrokenImageFailsTheCookWithoutAnOutput) {
    TempDir dir;
    write_bytes(dir / "a.png", encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {1}}));
    // The real PNG signature followed by junk makes the failure come from read_info.
    const std::string junk = "\x89PNG\r\n\x1a\n garbage";
    write_bytes(dir / "b.png", {junk.begin(), junk.end()});
    auto stats = Pipeline(dir.path()).run();
    ASSERT_FALSE(stats);
    // The pipeline wraps the decoder's message with the rule's name and the quoted input and
    // output paths.
    EXPECT_TRUE(stats.error()->display().starts_with(fmt::format(
        "rule png_to_cooked_tex failed: {} -> {}: png read_info: ", quote_path(dir / "b.png"),
        quote_path(dir / "b.cooked_tex"))))
        << stats.error()->display();
    // a.png still cooks even though b.png fails, and the failing b.png leaves no output behind.
    EXPECT_TRUE(std::filesystem::exists(dir / "a.cooked_tex"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.cooked_tex"));
}

}  // namespace
}  // namespace zunt::assets
