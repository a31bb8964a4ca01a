// A CPU-side mesh, loaded by the game-facing code. Its data joins with the loaders that fill it.
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct Mesh {
    using Handle = MeshHandle;

    std::string name;
};

}  // namespace zunt
