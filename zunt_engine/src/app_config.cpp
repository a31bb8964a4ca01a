/*
 * Turns config.ini text into a table of upper-cased keys and text values, then reads those values
 * back as integers, booleans or clamped count limits. `from_ini` fills `values_`, and `set` also
 * writes to it. Every reader goes through `get_text`, which upper-cases the key, so key lookups
 * ignore letter case. `get_int` uses the strict decimal parser below, and `get_limit` adds
 * fallback and clamping on top of `get_int`.
 */
#include "app_config.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "log.hpp"
#include "text.hpp"

namespace zunt {
namespace {

// The reason texts of integer parsing.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
// These texts reach callers as the reason part of `get_int`'s "is not a valid integer" error.
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Accepts one optional sign followed by ASCII digits only, so spaces, a "0x" prefix or digit
// separators all give kInvalidDigit, and a lone "+" or "-" does too.
std::expected<int64_t, std::string_view> parse_int64(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(kEmpty);
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty()) {
            return std::unexpected(kInvalidDigit);
        }
    }
    // Every character is checked before any arithmetic, so "99999999999999999999x" reports an
    // invalid digit rather than an overflow.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::unexpected(kInvalidDigit);
        }
    }
    // Accumulate towards the sign so that the most negative value fits.
    int64_t value = 0;
    for (char c : text) {
        const int digit = c - '0';
        if (negative) {
            // The next step `value * 10 - digit` stays at or above min exactly when this check
            // fails. For "-9223372036854775808" the last step has value -922337203685477580 and
            // (min + 8) / 10 equal to it, so the result is min. With a final 9, (min + 9) / 10
            // truncates to -922337203685477579, which value is below, so the parse stops with
            // kTooSmall.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
                return std::unexpected(kTooSmall);
            }
            value = value * 10 - digit;
        } else {
            // Mirror of the negative check. For "9223372036854775807" the last step has value
            // 922337203685477580, equal to (max - 7) / 10, so it fits. With a final 8, (max - 8) /
            // 10 is 922337203685477579, and the parse stops with kTooLarge.
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
                return std::unexpected(kTooLarge);
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace

EngineConfig EngineConfig::from_ini(std::string_view text) {
    EngineConfig config;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line with no line feed still counts, and ends at the end of the text.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // A carriage return before the line feed is white space and goes with
        // the trim.
        const std::string_view line = trim_whitespace(text.substr(start, end - start));
        // For that last line `start` passes `text.size()`, which ends the loop.
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') {
            continue;
        }
        // Only the first "=" splits, so "A=b=c" stores "b=c" under "A".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The key is trimmed and upper-cased, while the value is only trimmed and keeps its case.
        // `insert_or_assign` lets a later line overwrite an earlier one with the same key.
        config.values_.insert_or_assign(ascii_upper(trim_whitespace(line.substr(0, equals))),
                                        std::string(trim_whitespace(line.substr(equals + 1))));
    }
    return config;
}

void EngineConfig::set(std::string_view key, int64_t value) {
    values_.insert_or_assign(ascii_upper(key), fmt::format("{}", value));
}

const std::string* EngineConfig::get_text(std::string_view key) const {
    // Upper-casing here matches how keys were stored, so "max_textures" finds "MAX_TEXTURES".
    auto it = values_.find(ascii_upper(key));
    return it == values_.end() ? nullptr : &it->second;
}

Result<int64_t> EngineConfig::get_int(std::string_view key) const {
    const std::string* value = get_text(key);
    if (value == nullptr) {
        return fail(fmt::format("{} not found in config", key));
    }
    auto parsed = parse_int64(*value);
    if (!parsed) {
        return fail(fmt::format("Config key {} is not a valid integer: {}", key, parsed.error()));
    }
    return *parsed;
}

Result<bool> EngineConfig::get_bool(std::string_view key) const {
    const std::string* value = get_text(key);
    if (value == nullptr) {
        return fail(fmt::format("{} not found in config", key));
    }
    // Lower-casing lets "TRUE" and "Yes" match. Any other word, such as "on", falls through to the
    // error.
    const std::string word = ascii_lower(*value);
    if (word == "1" || word == "yes" || word == "true") {
        return true;
    }
    if (word == "0" || word == "no" || word == "false") {
        return false;
    }
    return fail(fmt::format("Config key {} is not a valid bool: {}", key, *value));
}

uint32_t get_limit(const EngineConfig& config, std::string_view key, uint32_t fallback,
                   uint32_t max) {
    // The key is looked up first to tell a missing key, which falls back silently, from a present
    // but bad value, which warns.
    const std::string* text = config.get_text(key);
    if (text == nullptr) {
        return fallback;
    }
    auto value = config.get_int(key);
    if (!value) {
        ZUNT_LOG_WARN("engine", "Config key {} has the invalid value \"{}\": using the default {}",
                      key, *text, fallback);
        return fallback;
    }
    // A negative value takes the fallback rather than being clamped up to zero.
    if (*value < 0) {
        ZUNT_LOG_WARN("engine", "Config key {} is negative ({}): using the default {}", key, *value,
                      fallback);
        return fallback;
    }
    // With max 255, a stored 300 returns 255 with a warning. The fallback itself is never checked
    // against max.
    if (*value > static_cast<int64_t>(max)) {
        ZUNT_LOG_WARN("engine", "Config key {} is {}, above the limit {}: using {}", key, *value,
                      max, max);
        return max;
    }
    // At this point the value lies in 0..max, so the cast keeps it unchanged.
    return static_cast<uint32_t>(*value);
}

}  // namespace zunt
