// Small text helpers shared by the configuration and log-level readers.
#pragma once

#include <string>
#include <string_view>

namespace zunt {

// Removes Unicode white space (ASCII blanks, tab, line feed, vertical tab,
// form feed, carriage return, and the non-ASCII White_Space code points) from
// both ends of UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// Removes ASCII white space (blank, tab, line feed, vertical tab, form feed,
// carriage return) from both ends.
std::string_view trim_ascii_whitespace(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// ASCII letters only; every other byte stays as it is.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace zunt
