// The thin C++ layer over the WebGPU C API: blocking requests for adapters
// and devices, error scopes and callbacks that end in boxed errors, blocking
// buffer mapping, WGSL modules with their compiler messages, and one-line
// creation functions that hand back owners.
//
// Every blocking call waits inside wgpuInstanceWaitAny on the calling thread;
// the instance must come from `create_instance` (timed waits enabled).
//
// Sections: text and sizes; instance and adapter; device; error scopes;
// waiting and mapping; shaders; object creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "webgpu/gpu_error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::gpu {

// --- Text and sizes ---------------------------------------------------------

// A view of `text` for the C API (the text must outlive the call).
WGPUStringView to_wgpu(std::string_view text);
// A view of a library text; "no text" gives the empty view.
std::string_view to_std(WGPUStringView text);

// Texture-to-buffer and buffer-to-texture copies need rows of a multiple of
// this many bytes.
inline constexpr uint32_t kCopyBytesPerRowAlignment = 256;

// `unpadded` rounded up to the copy row alignment.
constexpr uint32_t padded_bytes_per_row(uint32_t unpadded) {
    return (unpadded + kCopyBytesPerRowAlignment - 1) / kCopyBytesPerRowAlignment *
           kCopyBytesPerRowAlignment;
}

// --- Instance and adapter ---------------------------------------------------

// An instance whose WaitAny accepts timeouts (the blocking waits need that).
Result<Instance> create_instance();

// Runs the callbacks of finished operations that allow it
// (WGPUCallbackMode_AllowProcessEvents); never blocks.
void process_events(const Instance& instance);

struct AdapterRequest {
    // Undefined lets the library choose among all back-ends.
    WGPUBackendType backend = WGPUBackendType_Undefined;
    // Where the back-end choice came from, named in errors, e.g.
    // "ZUNT_GPU_BACKEND=METAL"; empty when the caller chose it.
    std::string backend_source;
    // The adapter must be able to present to this surface; may be null.
    WGPUSurface compatible_surface = nullptr;
    WGPUPowerPreference power_preference = WGPUPowerPreference_Undefined;
    bool force_fallback_adapter = false;
};

// Blocks until the library answers. Fails with the library's message when no
// adapter fits, and also when the only adapter is the library's Null back-end
// (which draws nothing: a missing or unusable Vulkan driver).
Result<Adapter> request_adapter(const Instance& instance, const AdapterRequest& request);

struct AdapterInfo {
    std::string vendor;
    std::string architecture;
    std::string device;
    std::string description;  // the driver's text, e.g. its version
    WGPUBackendType backend = WGPUBackendType_Undefined;
    WGPUAdapterType adapter_type = WGPUAdapterType_Unknown;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
};

Result<AdapterInfo> get_adapter_info(const Adapter& adapter);
std::vector<WGPUFeatureName> get_adapter_features(const Adapter& adapter);
Result<WGPULimits> get_adapter_limits(const Adapter& adapter);
// The features of `wanted` that the adapter offers, in the order of `wanted`.
std::vector<WGPUFeatureName> features_offered(const Adapter& adapter,
                                              std::span<const WGPUFeatureName> wanted);

// --- Device -----------------------------------------------------------------

// Called by the library, possibly until the device is lost. An exception
// thrown by a callback is caught and printed, never passed into the library.
struct DeviceCallbacks {
    // An error raised outside every error scope. Default: printed on
    // standard error.
    std::function<void(WGPUErrorType type, std::string_view message)> uncaptured_error;
    // Called once: when the device is lost, also when its last reference is
    // released (reason Destroyed) or its creation failed (FailedCreation).
    // Default: printed on standard error unless the reason is Destroyed,
    // CallbackCancelled or FailedCreation.
    std::function<void(WGPUDeviceLostReason reason, std::string_view message)> device_lost;
};

struct DeviceRequest {
    std::string label;
    // Every one must be offered by the adapter (see features_offered).
    std::vector<WGPUFeatureName> required_features;
    // Null: the default limits.
    const WGPULimits* required_limits = nullptr;
    DeviceCallbacks callbacks;
};

// Blocks until the library answers; fails with the library's message. An
// adapter gives at most one device.
Result<Device> request_device(const Instance& instance, const Adapter& adapter,
                              DeviceRequest request);

Queue get_queue(const Device& device);
// The instance the device was made from (one more reference to it): what
// the blocking waits and error scopes of code handed only a device need.
Instance instance_of(const Device& device);
Result<WGPULimits> get_device_limits(const Device& device);

