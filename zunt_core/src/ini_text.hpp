// The reader of INI configuration files (the game's config.ini), shared by
// the host and a runtime library so that both read the log levels alike.
//
// Format, one entry per line:
//   key = value        a key of the current section; the first "=" splits
//   [name]             starts the section "name"
//   ; text, # text     comment lines
// Blank lines are skipped and white space around keys and values is trimmed.
// A value enclosed in one pair of double quotes loses the quotes. Keys are
// matched without regard to ASCII letter case; a later key replaces an earlier
// one of the same section. Keys above the first section header form the
// top level, which is all that `get_text`, `get_int` and `get_bool` see: keys
// under a section header belong to that section only.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zunt {

struct IniFile {
    // Top-level keys, upper-cased (ASCII), to their values.
    std::map<std::string, std::string> top_level;
    // Section name (as written) to its upper-cased keys and values.
    std::map<std::string, std::map<std::string, std::string>> sections;

    // The top-level value of `key`, or nothing when the key is absent.
    std::optional<std::string> get_text(std::string_view key) const;
    // The top-level value read as a signed 64-bit decimal integer (an optional
    // sign and digits only); nothing when absent or not such a number.
    std::optional<int64_t> get_int(std::string_view key) const;
    // The top-level value read as a boolean word: "1", "yes", "true" and "0",
    // "no", "false" in any letter case; nothing when absent or another word.
    std::optional<bool> get_bool(std::string_view key) const;
};

// Parses the text of an INI file. Fails on text that is not UTF-8, a line that
// is neither blank, a comment, a section header nor a key and value, and an
// unterminated section header; the message names the line.
Result<IniFile> parse_ini(std::string_view text);

// Parses a signed 64-bit decimal integer: one optional sign, then digits only.
std::optional<int64_t> parse_decimal_i64(std::string_view text);

// Reads the boolean words accepted by `IniFile::get_bool`.
std::optional<bool> parse_bool_word(std::string_view text);

// The log-level text of a configuration: LOG_LEVELS_RELEASE, else
// LOG_LEVELS (top level only); nothing when neither is set.
std::optional<std::string> log_levels_from_config(const IniFile& config);

}  // namespace zunt
