/*
 * Tests the functions that turn a parsed config.ini into the window's start-up settings: title,
 * size, fullscreen flag, log levels and icon. Each test feeds text through config to one function
 * and checks the result. Where the function takes a StartupWarnings list, it also checks how many
 * warnings were added and their exact wording. The last test checks that
 * window_start_settings_from_config puts all of these together.
 */
#include "window_settings.hpp"

#include "builtin_icon.hpp"
#include "ico_fixtures.hpp"
#include "startup.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace zunt::native {
namespace {

// Records a non-fatal failure with the parser's message when the text does not parse, and returns
// an empty IniFile so the remaining checks still run.
IniFile config(std::string_view text) {
    Result<IniFile> file = parse_ini(text);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error()->display());
    return file ? std::move(*file) : IniFile{};
}

TEST(WindowSettings, TitleFallbackChain) {
    struct Case {
        std::string_view text;
        std::string title;
    };
    // WINDOW_TITLE wins over TITLE, and "Zunt" is used when neither is set. Keys after a section
    // header are not read, while keys before it are. Key names match in any case.
    const Case cases[] = {
        {"WINDOW_TITLE = Window\nTITLE = Plain\n", "Window"},
        {"TITLE = Plain\n", "Plain"},
        {"", "Zunt"},
        {"[game]\nWINDOW_TITLE = Hidden\nTITLE = Hidden\n", "Zunt"},
        {"TITLE = Top\n[game]\nWINDOW_TITLE = Hidden\n", "Top"},
        {"window_title = lower case key\n", "lower case key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_title_from_config(config(c.text)), c.title) << c.text;
    }
}

TEST(WindowSettings, SizeRules) {
    struct Case {
        std::string_view text;
        uint32_t width, height;
        bool warns;
    };
    // Both keys are needed, or 1280x720 is used with a warning. Each must be a whole number from 1
    // to 8192; a leading + is accepted. A side below 100 is raised to 100 with a warning, so
    // 1x8192 gives 100x8192. 4294968576 is 2^32 + 1280, and the expected warning shows it is
    // refused rather than wrapped to 1280.
    const Case cases[] = {
        {"WINDOW_WIDTH = 1920\nWINDOW_HEIGHT = 1080\n", 1920, 1080, false},
        {"", 1280, 720, false},
        {"WINDOW_WIDTH = 1920\n", 1280, 720, true},
        {"WINDOW_HEIGHT = 1080\n", 1280, 720, true},
        {"WINDOW_WIDTH = 100\nWINDOW_HEIGHT = 8192\n", 100, 8192, false},
        {"WINDOW_WIDTH = 1\nWINDOW_HEIGHT = 8192\n", 100, 8192, true},
        {"WINDOW_WIDTH = 640\nWINDOW_HEIGHT = 99\n", 640, 100, true},
        {"WINDOW_WIDTH = -1\nWINDOW_HEIGHT = 600\n", 1280, 720, true},
        {"WINDOW_WIDTH = 800\nWINDOW_HEIGHT = 0\n", 1280, 720, true},
        {"WINDOW_WIDTH = 8193\nWINDOW_HEIGHT = 600\n", 1280, 720, true},
        {"WINDOW_WIDTH = 4294968576\nWINDOW_HEIGHT = 600\n", 1280, 720, true},
        {"WINDOW_WIDTH = wide\nWINDOW_HEIGHT = 600\n", 1280, 720, true},
        {"WINDOW_WIDTH = +800\nWINDOW_HEIGHT = 600\n", 800, 600, false},
        {"[window]\nWINDOW_WIDTH = 800\nWINDOW_HEIGHT = 600\n", 1280, 720, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartupWarnings warnings;
        const WindowSize size = window_size_from_config(config(c.text), warnings);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
    }
    // The refusal warning quotes both raw values and names the fallback size.
    StartupWarnings warnings;
    window_size_from_config(config("WINDOW_WIDTH = -1\nWINDOW_HEIGHT = 600\n"), warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0].text,
        "Ignoring window size in config.ini (WINDOW_WIDTH = \"-1\", WINDOW_HEIGHT = \"600\"): "
        "both must be whole numbers from 1 to 8192; using 1280x720");

    warnings.clear();
    const WindowSize raised =
        window_size_from_config(config("WINDOW_WIDTH = 2\nWINDOW_HEIGHT = 2\n"), warnings);
    EXPECT_EQ(raised.width, 100u);
    EXPECT_EQ(raised.height, 100u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text,
              "Raising the window size in config.ini (2x2) to 100x100: a window is at least "
              "100x100");
}

TEST(WindowSettings, FullscreenRule) {
    struct Case {
        std::string_view text;
        bool fullscreen;
    };
    // Fullscreen is on when either key reads as true. "true", "YES" and "1" count as true, while
    // "on" and "maybe" do not. A false WINDOW_FULLSCREEN_RELEASE does not turn off a true
    // WINDOW_FULLSCREEN.
    const Case cases[] = {
        {"", false},
        {"WINDOW_FULLSCREEN = true\n", true},
        {"WINDOW_FULLSCREEN = YES\n", true},
        {"WINDOW_FULLSCREEN = false\nWINDOW_FULLSCREEN_RELEASE = true\n", true},
        {"WINDOW_FULLSCREEN = maybe\nWINDOW_FULLSCREEN_RELEASE = 1\n", true},
        {"WINDOW_FULLSCREEN = true\nWINDOW_FULLSCREEN_RELEASE = false\n", true},
        {"WINDOW_FULLSCREEN = 0\nWINDOW_FULLSCREEN_RELEASE = no\n", false},
        {"WINDOW_FULLSCREEN = on\n", false},
        {"[release]\nWINDOW_FULLSCREEN = true\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullscreen_from_config(config(c.text)), c.fullscreen) << c.text;
    }
}

TEST(WindowSettings, LogLevelKeys) {
    // LOG_LEVELS_RELEASE wins over LOG_LEVELS. A key that appears only inside a section gives no
    // value at all.
    EXPECT_EQ(log_levels_from_config(config("LOG_LEVELS = engine: debug\nLOG_LEVELS_RELEASE = "
                                            "engine: error\n")),
              "engine: error");
    EXPECT_EQ(log_levels_from_config(config("LOG_LEVELS = engine: debug\n")), "engine: debug");
    EXPECT_EQ(log_levels_from_config(config("[dev]\nLOG_LEVELS = engine: debug\n")), std::nullopt);
}

TEST(WindowSettings, IconFromResourcesOrBuiltIn) {
    test::TempDir resources;
    StartupWarnings warnings;

    // No icon.ico: the built-in icon, quietly.
    IconImage icon = load_window_icon(resources.path(), warnings);
    EXPECT_EQ(icon.pixels, builtin_icon().pixels);
    EXPECT_TRUE(warnings.empty());

    // A broken one: the built-in icon and a warning that names the file.
    test::write_file(resources / "icon.ico", "not an icon");
    // The same directory is reused, so writing icon.ico changes which branch load_window_icon
    // takes.
    icon = load_window_icon(resources.path(), warnings);
    EXPECT_EQ(icon.pixels, builtin_icon().pixels);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Failed to load window icon " + (resources / "icon.ico").string() +
                                    ": not an ICO file (the header does not mark an icon); using "
                                    "the built-in icon");

    // A good one.
    const test::Bytes rgba = test::pattern_rgba(48, 48);
    test::write_file(resources / "icon.ico",
                     test::as_string(test::ico_file({{48, 48, 32, test::png_file(48, 48, rgba)}})));
    // warnings still holds the earlier warning here, so this step checks only the decoded size and
    // pixels.
    icon = load_window_icon(resources.path(), warnings);
    EXPECT_EQ(icon.width, 48u);
    EXPECT_EQ(icon.pixels, rgba);
}

TEST(WindowSettings, StartSettingsTogether) {
    test::TempDir resources;
    StartupWarnings warnings;
    const WindowStartSettings settings = window_start_settings_from_config(
        config("TITLE = Demo\nWINDOW_WIDTH = 640\nWINDOW_HEIGHT = 360\n"
               "WINDOW_FULLSCREEN_RELEASE = true\n"),
        resources.path(), warnings);
    EXPECT_EQ(settings.attributes.title, "Demo");
    EXPECT_EQ(settings.attributes.inner_width, 640u);
    EXPECT_EQ(settings.attributes.inner_height, 360u);
    EXPECT_EQ(settings.attributes.min_inner_width, 100u);
    EXPECT_EQ(settings.attributes.min_inner_height, 100u);
    EXPECT_FALSE(settings.attributes.visible);
    // With no icon.ico in the temporary directory, the built-in icon is used; its width is 128.
    EXPECT_EQ(settings.attributes.icon.width, 128u);
    EXPECT_TRUE(settings.fullscreen);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace zunt::native
