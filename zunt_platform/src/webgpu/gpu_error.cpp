/*
 * Formats the boxed GPU errors as text and names WebGPU enum values. GpuError and
 * ShaderCompilationError each give a display form for people and a debug form that quotes strings
 * through quoted(). The name functions serve both, and each falls back to the enum's number for
 * any value its switch does not list.
 */
#include "webgpu/gpu_error.hpp"

#include <fmt/format.h>

#include "debug_text.hpp"

namespace zunt::gpu {

std::string GpuError::display() const {
    return fmt::format("{} error: {}", error_type_name(type_), message_);
}

std::string GpuError::debug() const {
    return fmt::format("GpuError({}, {})", error_type_name(type_), quoted(message_));
}

std::string ShaderCompilationError::display() const {
    std::string text = fmt::format("Shader module \"{}\" did not compile:", label_);
    for (const ShaderMessage& message : messages_) {
        fmt::format_to(std::back_inserter(text), "\n{}:{}:{}: {}: {}", label_, message.line,
                       message.column, compilation_message_type_name(message.type), message.text);
    }
    return text;
}

std::string ShaderCompilationError::debug() const {
    std::string text = fmt::format("ShaderCompilationError({}, [", quoted(label_));
    for (size_t i = 0; i < messages_.size(); ++i) {
        const ShaderMessage& message = messages_[i];
        // The separator is empty before the first entry and ", " after it. Two messages give
        // [(3:7, "a"), (4:1, "b")] with quoted texts. The message type is left out of the debug
        // form.
        fmt::format_to(std::back_inserter(text), "{}({}:{}, {})", i == 0 ? "" : ", ", message.line,
                       message.column, quoted(message.text));
    }
    text += "])";
    return text;
}

std::string error_type_name(WGPUErrorType type) {
    switch (type) {
        case WGPUErrorType_NoError:
            return "NoError";
        case WGPUErrorType_Validation:
            return "Validation";
        case WGPUErrorType_OutOfMemory:
            return "OutOfMemory";
        case WGPUErrorType_Internal:
            return "Internal";
        case WGPUErrorType_Unknown:
            return "Unknown";
    }
    // An enum variable can hold a number that no case lists; such a value is written with its
    // number, e.g. "ErrorType(42)", rather than left empty.
    return fmt::format("ErrorType({})", static_cast<uint32_t>(type));
}

std::string backend_type_name(WGPUBackendType type) {
    switch (type) {
        case WGPUBackendType_Undefined:
            return "Undefined";
        case WGPUBackendType_Null:
            return "Null";
        case WGPUBackendType_WebGPU:
            return "WebGPU";
        case WGPUBackendType_D3D11:
            return "D3D11";
        case WGPUBackendType_D3D12:
            return "D3D12";
        case WGPUBackendType_Metal:
            return "Metal";
        case WGPUBackendType_Vulkan:
            return "Vulkan";
        case WGPUBackendType_OpenGL:
            return "OpenGL";
        case WGPUBackendType_OpenGLES:
            return "OpenGLES";
    }
    return fmt::format("BackendType({})", static_cast<uint32_t>(type));
}

std::string adapter_type_name(WGPUAdapterType type) {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU:
            return "DiscreteGPU";
        case WGPUAdapterType_IntegratedGPU:
            return "IntegratedGPU";
        case WGPUAdapterType_CPU:
            return "CPU";
        case WGPUAdapterType_Unknown:
            return "Unknown";
    }
    return fmt::format("AdapterType({})", static_cast<uint32_t>(type));
}

std::string device_lost_reason_name(WGPUDeviceLostReason reason) {
    switch (reason) {
        case WGPUDeviceLostReason_Unknown:
            return "Unknown";
        case WGPUDeviceLostReason_Destroyed:
            return "Destroyed";
        case WGPUDeviceLostReason_CallbackCancelled:
            return "CallbackCancelled";
        case WGPUDeviceLostReason_FailedCreation:
            return "FailedCreation";
    }
    return fmt::format("DeviceLostReason({})", static_cast<uint32_t>(reason));
}

// These names are lower case, unlike the other name functions, because they sit inside the
// compiler-style lines that ShaderCompilationError::display writes.
std::string compilation_message_type_name(WGPUCompilationMessageType type) {
    switch (type) {
        case WGPUCompilationMessageType_Error:
            return "error";
        case WGPUCompilationMessageType_Warning:
            return "warning";
        case WGPUCompilationMessageType_Info:
            return "info";
    }
    return fmt::format("message({})", static_cast<uint32_t>(type));
}

}  // namespace zunt::gpu
