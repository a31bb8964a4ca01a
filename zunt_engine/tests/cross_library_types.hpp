// Types shared by the test game library and the test that loads it: each
// side compiles its own copy of them and of the engine code.
#pragma once

#include <glm/vec3.hpp>

#include "zunt_game.hpp"

namespace zunt::testing {

struct LibraryVelocity {
    glm::vec3 value{0.0f, 0.0f, 0.0f};
};

struct LibraryFrameCounter {
    int frames = 0;
};

// The entry point of the test game library.
using MakeTestGame = ZuntGame* (*)();
inline constexpr const char* kMakeTestGameSymbol = "zunt_make_test_game";

}  // namespace zunt::testing
