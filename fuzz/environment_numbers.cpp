// The numbers read from ZUNT_* environment variables: the screenshot's frame
// (ZUNT_SCREENSHOT_FRAME) and the host's time limits (ZUNT_HOT_RELOAD_TIMEOUT),
// checked against what their rules say: an optional "+" (the frame only),
// then decimal digits alone, within range; anything else gives the default
// (the frame 10) or nothing.
#include <cstdint>
#include <limits>
#include <string>

#include "env_lookup.hpp"
#include "fuzz_support.hpp"
#include "renderer/state/screenshot_settings.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {{"frame", bytes_of("10")},         {"plus", bytes_of("+7")},
            {"large", bytes_of("4294967295")}, {"over", bytes_of("4294967296")},
            {"minus", bytes_of("-1")},         {"blank", bytes_of(" 5")}};
}

}  // namespace zunt::fuzz

namespace {

// The value of `digits` when it is one or more decimal digits and at most
// `max`; nothing otherwise.
std::optional<std::uint64_t> digits_value(std::string_view digits, std::uint64_t max) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zunt::fuzz::as_text(data, size);

    const std::string_view unsigned_part = text.starts_with('+') ? text.substr(1) : text;
    const std::optional<std::uint64_t> frame =
        digits_value(unsigned_part, std::numeric_limits<std::uint32_t>::max());
    FUZZ_CHECK(zunt::parse_screenshot_frame(text) == (frame ? *frame : 10u));
    FUZZ_CHECK(zunt::screenshot_settings_from("shot.png", text).frame ==
               zunt::parse_screenshot_frame(text));
    FUZZ_CHECK(zunt::screenshot_settings_from(std::nullopt, text).frame == 10u);

    const std::optional<std::int64_t> seconds = zunt::native::positive_whole_number(text);
    const std::optional<std::uint64_t> expected =
        digits_value(text, std::numeric_limits<std::int64_t>::max());
    if (expected && *expected >= 1) {
        FUZZ_CHECK(seconds && static_cast<std::uint64_t>(*seconds) == *expected);
    } else {
        FUZZ_CHECK(!seconds);  // a sign, a blank, 0, too large, or no number
    }
    return 0;
}
