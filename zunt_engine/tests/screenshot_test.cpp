// The screenshot's PNG: rows taken out of the padded read-back, the colour
// order of BGRA surfaces, and what happens when the file cannot be made or
// the disk fills up while it is written.
#include "graphics/screenshot.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "engine_test_support.hpp"
#include "frame_test_support.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// A read-back of W x H pixels in rows of `padded` bytes: pixel (x, y) holds
// (x, y, x + y, 255) in surface order, the padding 0xEE.
std::vector<uint8_t> readback(uint32_t width, uint32_t height, uint32_t padded) {
    std::vector<uint8_t> bytes(size_t{padded} * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = bytes.data() + size_t{y} * padded + x * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
            p[3] = 255;
        }
    }
    return bytes;
}

TEST(ScreenshotTest, RowsLeaveTheirPaddingAndBgraBecomesRgba) {
    // A surface 100 wide reads back in rows of 512 bytes; the PNG's are 400.
    const uint32_t padded = gpu::padded_bytes_per_row(4 * 100);
    ASSERT_EQ(padded, 512u);
    const std::vector<uint8_t> bytes = readback(100, 3, padded);

    for (const WGPUTextureFormat bgra :
         {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_BGRA8UnormSrgb}) {
        const std::vector<uint8_t> pixels = screenshot_pixels(bytes, 100, 3, padded, bgra);
        ASSERT_EQ(pixels.size(), 100u * 4 * 3);
        const uint8_t* p = pixels.data() + (2 * 100 + 99) * 4;  // pixel (99, 2)
        EXPECT_EQ(p[0], 101);                                   // was third
        EXPECT_EQ(p[1], 2);
        EXPECT_EQ(p[2], 99);  // was first
        EXPECT_EQ(p[3], 255);
    }
    const std::vector<uint8_t> rgba =
        screenshot_pixels(bytes, 100, 3, padded, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(rgba[(2 * 100 + 99) * 4], 99);

    // Too few bytes for the rows: nothing.
    EXPECT_TRUE(screenshot_pixels(std::span(bytes).first(padded * 2 + 399), 100, 3, padded,
                                  WGPUTextureFormat_RGBA8Unorm)
                    .empty());
    EXPECT_TRUE(screenshot_pixels(bytes, 200, 3, padded, WGPUTextureFormat_RGBA8Unorm).empty());
}

TEST(ScreenshotTest, WritesAnRgbaPngAndReportsAFileItCannotCreate) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / "zunt_screenshot_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "shot.png";
    std::filesystem::remove(path);
    const uint32_t padded = gpu::padded_bytes_per_row(4 * 7);
    save_screenshot(path.string(), readback(7, 5, padded), 7, 5, padded,
                    WGPUTextureFormat_BGRA8UnormSrgb);
    std::optional<testing::DecodedPng> png = testing::read_png_file(path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 7u);
    EXPECT_EQ(png->height, 5u);
    EXPECT_EQ(png->color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(png->bit_depth, 8);
    const uint8_t* p = png->pixel(6, 4);
    EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}),
              (std::vector<uint8_t>{10, 4, 6, 255}));

    // An existing file is replaced.
    save_screenshot(path.string(), readback(2, 2, 256), 2, 2, 256, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(testing::read_png_file(path)->width, 2u);

    testing::LogCapture log;
    const std::string missing = (dir / "no_such_dir" / "shot.png").string();
    save_screenshot(missing, readback(2, 2, 256), 2, 2, 256, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_EQ(log.count("rendering"), 1u);
    EXPECT_NE(
        log.lines[0].find("Screenshot: cannot create " + missing + ": No such file or directory"),
        std::string::npos)
        << log.lines[0];
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Names in the folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScreenshotDeathTest, AFullDiskIsReportedAndLeavesTheEarlierFileWhole) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / "zunt_screenshot_full_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "shot.png";
    save_screenshot(path.string(), readback(2, 2, 256), 2, 2, 256, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_EQ(testing::read_png_file(path)->width, 2u);
    const uintmax_t earlier_size = std::filesystem::file_size(path);

    // Noise does not compress: 128 x 128 pixels need some 64 KiB, the limit
    // on file size allows 4 KiB. Beyond it writes fail with EFBIG, as they
    // would with ENOSPC on a full disk. In a child, so that the limit ends
    // with it.
    const uint32_t side = 128;
    std::vector<uint8_t> noise(size_t{side} * side * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) {
        byte = static_cast<uint8_t>(random());
    }
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                std::_Exit(2);
            }
            testing::LogCapture log;
            save_screenshot(path.string(), noise, side, side, side * 4,
                            WGPUTextureFormat_RGBA8Unorm);
            const std::string expected =
                "Screenshot: cannot write " + path.string() + ": File too large";
            if (log.count("rendering") != 1 || log.lines[0].find(expected) == std::string::npos) {
                std::fprintf(stderr, "log: %s\n", log.lines.empty() ? "" : log.lines[0].c_str());
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The earlier screenshot is untouched and no temporary file is left.
    EXPECT_EQ(std::filesystem::file_size(path), earlier_size);
    EXPECT_EQ(testing::read_png_file(path)->width, 2u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"shot.png"});
}

}  // namespace
}  // namespace zunt
