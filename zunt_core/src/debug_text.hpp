// The quoted form of texts in debug output: double quotes around the text,
// with backslash escapes for quotes, backslashes and control characters.
#pragma once

#include <string>
#include <string_view>

namespace zunt {

std::string quoted(std::string_view text);

}  // namespace zunt
