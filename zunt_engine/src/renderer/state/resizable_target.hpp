// What the renderer remembers of a target that follows the surface or the
// render size, to build it again after a size change.
#pragma once

#include <string>
#include <variant>

#include "renderer/pass_texture_desc.hpp"

namespace zunt {

// A depth texture: always at the render size.
struct DepthTargetDesc {
    std::string label;
};

// A colour target with its size rule, or a depth texture.
using ResizableTarget = std::variant<PassTextureDesc, DepthTargetDesc>;

}  // namespace zunt
