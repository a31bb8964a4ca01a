// The text `zunt_native --help` prints.
#pragma once

#include <string_view>

namespace zunt::native {

// What the host does, and the environment variables that steer it. The host
// takes no other arguments: everything else comes from the environment and the
// game's res/config.ini.
std::string_view usage_text();

// True for "--help" and "-h".
bool is_help_argument(std::string_view argument);

}  // namespace zunt::native
