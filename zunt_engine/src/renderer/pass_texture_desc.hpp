// The description of a render target: its label, how its size follows the
// surface or the render size, and its format.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace zunt
