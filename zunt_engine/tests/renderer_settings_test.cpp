// The renderer's choices that need no GPU: the surface format, the
// screenshot frame, the window size from the configuration, the optional
// features, target sizes and mip counts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "renderer/pass_texture_desc.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "renderer/state/device_settings.hpp"
#include "renderer/state/screenshot_settings.hpp"
#include "renderer/state/surface_format.hpp"

namespace zunt {
namespace {

// Table-driven checks of renderer decisions that run without a GPU. Each test walks a list of
// cases, feeds each one to one pure function and compares the result with the expected value,
// printing the input when they differ. The short format aliases keep the surface-format table
// readable. The screenshot tests also go through the process environment and unset both variables
// at the end, so tests that run later see them unset.
constexpr WGPUTextureFormat kRgba = WGPUTextureFormat_RGBA8Unorm;
constexpr WGPUTextureFormat kRgbaSrgb = WGPUTextureFormat_RGBA8UnormSrgb;
constexpr WGPUTextureFormat kBgra = WGPUTextureFormat_BGRA8Unorm;
constexpr WGPUTextureFormat kBgraSrgb = WGPUTextureFormat_BGRA8UnormSrgb;
constexpr WGPUTextureFormat kHalf = WGPUTextureFormat_RGBA16Float;

// Reading the table: {kBgra, kBgraSrgb, kRgbaSrgb} picks kRgbaSrgb even though kBgraSrgb comes
// earlier, so RGBA sRGB outranks BGRA sRGB. {kRgba, kBgra} picks kBgra and lists kBgraSrgb as its
// view format. So a non-sRGB choice carries its sRGB twin as a view format, while an sRGB choice
// carries none.
TEST(SurfaceFormat, PrefersSrgbThenBgraThenTheFirstOffered) {
    struct Case {
        std::vector<WGPUTextureFormat> offered;
        std::optional<WGPUTextureFormat> chosen;
        std::vector<WGPUTextureFormat> view_formats;
    };
    const Case cases[] = {
        // What Xvfb offers.
        {{kBgraSrgb, kBgra}, kBgraSrgb, {}},
        {{kBgra, kBgraSrgb}, kBgraSrgb, {}},
        {{kBgra}, kBgra, {kBgraSrgb}},
        {{kBgra, kBgraSrgb, kRgbaSrgb}, kRgbaSrgb, {}},
        {{kRgba, kBgra}, kBgra, {kBgraSrgb}},
        // None of the three: the first one, with its sRGB twin if it has one.
        {{kRgba, kHalf}, kRgba, {kRgbaSrgb}},
        {{kHalf, kRgba}, kHalf, {}},
        {{}, std::nullopt, {}},
    };
    // ASSERT_EQ ends the whole test at the first wrong choice, because the view formats are only
    // checked against the expected format.
    for (const Case& c : cases) {
        const std::optional<WGPUTextureFormat> chosen = choose_surface_format(c.offered);
        ASSERT_EQ(chosen, c.chosen) << "offered " << c.offered.size() << " formats";
        // An empty offer yields no format, so there is nothing to ask view formats of.
        if (chosen) {
            EXPECT_EQ(surface_view_formats(*chosen), c.view_formats) << int(*chosen);
        }
    }
}

// Each case is checked twice: once through the parser alone, and once through
// screenshot_settings_from with a path, which must carry the same frame. Anything but at most one
// plus followed only by decimal digits that fit in 32 bits gives 10. For example, 4294967295 is
// kept, one more is refused, and "007" reads as 7.
TEST(ScreenshotSettings, FrameIsAnOptionalPlusAndDigitsOrTen) {
    struct Case {
        std::optional<std::string> value;
        uint32_t frame;
    };
    const Case cases[] = {
        {"25", 25},
        {"+25", 25},
        {"0", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"-25", 10},
        {" 25", 10},
        {"25 ", 10},
        {"25x", 10},
        {"++25", 10},
        {"+", 10},
        {"4294967296", 10},
        {"99999999999999999999999", 10},
        {"", 10},
        {"\xff"
         "25",
         10},
        {std::nullopt, 10},
    };
    for (const Case& c : cases) {
        // An unset case stays nullopt rather than becoming a view, so the unset and the
        // given-but-invalid paths are both exercised. The view points into the case's own string,
        // which lives through the loop body.
        std::optional<std::string_view> value;
        if (c.value) {
            value = *c.value;
        }
        EXPECT_EQ(parse_screenshot_frame(value), c.frame) << (c.value ? *c.value : "<unset>");
        const ScreenshotSettings settings = screenshot_settings_from("shot.png", value);
        EXPECT_EQ(settings.path, std::optional<std::string>("shot.png"));
        EXPECT_EQ(settings.frame, c.frame);
    }
}

// The frame only counts together with a usable path. With no path, or with a path that is not
// valid UTF-8, the given 3 is dropped and the frame falls back to 10.
TEST(ScreenshotSettings, WithoutAPathTheFrameIsIgnored) {
    ScreenshotSettings settings = screenshot_settings_from(std::nullopt, "3");
    EXPECT_FALSE(settings.path.has_value());
    EXPECT_EQ(settings.frame, 10u);
    // A path that is not UTF-8 counts as unset.
    settings = screenshot_settings_from("\xc3(", "3");
    EXPECT_FALSE(settings.path.has_value());
    EXPECT_EQ(settings.frame, 10u);
}

// After only the path is unset, the frame variable still holds +3, yet 10 comes back. This shows
// the frame is ignored without a path even when it is read from the environment. The frame
// variable is unset last so it does not leak into other tests.
TEST(ScreenshotSettings, AreReadFromTheEnvironment) {
    setenv(kScreenshotVariable, "/tmp/zunt_shot.png", 1);
    setenv(kScreenshotFrameVariable, "+3", 1);
    ScreenshotSettings settings = screenshot_settings_from_environment();
    EXPECT_EQ(settings.path, std::optional<std::string>("/tmp/zunt_shot.png"));
    EXPECT_EQ(settings.frame, 3u);
    unsetenv(kScreenshotVariable);
    settings = screenshot_settings_from_environment();
    EXPECT_FALSE(settings.path.has_value());
    EXPECT_EQ(settings.frame, 10u);
    unsetenv(kScreenshotFrameVariable);
}

// Each result is turned into "WxH" on success or into the error's display text, so a single string
// comparison covers both outcomes. Sizes from 1 to 8192 a side are accepted. 4294967616 is 2^32 +
// 320, and it is still refused, with its full digits echoed in the message.
TEST(WindowSize, ComesFromTheConfigurationWithinTheSurfaceLimit) {
    struct Case {
        const char* ini;
        const char* expected;  // "WxH" or the error text
    };
    const Case cases[] = {
        {"WINDOW_WIDTH=320\nWINDOW_HEIGHT=180\n", "320x180"},
        {"WINDOW_WIDTH=1\nWINDOW_HEIGHT=8192\n", "1x8192"},
        {"WINDOW_HEIGHT=180\n", "WINDOW_WIDTH not found in config"},
        {"WINDOW_WIDTH=320\n", "WINDOW_HEIGHT not found in config"},
        {"WINDOW_WIDTH=-5\nWINDOW_HEIGHT=180\n",
         "Config key WINDOW_WIDTH is not a window size from 1 to 8192: -5"},
        {"WINDOW_WIDTH=320\nWINDOW_HEIGHT=0\n",
         "Config key WINDOW_HEIGHT is not a window size from 1 to 8192: 0"},
        {"WINDOW_WIDTH=4294967616\nWINDOW_HEIGHT=180\n",
         "Config key WINDOW_WIDTH is not a window size from 1 to 8192: 4294967616"},
    };
    for (const Case& c : cases) {
        Result<Extent2D> size = window_size_from_config(EngineConfig::from_ini(c.ini));
        const std::string text =
            size ? std::to_string(size->width) + "x" + std::to_string(size->height)
                 : size.error()->display();
        EXPECT_EQ(text, c.expected) << c.ini;
    }
}

// The result does not follow the offered order: DepthClipControl and TimestampQuery come before
// Float32Filterable. ShaderF16 is absent even though it is offered and not masked.
TEST(DeviceFeatures, RequestsWhatIsOfferedLessTheMaskedOnes) {
    const std::vector<WGPUFeatureName> offered = {
        WGPUFeatureName_Float32Filterable, WGPUFeatureName_ShaderF16,
        WGPUFeatureName_DepthClipControl, WGPUFeatureName_TimestampQuery};
    EXPECT_EQ(requested_device_features(offered, {}),
              (std::vector<WGPUFeatureName>{WGPUFeatureName_DepthClipControl,
                                            WGPUFeatureName_TimestampQuery,
                                            WGPUFeatureName_Float32Filterable}));
    // Masking two of the three requested features leaves only TimestampQuery.
    const std::vector<WGPUFeatureName> masked = {WGPUFeatureName_DepthClipControl,
                                                 WGPUFeatureName_Float32Filterable};
    EXPECT_EQ(requested_device_features(offered, masked),
              std::vector<WGPUFeatureName>{WGPUFeatureName_TimestampQuery});
    EXPECT_TRUE(requested_device_features({}, {}).empty());
}

// Each kind picks a base: Fixed uses its two numbers, Surface and Render use those extents, and
// the Div kinds divide by a. Every dimension is then raised to at least 1. SurfaceDiv 3 on 100x50
// gives 33x16 by integer division. RenderDiv 1000 on 320x180 gives 0x0, which becomes 1x1. A
// divisor of 0 acts like 1.
TEST(PassTextureSize, FollowsTheSurfaceOrRenderSizeAndIsNeverZero) {
    using K = PassTextureSizeKind;
    struct Case {
        PassTextureSize size;
        Extent2D surface;
        Extent2D render;
        Extent2D expected;
    };
    const Case cases[] = {
        {{K::Fixed, 16, 8}, {640, 360}, {320, 180}, {16, 8}},
        {{K::Fixed, 0, 0}, {640, 360}, {320, 180}, {1, 1}},
        {{K::Surface, 0, 0}, {640, 360}, {320, 180}, {640, 360}},
        {{K::SurfaceDiv, 2, 0}, {640, 360}, {320, 180}, {320, 180}},
        {{K::SurfaceDiv, 2, 0}, {1, 1}, {1, 1}, {1, 1}},
        {{K::SurfaceDiv, 0, 0}, {640, 360}, {320, 180}, {640, 360}},
        {{K::SurfaceDiv, 3, 0}, {100, 50}, {1, 1}, {33, 16}},
        {{K::Render, 0, 0}, {640, 360}, {320, 180}, {320, 180}},
        {{K::RenderDiv, 4, 0}, {640, 360}, {320, 180}, {80, 45}},
        {{K::RenderDiv, 1000, 0}, {640, 360}, {320, 180}, {1, 1}},
        {{K::Render, 0, 0}, {640, 360}, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        // The kind is printed as a number, together with the first value, so a failing row can be
        // found.
        EXPECT_EQ(pass_texture_extent(c.size, c.surface, c.render), c.expected)
            << "kind " << static_cast<uint32_t>(c.size.kind) << " value " << c.size.a;
    }
}

// The larger side is halved down to 1, plus one level. 256x64 gives log2 256 = 8, so 9. For
// 300x200, floor(log2 300) = 8, also 9. 8192 gives 14, and 0x0 still has one level.
TEST(MipLevelCount, IsTheLog2OfTheLargerSidePlusOne) {
    EXPECT_EQ(mip_level_count(1, 1), 1u);
    EXPECT_EQ(mip_level_count(0, 0), 1u);
    EXPECT_EQ(mip_level_count(256, 64), 9u);
    EXPECT_EQ(mip_level_count(300, 200), 9u);
    EXPECT_EQ(mip_level_count(2, 1), 2u);
    EXPECT_EQ(mip_level_count(8192, 1), 14u);
}

// With the feature, every format passes through unchanged. Without it, only the three 32-bit float
// formats map to their 16-bit float counterparts, and RGBA8 sRGB stays as it is.
TEST(TextureFormats, ThirtyTwoBitFloatsFallBackToHalvesWithoutTheFeature) {
    for (WGPUTextureFormat f : {WGPUTextureFormat_RGBA32Float, WGPUTextureFormat_RG32Float,
                                WGPUTextureFormat_R32Float, kRgba, kHalf}) {
        EXPECT_EQ(filterable_texture_format(f, true), f);
    }
    EXPECT_EQ(filterable_texture_format(WGPUTextureFormat_RGBA32Float, false), kHalf);
    EXPECT_EQ(filterable_texture_format(WGPUTextureFormat_RG32Float, false),
              WGPUTextureFormat_RG16Float);
    EXPECT_EQ(filterable_texture_format(WGPUTextureFormat_R32Float, false),
              WGPUTextureFormat_R16Float);
    EXPECT_EQ(filterable_texture_format(kRgbaSrgb, false), kRgbaSrgb);
}

}  // namespace
}  // namespace zunt
