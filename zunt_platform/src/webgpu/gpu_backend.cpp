/*
 * Turns the value of ZUNT_GPU_BACKEND into a back-end by exact match against a fixed table, and
 * builds an adapter request from it. Only a recognised value fills backend_source, so adapter
 * errors name the variable just when it actually chose the back-end.
 */
#include "webgpu/gpu_backend.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

namespace zunt::gpu {

WGPUBackendType parse_gpu_backend(std::optional<std::string_view> value) {
    static constexpr std::array<std::pair<std::string_view, WGPUBackendType>, 5> kNames{{
        {"VULKAN", WGPUBackendType_Vulkan},
        {"METAL", WGPUBackendType_Metal},
        {"DX12", WGPUBackendType_D3D12},
        {"GL", WGPUBackendType_OpenGL},
        {"BROWSER_WEBGPU", WGPUBackendType_WebGPU},
    }};
    // Unset gives Undefined here. An empty string gives Undefined too, because it matches no name
    // in the loop below.
    if (!value) {
        return WGPUBackendType_Undefined;
    }
    for (const auto& [name, backend] : kNames) {
        if (*value == name) {
            return backend;
        }
    }
    return WGPUBackendType_Undefined;
}

AdapterRequest adapter_request_from_environment() {
    AdapterRequest request;
    const char* value = std::getenv(kGpuBackendVariable);
    std::optional<std::string_view> text;
    if (value != nullptr) {
        text = std::string_view(value);
    }
    request.backend = parse_gpu_backend(text);
    if (request.backend != WGPUBackendType_Undefined) {
        // `value` is non-null here: a null getenv leaves `text` empty, which gives Undefined. For
        // example, "METAL" gives "ZUNT_GPU_BACKEND=METAL".
        request.backend_source = fmt::format("{}={}", kGpuBackendVariable, value);
    }
    return request;
}

}  // namespace zunt::gpu