// Everything a headless user needs, released in the reverse order of the
// members: queue, device, adapter, instance.
struct GpuContext {
    Instance instance;
    Adapter adapter;
    Device device;
    Queue queue;
};

// Instance, adapter (without a surface), device and queue.
Result<GpuContext> open_headless_gpu(const AdapterRequest& adapter_request,
                                     DeviceRequest device_request);

// --- Error scopes -----------------------------------------------------------

void push_error_scope(const Device& device, WGPUErrorFilter filter);
// Pops the innermost scope; its error, if it caught one, as a GpuError.
Status pop_error_scope(const Instance& instance, const Device& device);

// Pushes one scope each for validation, out-of-memory and internal errors;
// `pop_error_scopes` pops the three and reports the first error caught
// (validation before out-of-memory before internal).
void push_error_scopes(const Device& device);
Status pop_error_scopes(const Instance& instance, const Device& device);

// Runs `make` with every GPU error captured: returns its value (a Status for
// a void `make`) or the first error. For set-up work, not for every frame:
// each call waits for the library to answer three pops.
template <class Make>
auto capture_errors(const Instance& instance, const Device& device, Make&& make) {
    using Value = std::invoke_result_t<Make&>;
    push_error_scopes(device);
    if constexpr (std::is_void_v<Value>) {
        make();
        return pop_error_scopes(instance, device);
    } else {
        Value value = make();
        Status status = pop_error_scopes(instance, device);
        if (!status) {
            return Result<Value>(std::unexpected(std::move(status.error())));
        }
        return Result<Value>(std::move(value));
    }
}

// --- Waiting and mapping ----------------------------------------------------

// Blocks until the future's operation is complete and its WaitAnyOnly
// callback has run; `what` names the operation in the error.
Status wait_for_future(const Instance& instance, WGPUFuture future, std::string_view what);

// Blocks until all work submitted to the queue so far is done.
Status wait_for_queue(const Instance& instance, const Queue& queue);

// Maps [offset, offset + size) of the buffer; blocks until done. Read the
// bytes with wgpuBufferGetConstMappedRange, then wgpuBufferUnmap.
Status map_buffer(const Instance& instance, const Buffer& buffer, WGPUMapMode mode, size_t offset,
                  size_t size);

// Maps the range for reading, copies it out and unmaps.
Result<std::vector<uint8_t>> read_buffer(const Instance& instance, const Buffer& buffer,
                                         size_t offset, size_t size);

// --- Shaders ----------------------------------------------------------------

// A WGSL shader module, compiled now. Fails with a ShaderCompilationError
// (lines, columns and the compiler's messages) when the code does not
// compile, and with a GpuError for any other error reported meanwhile.
Result<ShaderModule> create_wgsl_module(const Instance& instance, const Device& device,
                                        std::string_view label, std::string_view code);

// --- Object creation --------------------------------------------------------
// Thin: each returns the library's object (an "error object" when the
// descriptor is invalid, reported as a GPU error). Wrap calls in
// capture_errors where the error must come back as a value.

Buffer create_buffer(const Device& device, const WGPUBufferDescriptor& descriptor);
Texture create_texture(const Device& device, const WGPUTextureDescriptor& descriptor);
// A view of the whole texture when `descriptor` is null.
TextureView create_texture_view(const Texture& texture,
                                const WGPUTextureViewDescriptor* descriptor = nullptr);
Sampler create_sampler(const Device& device, const WGPUSamplerDescriptor& descriptor);
BindGroupLayout create_bind_group_layout(const Device& device,
                                         const WGPUBindGroupLayoutDescriptor& descriptor);
BindGroup create_bind_group(const Device& device, const WGPUBindGroupDescriptor& descriptor);
PipelineLayout create_pipeline_layout(const Device& device,
                                      const WGPUPipelineLayoutDescriptor& descriptor);
// Inside an open PipelineBatch (pipeline_batch.hpp) the pipeline is compiled
// on the library's worker threads and its errors come from the batch.
RenderPipeline create_render_pipeline(const Device& device,
                                      const WGPURenderPipelineDescriptor& descriptor);
CommandEncoder create_command_encoder(const Device& device, std::string_view label);
RenderPassEncoder begin_render_pass(const CommandEncoder& encoder,
                                    const WGPURenderPassDescriptor& descriptor);
CommandBuffer finish_command_encoder(const CommandEncoder& encoder, std::string_view label);
void submit(const Queue& queue, const CommandBuffer& commands);

}  // namespace zunt::gpu
