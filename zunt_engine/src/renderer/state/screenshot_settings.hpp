// The one-shot screenshot request read from the environment when the
// renderer is built:
//   ZUNT_SCREENSHOT        where the PNG goes; unset or not UTF-8: no screenshot
//   ZUNT_SCREENSHOT_FRAME  the frame to capture (read only with a path);
//                          default 10
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zunt {

inline constexpr const char* kScreenshotVariable = "ZUNT_SCREENSHOT";
inline constexpr const char* kScreenshotFrameVariable = "ZUNT_SCREENSHOT_FRAME";
inline constexpr uint32_t kDefaultScreenshotFrame = 10;

struct ScreenshotSettings {
    std::optional<std::string> path;  // empty: no screenshot (also after the capture)
    uint32_t frame = kDefaultScreenshotFrame;
};

// An optional single "+", then one or more decimal digits and nothing else,
// at most 4294967295; anything else (a "-", blanks, an empty text, no text,
// text that is not UTF-8) gives 10.
uint32_t parse_screenshot_frame(std::optional<std::string_view> value);

// From the two variables' values (none for an unset variable).
ScreenshotSettings screenshot_settings_from(std::optional<std::string_view> path,
                                            std::optional<std::string_view> frame);
ScreenshotSettings screenshot_settings_from_environment();

}  // namespace zunt
