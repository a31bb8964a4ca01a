// What creating a runtime again needs (a runtime swap of hot reload): the
// resources directory and the configuration file as NUL-terminated texts,
// and a counted reference to the window.
#pragma once

#include <string>

#include "window/window.hpp"

namespace zunt::native {

struct RuntimeCreateContext {
    std::string resources_path;
    std::string config_path;
    platform::WindowRef window;
};

}  // namespace zunt::native
