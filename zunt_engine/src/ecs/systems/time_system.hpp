// Adds the previous frame's duration to TimeComponent: time += s, delta = s.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status time_system(Engine& engine);

}  // namespace zunt
