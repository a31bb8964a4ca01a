// What creating a runtime again needs (a runtime swap of hot reload): the
// resources directory and the configuration file as NUL-terminated texts,
// a counted reference to the window, and in the shared-library mode the GPU
// objects every runtime draws with.
#pragma once

#include <memory>
#include <string>

#include "renderer/state/renderer_gpu.hpp"

#include "window/window.hpp"

namespace zunt::native {

struct RuntimeCreateContext {
    std::string resources_path;
    std::string config_path;
    platform::WindowRef window;
    // Released before the window reference: the surface, the queue, the
    // device, the adapter, the instance.
    std::shared_ptr<RendererGpu> gpu = {};
};

}  // namespace zunt::native
