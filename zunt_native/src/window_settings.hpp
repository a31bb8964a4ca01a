// The window's start settings from config.ini: title, size, fullscreen flag
// and icon.
#pragma once

#include "ico_reader.hpp"
#include "ini_file.hpp"
#include "startup_warning.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zunt::native {

inline constexpr uint32_t kDefaultWindowWidth = 1280;
inline constexpr uint32_t kDefaultWindowHeight = 720;
// Sizes from the configuration must lie in 1..kMaxWindowDimension.
inline constexpr uint32_t kMaxWindowDimension = 8192;
inline constexpr uint32_t kMinWindowInnerSize = 100;
inline constexpr const char* kDefaultWindowTitle = "Zunt";

// What the window is created with. Sizes are physical pixels.
struct WindowAttributes {
    std::string title;
    uint32_t inner_width = kDefaultWindowWidth;
    uint32_t inner_height = kDefaultWindowHeight;
    uint32_t min_inner_width = kMinWindowInnerSize;
    uint32_t min_inner_height = kMinWindowInnerSize;
    IconImage icon;
    // The window is shown only after the runtime's first update.
    bool visible = false;
};

// Consumed when the window is created; fullscreen (borderless, on the
// window's monitor) is applied once the window exists.
struct WindowStartSettings {
    WindowAttributes attributes;
    bool fullscreen = false;
};

struct WindowSize {
    uint32_t width = kDefaultWindowWidth;
    uint32_t height = kDefaultWindowHeight;
};

// WINDOW_TITLE, else TITLE, else "Zunt".
std::string window_title_from_config(const IniFile& config);

// WINDOW_WIDTH and WINDOW_HEIGHT when both are integers in 1..8192, else
// 1280 by 720. A present but unusable size adds a warning; so does a size
// below kMinWindowInnerSize, which is raised to it.
WindowSize window_size_from_config(const IniFile& config, StartupWarnings& warnings);

// WINDOW_FULLSCREEN true, else WINDOW_FULLSCREEN_RELEASE true.
bool fullscreen_from_config(const IniFile& config);

// The resources directory's icon.ico as RGBA, or the built-in icon when it is
// missing or cannot be decoded (the latter with a warning).
IconImage load_window_icon(const std::filesystem::path& resources_directory,
                           StartupWarnings& warnings);

WindowStartSettings window_start_settings_from_config(
    const IniFile& config, const std::filesystem::path& resources_directory,
    StartupWarnings& warnings);

}  // namespace zunt::native
