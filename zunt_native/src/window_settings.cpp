/*
 * Derives the window's start settings from config.ini: the title, inner size, icon and fullscreen
 * flag. Problems with the size or icon become start-up warnings and fall back to defaults instead
 * of failing start-up.
 */
#include "window_settings.hpp"

#include "builtin_icon.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace zunt::native {

namespace {

// Missing, non-integer and out-of-range values all become nothing. For example, 0 and -5 are
// rejected; only values from 1 to kMaxWindowDimension pass.
std::optional<uint32_t> valid_dimension(std::optional<int64_t> value) {
    if (!value || *value < 1 || *value > kMaxWindowDimension) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

}  // namespace

std::string window_title_from_config(const IniFile& config) {
    // WINDOW_TITLE takes precedence over TITLE; with neither, the default title is used.
    if (std::optional<std::string> title = config.get_text("WINDOW_TITLE")) {
        return *title;
    }
    if (std::optional<std::string> title = config.get_text("TITLE")) {
        return *title;
    }
    return kDefaultWindowTitle;
}

WindowSize window_size_from_config(const IniFile& config, StartupWarnings& warnings) {
    const std::optional<std::string> width_text = config.get_text("WINDOW_WIDTH");
    const std::optional<std::string> height_text = config.get_text("WINDOW_HEIGHT");
    // With neither key set, the default size is returned without a warning. A warning appears only
    // when at least one key is given.
    if (!width_text && !height_text) {
        return {};
    }
    const std::optional<uint32_t> width = valid_dimension(config.get_int("WINDOW_WIDTH"));
    const std::optional<uint32_t> height = valid_dimension(config.get_int("WINDOW_HEIGHT"));
    // One bad value drops both. For example, WINDOW_WIDTH = 800 with WINDOW_HEIGHT = "tall" gives
    // the default size and a warning that quotes both.
    if (width && height) {
        // The window never gets smaller than its minimum: it is made at the
        // size it will have.
        const WindowSize raised{std::max(*width, kMinWindowInnerSize),
                                std::max(*height, kMinWindowInnerSize)};
        if (raised.width != *width || raised.height != *height) {
            warnings.push_back(
                {"default", fmt::format("Raising the window size in config.ini ({}x{}) to {}x{}: "
                                        "a window is at least {}x{}",
                                        *width, *height, raised.width, raised.height,
                                        kMinWindowInnerSize, kMinWindowInnerSize)});
        }
        return raised;
    }
    const auto describe = [](const char* key, const std::optional<std::string>& text) {
        return text ? fmt::format("{} = \"{}\"", key, *text) : fmt::format("no {}", key);
    };
    warnings.push_back(
        {"default",
         fmt::format("Ignoring window size in config.ini ({}, {}): both must be whole numbers "
                     "from 1 to {}; using {}x{}",
                     describe("WINDOW_WIDTH", width_text), describe("WINDOW_HEIGHT", height_text),
                     kMaxWindowDimension, kDefaultWindowWidth, kDefaultWindowHeight)});
    return {};
}

bool fullscreen_from_config(const IniFile& config) {
    // Either key set to true turns fullscreen on. Comparing with `== true` treats a missing or
    // unreadable value as false.
    return config.get_bool("WINDOW_FULLSCREEN") == true ||
           config.get_bool("WINDOW_FULLSCREEN_RELEASE") == true;
}

IconImage load_window_icon(const std::filesystem::path& resources_directory,
                           StartupWarnings& warnings) {
    const std::filesystem::path path = resources_directory / "icon.ico";
    std::error_code error;
    // A missing icon.ico, or one whose existence cannot be checked, silently uses the built-in
    // icon. Only a file that exists but fails to read produces a warning.
    if (!std::filesystem::exists(path, error)) {
        return builtin_icon();
    }
    Result<IconImage> icon = read_ico_file(path);
    if (!icon) {
        warnings.push_back({"default", fmt::format("Failed to load window icon {}: {}; using the "
                                                   "built-in icon",
                                                   path.string(), icon.error()->display())});
        return builtin_icon();
    }
    return std::move(*icon);
}

WindowStartSettings window_start_settings_from_config(
    const IniFile& config, const std::filesystem::path& resources_directory,
    StartupWarnings& warnings) {
    WindowStartSettings settings;
    settings.attributes.title = window_title_from_config(config);
    const WindowSize size = window_size_from_config(config, warnings);
    settings.attributes.inner_width = size.width;
    settings.attributes.inner_height = size.height;
    settings.attributes.icon = load_window_icon(resources_directory, warnings);
    settings.fullscreen = fullscreen_from_config(config);
    return settings;
}

}  // namespace zunt::native
