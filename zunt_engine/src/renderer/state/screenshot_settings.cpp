/*
 * Turns the two screenshot environment variables into ScreenshotSettings.
 * screenshot_settings_from_environment reads the variables and hands their texts to
 * screenshot_settings_from. That function accepts the path only when it is well-formed UTF-8 and
 * only then parses the frame. parse_screenshot_frame falls back to the default frame for any text
 * it rejects, so a bad frame never cancels a screenshot.
 */
#include "renderer/state/screenshot_settings.hpp"

#include <cstdlib>

namespace zunt {

namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected.
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point each sequence length may encode, so anything below it is
        // overlong: C0 80 decodes to 0 with length 2, which is under 0x80 and fails.
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string_view> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

}  // namespace

uint32_t parse_screenshot_frame(std::optional<std::string_view> value) {
    if (!value || !is_utf8(*value)) {
        return kDefaultScreenshotFrame;
    }
    std::string_view digits = *value;
    // Only one leading '+' is dropped; a second one then fails the digit check, so "++5" gives the
    // default.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return kDefaultScreenshotFrame;
    }
    uint64_t frame = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return kDefaultScreenshotFrame;
        }
        frame = frame * 10 + static_cast<uint64_t>(c - '0');
        // Checked after every digit, so before each step the value is at most UINT32_MAX and the
        // uint64_t arithmetic cannot overflow; "4294967296" gives the default.
        if (frame > UINT32_MAX) {
            return kDefaultScreenshotFrame;
        }
    }
    return static_cast<uint32_t>(frame);
}

ScreenshotSettings screenshot_settings_from(std::optional<std::string_view> path,
                                            std::optional<std::string_view> frame) {
    ScreenshotSettings settings;
    // A missing path or one that is not UTF-8 returns the defaults, so there is no screenshot and
    // the frame text is never parsed.
    if (!path || !is_utf8(*path)) {
        return settings;
    }
    settings.path = std::string(*path);
    settings.frame = parse_screenshot_frame(frame);
    return settings;
}

ScreenshotSettings screenshot_settings_from_environment() {
    std::optional<std::string_view> path = environment_text(kScreenshotVariable);
    // An unset path returns early, so the frame variable is not even read.
    if (!path) {
        return {};
    }
    return screenshot_settings_from(path, environment_text(kScreenshotFrameVariable));
}

}  // namespace zunt
