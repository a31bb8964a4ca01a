// Errors reported by the GPU library, as the engine's boxed errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::gpu {

// An error caught by an error scope or handed to a request callback: its kind
// and the library's own message.
class GpuError final : public Error {
  public:
    GpuError(WGPUErrorType type, std::string message) : type_(type), message_(std::move(message)) {}

    // "<kind> error: <library message>", e.g. "Validation error: ...".
    std::string display() const override;
    std::string debug() const override;

    WGPUErrorType type() const { return type_; }
    const std::string& message() const { return message_; }

  private:
    WGPUErrorType type_;
    std::string message_;
};

// One message of the WGSL compiler. Lines and columns count from 1; 0 means
// the message has no position.
struct ShaderMessage {
    WGPUCompilationMessageType type = WGPUCompilationMessageType_Error;
    uint64_t line = 0;
    uint64_t column = 0;
    std::string text;
};

// A shader module that did not compile, with every message of the compiler.
class ShaderCompilationError final : public Error {
  public:
    ShaderCompilationError(std::string label, std::vector<ShaderMessage> messages)
        : label_(std::move(label)), messages_(std::move(messages)) {}

    // "Shader module \"<label>\" did not compile:" followed by one line per
    // message: "<label>:<line>:<column>: error: <text>".
    std::string display() const override;
    std::string debug() const override;

    const std::string& label() const { return label_; }
    const std::vector<ShaderMessage>& messages() const { return messages_; }

  private:
    std::string label_;
    std::vector<ShaderMessage> messages_;
};

// Names of enum values for messages ("Validation", "Vulkan", "CPU", ...);
// unknown values give their number.
std::string error_type_name(WGPUErrorType type);
std::string backend_type_name(WGPUBackendType type);
std::string adapter_type_name(WGPUAdapterType type);
std::string device_lost_reason_name(WGPUDeviceLostReason reason);
std::string compilation_message_type_name(WGPUCompilationMessageType type);

}  // namespace zunt::gpu
