// A sound, loaded by the game-facing code. Its data joins with the loaders that fill it.
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct Sound {
    using Handle = SoundHandle;

    std::string name;
};

}  // namespace zunt
