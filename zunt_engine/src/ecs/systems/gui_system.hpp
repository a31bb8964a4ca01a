// Hands the debug window's interface callback of this frame to the GUI bridge.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status gui_system(Engine& engine);

}  // namespace zunt
