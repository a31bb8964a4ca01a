// Moves the ears and emitters of the spatial sound sinks and frees sinks that ran dry.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status audio_system(Engine& engine);

}  // namespace zunt
