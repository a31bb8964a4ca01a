// Reading C strings that cross the table: null and UTF-8 checks with the
// decoder's own messages, and the lossy conversion used on the host's side.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zunt::runtime {

// Where UTF-8 text stops being valid: `valid_up_to` bytes are good; then
// either an invalid sequence of `error_length` (1 to 3) bytes, or, with no
// length, a sequence cut short by the end of the text.
struct Utf8Error {
    size_t valid_up_to = 0;
    std::optional<size_t> error_length;

    // "invalid utf-8 sequence of {n} bytes from index {i}" or
    // "incomplete utf-8 byte sequence from index {i}".
    std::string message() const;
};

// The first fault of `bytes`, or nothing when all of it is valid UTF-8.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// The text of a C string: fails with "null cstr" for a null pointer and with
// the decoder's message for text that is not UTF-8. The view points into
// `text`.
Result<std::string_view> read_c_string(const char* text);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zunt::runtime
