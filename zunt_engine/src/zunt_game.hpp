// The interface that a game library's game object implements.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

// Sends the log records of the calling copy of the engine code (a game
// library's) through the logger of the copy that built `engine`, so that a
// game's lines reach standard error with the host's format and levels. The
// game object's start does it before the game's own start runs.
void route_game_logging(const Engine& engine);

class ZuntGame {
  public:
    virtual ~ZuntGame() = default;

    // Called once, at the end of the engine's initialisation: create scenes,
    // register component types, spawn entities, add systems and resources.
    virtual Status start(Engine& engine) = 0;
};

}  // namespace zunt
