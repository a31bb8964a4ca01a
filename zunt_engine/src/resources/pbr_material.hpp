// A PBR material of the game-facing code. Its data joins with the loaders that fill it.
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct PBRMaterial {
    using Handle = PBRMaterialHandle;

    std::string name;
};

}  // namespace zunt
