/*
 * Reads and writes the cook-time cache as text. read_cook_times loads the file, checks it is UTF-8
 * and hands it to parse_cook_times, which keeps each well-formed entry under the root joined with
 * its path. format_cook_times turns a table back into lines relative to the root, and
 * write_cook_times writes that text over the file. A failed or non-UTF-8 read gives an empty
 * table, not an error.
 */
#include "cook_cache.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <span>

#include "file_io.hpp"
#include "log.hpp"

namespace zunt::assets {

namespace {

// Accepts only ASCII digits after at most one '+'; empty text, a lone '+', a '-' or any other
// character gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: value * 10 + digit fits exactly when value <= (max - digit)
        // / 10, so 18446744073709551615 parses and 18446744073709551616 fails at its last digit.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

CookTimes parse_cook_times(const std::filesystem::path& root, std::string_view text) {
    CookTimes times;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            start = end + 1;
        }
        // Only the first TAB splits, so a path holding a TAB stays whole; lines without one, empty
        // lines included, are skipped.
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        const std::optional<std::uint64_t> ms = parse_u64(line.substr(0, tab));
        if (!ms)
            continue;
        // Assigned rather than inserted, so the later line for a path wins.
        times[root / std::filesystem::path(std::string(line.substr(tab + 1)))] = *ms;
    }
    return times;
}

CookTimes read_cook_times(const std::filesystem::path& root) {
    auto bytes = read_file_bytes(root / kCookCacheFileName);
    if (!bytes)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_utf8(text))
        return {};
    return parse_cook_times(root, text);
}

std::string format_cook_times(const std::filesystem::path& root, const CookTimes& times) {
    std::string text;
    for (const auto& [path, ms] : times) {
        const std::string line = lossy_utf8(relative_to_root_text(path, root));
        // The format has no escapes: a line feed would split the entry, and a
        // carriage return at the end would be read back as the line's end.
        if (line.find('\n') != std::string::npos || line.ends_with('\r')) {
            ZUNT_LOG_WARN("resources",
                          "{} is left out of the cook-time cache: its path cannot be written "
                          "as one line",
                          quote_path(path));
            continue;
        }
        text += fmt::format("{}\t{}\n", ms, line);
    }
    return text;
}

Status write_cook_times(const std::filesystem::path& root, const CookTimes& times) {
    const std::string text = format_cook_times(root, times);
    return write_file_bytes(
        root / kCookCacheFileName,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint64_t whole_milliseconds(std::chrono::nanoseconds duration) {
    // Zero and negative durations give 0; the division truncates, so 1'999'999 ns gives 1 ms.
    if (duration.count() <= 0)
        return 0;
    return static_cast<std::uint64_t>(duration.count()) / 1'000'000;
}

}  // namespace zunt::assets
