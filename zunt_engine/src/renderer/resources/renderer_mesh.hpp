// A GPU mesh: vertex and index buffers.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct RendererMesh {
    using Handle = RendererMeshHandle;

    std::string name;
};

}  // namespace zunt
