// A GPU shader: the pipeline of a CPU-side Shader.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <string>

#include "handles.hpp"

namespace zunt {

struct RendererShader {
    using Handle = RendererShaderHandle;

    std::string name;
};

}  // namespace zunt
