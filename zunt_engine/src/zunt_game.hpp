// The interface that a game library's game object implements.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

class ZuntGame {
  public:
    virtual ~ZuntGame() = default;

    // Called once, at the end of the engine's initialisation: create scenes,
    // register component types, spawn entities, add systems and resources.
    virtual Status start(Engine& engine) = 0;
};

}  // namespace zunt
