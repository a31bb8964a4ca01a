// Turns the queued input records into this frame's InputComponent.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status input_system(Engine& engine);

}  // namespace zunt
