/*
 * Parses INI text line by line into an IniFile whose top_level and sections maps both hold
 * upper-cased keys. parse_ini checks the whole text for UTF-8 first and drops a leading byte order
 * mark. It then keeps a pointer to the map that key lines currently fill, and moves that pointer
 * at each section header. The getters look up the upper-cased key in top_level alone and convert
 * its text with parse_decimal_i64 or parse_bool_word.
 */
#include "ini_text.hpp"

#include "text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace zunt {

namespace {

// Only one enclosing pair is removed, and the size check keeps a lone `"` as it is. `""` becomes
// empty and `"a"b"` becomes `a"b`.
std::string_view strip_quotes(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::optional<std::string> IniFile::get_text(std::string_view key) const {
    // parse_ini stores keys upper-cased, so the lookup upper-cases as well: "log_levels" finds
    // "LOG_LEVELS".
    auto it = top_level.find(ascii_upper(key));
    if (it == top_level.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<int64_t> IniFile::get_int(std::string_view key) const {
    std::optional<std::string> text = get_text(key);
    if (!text) {
        return std::nullopt;
    }
    // A value that is present but is not a number also gives nothing, so callers cannot tell it
    // from an absent key.
    return parse_decimal_i64(*text);
}

std::optional<bool> IniFile::get_bool(std::string_view key) const {
    std::optional<std::string> text = get_text(key);
    if (!text) {
        return std::nullopt;
    }
    return parse_bool_word(*text);
}

std::optional<int64_t> parse_decimal_i64(std::string_view text) {
    bool negative = false;
    // Only one sign is taken. In "+-5" the '-' then fails the digit test.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the minimum value fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Checks before multiplying that value * 10 - digit stays at or above kMin. The division
        // truncates toward zero, which rounds this negative bound up. With 18 digits already read
        // as -922337203685477580, a digit 8 passes and gives kMin exactly, while a digit 9 is
        // rejected.
        if (value < (kMin + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // "9223372036854775808" without a '-' accumulates to kMin, whose negation does not fit in
    // int64_t.
    if (value == kMin) {
        return std::nullopt;
    }
    return -value;
}

std::optional<bool> parse_bool_word(std::string_view text) {
    const std::string word = ascii_lower(text);
    if (word == "1" || word == "yes" || word == "true") {
        return true;
    }
    if (word == "0" || word == "no" || word == "false") {
        return false;
    }
    return std::nullopt;
}

Result<IniFile> parse_ini(std::string_view text) {
    // The byte order mark is itself valid UTF-8, so checking before stripping it loses nothing.
    if (!is_valid_utf8(text)) {
        return fail("the file is not valid UTF-8 text");
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }

    IniFile file;
    // std::map insertions keep pointers to existing elements valid, so `current` survives later
    // sections being added. A repeated header returns the same map, so same-named sections merge.
    std::map<std::string, std::string>* current = &file.top_level;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // With no '\n' left, the final line is the rest of the text. A trailing '\n' ends the loop
        // without producing an extra empty line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        const std::string_view line = trim_ascii_whitespace(raw);
        // A line is a comment only when ';' or '#' is its first non-blank character. A ';' after a
        // value stays part of the value.
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // A bare "[" fails here, because its last character is '[' itself. "[]" gives a
            // section with an empty name.
            if (line.back() != ']') {
                return fail(fmt::format("line {}: section header \"{}\" has no closing \"]\"",
                                        line_number, line));
            }
            const std::string name(trim_ascii_whitespace(line.substr(1, line.size() - 2)));
            current = &file.sections[name];
            continue;
        }
        // The first '=' splits the line, so "a = b = c" sets A to "b = c". A line "= x" stores x
        // under an empty key.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fail(
                fmt::format("line {}: expected \"key = value\", found \"{}\"", line_number, line));
        }
        std::string key = ascii_upper(trim_ascii_whitespace(line.substr(0, equals)));
        // Quotes are stripped after trimming, so white space inside the quotes is kept.
        const std::string_view value = strip_quotes(trim_ascii_whitespace(line.substr(equals + 1)));
        (*current)[std::move(key)] = std::string(value);
    }
    return file;
}

std::optional<std::string> log_levels_from_config(const IniFile& config) {
    // An empty LOG_LEVELS_RELEASE still wins, because only a missing key falls through.
    if (std::optional<std::string> text = config.get_text("LOG_LEVELS_RELEASE")) {
        return text;
    }
    return config.get_text("LOG_LEVELS");
}

}  // namespace zunt
