// A GPU material: the bind groups and parameter buffer of a CPU-side Material.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct RendererMaterial {
    using Handle = RendererMaterialHandle;

    std::string name;
};

}  // namespace zunt
