// The cook-time cache: the text file ".zunt_assets_cache" in the root, one
// line per output, "{milliseconds}\t{path relative to the root}\n", sorted by
// path component by component. It only records; nothing decides from it what
// to rebuild.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "error.hpp"
#include "path_text.hpp"

namespace zunt::assets {

inline constexpr std::string_view kCookCacheFileName = ".zunt_assets_cache";

// Output path (the root joined with the recorded relative path) to its build
// time in whole milliseconds, in the cache's order.
using CookTimes = std::map<std::filesystem::path, std::uint64_t, PathLess>;

// The cache's table; a missing, unreadable or non-UTF-8 file gives an empty
// table and malformed lines are skipped.
CookTimes read_cook_times(const std::filesystem::path& root);
// The table of a cache text. A line is kept when it has a TAB and the part
// before the first TAB is an unsigned 64-bit decimal (optional leading '+');
// a CR before the LF is dropped; a later line for the same path wins.
CookTimes parse_cook_times(const std::filesystem::path& root, std::string_view text);

// The cache text of a table. An entry whose path cannot be written as one
// line (a line feed in it, a carriage return at its end) is left out with a
// warning: it would be read back as another path.
std::string format_cook_times(const std::filesystem::path& root, const CookTimes& times);
// Replaces the cache file in the root.
Status write_cook_times(const std::filesystem::path& root, const CookTimes& times);

// Seconds times 1000 plus the sub-second part in whole milliseconds.
std::uint64_t whole_milliseconds(std::chrono::nanoseconds duration);

}  // namespace zunt::assets
