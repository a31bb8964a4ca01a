// The description of a render target: its label, how its size follows the
// surface or the render size, and its format.
#pragma once

#include <cstdint>
#include <string>

#include "extent.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

enum class PassTextureSizeKind : uint32_t {
    Fixed = 0,       // width a, height b
    Surface = 1,     // the surface size
    SurfaceDiv = 2,  // the surface size divided by a
    Render = 3,      // the render size
    RenderDiv = 4,   // the render size divided by a
};

struct PassTextureSize {
    PassTextureSizeKind kind = PassTextureSizeKind::Surface;
    uint32_t a = 0;
    uint32_t b = 0;
};

struct PassTextureDesc {
    std::string name;
    PassTextureSize size;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float;
};

// The size of a target of that kind for the given surface and render sizes;
// never 0 in either dimension. A divisor of 0 counts as 1. Evaluated when the
// target is created and again whenever the renderer re-creates it.
Extent2D pass_texture_extent(const PassTextureSize& size, Extent2D surface, Extent2D render);

}  // namespace zunt
