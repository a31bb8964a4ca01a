// Choosing the GPU back-end from the environment.
//
// ZUNT_GPU_BACKEND picks one back-end of the GPU library. Its value is
// compared exactly, letter case included:
//   "VULKAN"          Vulkan
//   "METAL"           Metal
//   "DX12"            Direct3D 12
//   "GL"              OpenGL
//   "BROWSER_WEBGPU"  a browser's WebGPU
// Unset, empty, or any other value: the library chooses among all back-ends.
// A chosen back-end that this machine lacks makes the adapter request fail
// with an error that names it and the variable.
#pragma once

#include <optional>
#include <string_view>

#include "webgpu/gpu.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::gpu {

inline constexpr const char* kGpuBackendVariable = "ZUNT_GPU_BACKEND";

// The back-end a value of ZUNT_GPU_BACKEND selects; Undefined ("any") for
// no value and for every value not listed above.
WGPUBackendType parse_gpu_backend(std::optional<std::string_view> value);

// An adapter request for the back-end that ZUNT_GPU_BACKEND selects, naming
// the variable in its errors; everything else at its default.
AdapterRequest adapter_request_from_environment();

}  // namespace zunt::gpu
