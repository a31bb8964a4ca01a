// A GPU texture: a render target, a depth texture or an uploaded image.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct RendererTexture {
    using Handle = RendererTextureHandle;

    std::string name;
};

}  // namespace zunt
