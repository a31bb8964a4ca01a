// Draws the active camera of the active scene: builds the render graph on its first run, then
// updates every automatic camera aspect and calls the renderer.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status rendering_system(Engine& engine);

}  // namespace zunt
