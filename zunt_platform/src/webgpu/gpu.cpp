/*
 * Wraps the WebGPU C API in the engine's owning handles and its Result and Status errors. Each
 * asynchronous request here (adapter, device, error-scope pop, queue work done, buffer map, shader
 * compilation info) passes a WaitAnyOnly callback that points at a reply struct on the caller's
 * stack. The caller then blocks in wait_for_future, so the reply is filled before it is read and
 * the struct outlives the callback. The device's two callbacks are the exception: they share heap
 * state that the device-lost callback frees. The object-creation functions pass descriptors
 * straight through, except render pipelines, which go to a PipelineBatch when one is current for
 * the device.
 */
#include "webgpu/gpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "webgpu/pipeline_batch.hpp"

namespace zunt::gpu {

// --- Text and sizes ---------------------------------------------------------

WGPUStringView to_wgpu(std::string_view text) {
    // The view borrows text's bytes without copying them, so text must outlive every use of the
    // view. The length is explicit, so text need not be null-terminated.
    WGPUStringView view{};
    view.data = text.data();
    view.length = text.size();
    return view;
}

// There are three cases. A null data pointer gives an empty view. A length of WGPU_STRLEN means
// the string is null-terminated and is measured. Any other length is taken as given, so {"abcdef",
// 3} yields "abc".
std::string_view to_std(WGPUStringView text) {
    if (text.data == nullptr) {
        return {};
    }
    if (text.length == WGPU_STRLEN) {
        return std::string_view(text.data);
    }
    return std::string_view(text.data, text.length);
}

namespace {

// The library's message, or a stand-in naming the status when it gave none.
std::string message_or(WGPUStringView message, std::string_view fallback) {
    // A null message and a present but empty message both fall back.
    std::string_view text = to_std(message);
    return std::string(text.empty() ? fallback : text);
}

// Runs a user callback called from inside the library: nothing may unwind
// through the library's frames.
template <class F>
void run_callback(std::string_view what, F&& f) {
    // Catches everything and only prints to stderr, so an exception from user code is reported but
    // otherwise swallowed.
    try {
        f();
    } catch (const std::exception& e) {
        fmt::print(stderr, "GPU {} callback threw: {}\n", what, e.what());
    } catch (...) {
        fmt::print(stderr, "GPU {} callback threw an unknown exception\n", what);
    }
}

}  // namespace

// --- Instance and adapter ---------------------------------------------------

Result<Instance> create_instance() {
    WGPUInstanceDescriptor descriptor{};
    // wgpuInstanceWaitAny with a nonzero timeout, as wait_for_future uses, needs timed wait-any
    // enabled on the instance.
    descriptor.capabilities.timedWaitAnyEnable = 1;
    Instance instance{wgpuCreateInstance(&descriptor)};
    if (!instance) {
        return fail("The GPU library could not create an instance");
    }
    return instance;
}

// Lets the library run callbacks that are due; callbacks registered as WaitAnyOnly do not run
// here, only inside wait_for_future.
void process_events(const Instance& instance) {
    wgpuInstanceProcessEvents(instance.get());
}

// Blocks on exactly one future with no timeout. The wait counts as failed unless the wait itself
// succeeded and the library marked the future completed. The status goes into the message as a
// number.
Status wait_for_future(const Instance& instance, WGPUFuture future, std::string_view what) {
    WGPUFutureWaitInfo wait{};
    wait.future = future;
    WGPUWaitStatus status = wgpuInstanceWaitAny(instance.get(), 1, &wait, UINT64_MAX);
    if (status != WGPUWaitStatus_Success || wait.completed == 0) {
        return fail(fmt::format("Waiting for {} failed (wait status {})", what,
                                static_cast<uint32_t>(status)));
    }
    return {};
}

namespace {

struct AdapterReply {
    // Starts as Error so that a reply the callback never filled reads as a failure.
    WGPURequestAdapterStatus status = WGPURequestAdapterStatus_Error;
    Adapter adapter;
    std::string message;
};

// Runs during wait_for_future and copies everything out, because the message view is only valid
// during the call.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                void* userdata1, void*) {
    auto* reply = static_cast<AdapterReply*>(userdata1);
    reply->status = status;
    reply->adapter = Adapter(adapter);
    reply->message = std::string(to_std(message));
}

std::string adapter_status_name(WGPURequestAdapterStatus status) {
    switch (status) {
        case WGPURequestAdapterStatus_Success:
            return "Success";
        case WGPURequestAdapterStatus_CallbackCancelled:
            return "CallbackCancelled";
        case WGPURequestAdapterStatus_Unavailable:
            return "Unavailable";
        case WGPURequestAdapterStatus_Error:
            return "Error";
    }
    // Values outside the four known statuses are named by number, for example "status 7".
    return fmt::format("status {}", static_cast<uint32_t>(status));
}

}  // namespace

// Always asks for a core-feature-level adapter. Surface, backend, power and fallback choices come
// straight from the request; an Undefined backend lets the library choose.
Result<Adapter> request_adapter(const Instance& instance, const AdapterRequest& request) {
    WGPURequestAdapterOptions options{};
    options.featureLevel = WGPUFeatureLevel_Core;
    options.powerPreference = request.power_preference;
    options.forceFallbackAdapter = request.force_fallback_adapter ? 1 : 0;
    options.backendType = request.backend;
    options.compatibleSurface = request.compatible_surface;

    AdapterReply reply;
    WGPURequestAdapterCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_adapter;
    callback.userdata1 = &reply;
    // reply lives on this stack frame; this is valid because the WaitAnyOnly callback can run only
    // inside the wait below.
    WGPUFuture future = wgpuInstanceRequestAdapter(instance.get(), &options, callback);
    if (Status waited = wait_for_future(instance, future, "the GPU adapter"); !waited) {
        return std::unexpected(std::move(waited.error()));
    }

    // What was asked for, for the messages below.
    std::string asked;
    // The back-end text appears only when a back-end was named. With a source it reads like " on
    // the <name> back-end (chosen by <source>)", and it is placed after "No GPU adapter" in both
    // failures below.
    if (request.backend != WGPUBackendType_Undefined) {
        asked = fmt::format(" on the {} back-end", backend_type_name(request.backend));
        if (!request.backend_source.empty()) {
            asked += fmt::format(" (chosen by {})", request.backend_source);
        }
    }
    // A success status with a null handle also fails. The library's own message is preferred over
    // the status name.
    if (reply.status != WGPURequestAdapterStatus_Success || !reply.adapter) {
        std::string message =
            reply.message.empty() ? adapter_status_name(reply.status) : reply.message;
        return fail(fmt::format("No GPU adapter{}: {}", asked, message));
    }

    WGPUAdapterInfo info{};
    // The members are freed as soon as the back-end type is read, since only that enum is kept. If
    // the info cannot be read, the adapter is returned without this check.
    if (wgpuAdapterGetInfo(reply.adapter.get(), &info) == WGPUStatus_Success) {
        WGPUBackendType backend = info.backendType;
        wgpuAdapterInfoFreeMembers(info);
        // A Null back-end adapter is rejected unless the caller asked for Null explicitly, because
        // it would render nothing.
        if (backend == WGPUBackendType_Null && request.backend != WGPUBackendType_Null) {
            return fail(fmt::format(
                "No GPU adapter{}: the GPU library offers only its Null back-end, which draws "
                "nothing (is a working Vulkan driver installed?)",
                asked));
        }
    }
    return std::move(reply.adapter);
}

// Every string is copied into the AdapterInfo before wgpuAdapterInfoFreeMembers, because the views
// point into memory the library frees there.
Result<AdapterInfo> get_adapter_info(const Adapter& adapter) {
    WGPUAdapterInfo raw{};
    if (wgpuAdapterGetInfo(adapter.get(), &raw) != WGPUStatus_Success) {
        return fail("The GPU library gave no adapter information");
    }
    AdapterInfo info;
    info.vendor = std::string(to_std(raw.vendor));
    info.architecture = std::string(to_std(raw.architecture));
    info.device = std::string(to_std(raw.device));
    info.description = std::string(to_std(raw.description));
    info.backend = raw.backendType;
    info.adapter_type = raw.adapterType;
    info.vendor_id = raw.vendorID;
    info.device_id = raw.deviceID;
    wgpuAdapterInfoFreeMembers(raw);
    return info;
}

// Copies the list before freeing the library's array. No status is checked, so a failed query
// gives whatever count the zeroed struct holds.
std::vector<WGPUFeatureName> get_adapter_features(const Adapter& adapter) {
    WGPUSupportedFeatures raw{};
    wgpuAdapterGetFeatures(adapter.get(), &raw);
    std::vector<WGPUFeatureName> features(raw.features, raw.features + raw.featureCount);
    wgpuSupportedFeaturesFreeMembers(raw);
    return features;
}

Result<WGPULimits> get_adapter_limits(const Adapter& adapter) {
    WGPULimits limits{};
    if (wgpuAdapterGetLimits(adapter.get(), &limits) != WGPUStatus_Success) {
        return fail("The GPU library gave no adapter limits");
    }
    return limits;
}

// Keeps the entries of wanted that the adapter supports, in wanted's order; duplicates in wanted
// stay duplicated.
std::vector<WGPUFeatureName> features_offered(const Adapter& adapter,
                                              std::span<const WGPUFeatureName> wanted) {
    std::vector<WGPUFeatureName> offered;
    for (WGPUFeatureName feature : wanted) {
        if (wgpuAdapterHasFeature(adapter.get(), feature) != 0) {
            offered.push_back(feature);
        }
    }
    return offered;
}

// --- Device -----------------------------------------------------------------

namespace {

// Lives from the device request until the device-lost callback, which the
// library calls exactly once per requested device and after which it reports
// no more errors for that device.
struct DeviceCallbackState {
    DeviceCallbacks callbacks;
};

// The message view is valid only for this call. The user's handler receives it directly and must
// copy it to keep it. Without a handler, the error is printed with its type name.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message,
                         void* userdata1, void*) {
    auto* state = static_cast<DeviceCallbackState*>(userdata1);
    std::string_view text = to_std(message);
    if (state->callbacks.uncaptured_error) {
        run_callback("uncaptured-error", [&] { state->callbacks.uncaptured_error(type, text); });
        return;
    }
    fmt::print(stderr, "GPU error outside any error scope: {} error: {}\n", error_type_name(type),
               text);
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message,
                    void* userdata1, void*) {
    // Taking ownership here frees the shared state when this callback returns, on either branch.
    // on_uncaptured_error must not run after this, which the library's once-only lost callback
    // guarantees.
    std::unique_ptr<DeviceCallbackState> state(static_cast<DeviceCallbackState*>(userdata1));
    std::string_view text = to_std(message);
    if (state->callbacks.device_lost) {
        run_callback("device-lost", [&] { state->callbacks.device_lost(reason, text); });
        return;
    }
    // Without a user handler, only unexpected losses are printed. Explicit destruction,
    // cancellation at shutdown and failed creation stay silent.
    if (reason != WGPUDeviceLostReason_Destroyed &&
        reason != WGPUDeviceLostReason_CallbackCancelled &&
        reason != WGPUDeviceLostReason_FailedCreation) {
        fmt::print(stderr, "GPU device lost ({}): {}\n", device_lost_reason_name(reason), text);
    }
}

struct DeviceReply {
    // Starts as Error so that an unfilled reply reads as a failure.
    WGPURequestDeviceStatus status = WGPURequestDeviceStatus_Error;
    Device device;
    std::string message;
};

// Like on_adapter, this copies the message out because its view dies when the call returns.
void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
               void* userdata1, void*) {
    auto* reply = static_cast<DeviceReply*>(userdata1);
    reply->status = status;
    reply->device = Device(device);
    reply->message = std::string(to_std(message));
}

}  // namespace

// request is taken by value so its callbacks can be moved into heap state. Both device callbacks
// receive that same pointer as userdata1.
Result<Device> request_device(const Instance& instance, const Adapter& adapter,
                              DeviceRequest request) {
    auto state = std::make_unique<DeviceCallbackState>();
    state->callbacks = std::move(request.callbacks);

    WGPUDeviceDescriptor descriptor{};
    descriptor.label = to_wgpu(request.label);
    // required_features and the limits pointer are read during the request, and request stays
    // alive until this function returns.
    descriptor.requiredFeatureCount = request.required_features.size();
    descriptor.requiredFeatures = request.required_features.data();
    descriptor.requiredLimits = request.required_limits;
    // AllowSpontaneous lets the library report a loss at any time, from any thread, not only while
    // the engine waits or processes events.
    descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
    descriptor.deviceLostCallbackInfo.callback = on_device_lost;
    descriptor.deviceLostCallbackInfo.userdata1 = state.get();
    descriptor.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;
    descriptor.uncapturedErrorCallbackInfo.userdata1 = state.get();

    DeviceReply reply;
    WGPURequestDeviceCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_device;
    callback.userdata1 = &reply;
    WGPUFuture future = wgpuAdapterRequestDevice(adapter.get(), &descriptor, callback);
    // From here the device-lost callback owns the state.
    state.release();
    if (Status waited = wait_for_future(instance, future, "the GPU device"); !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    // As with adapters, a success status with a null device is still a failure.
    if (reply.status != WGPURequestDeviceStatus_Success || !reply.device) {
        return fail(reply.message.empty() ? std::string("the device request failed")
                                          : std::move(reply.message));
    }
    return std::move(reply.device);
}

Queue get_queue(const Device& device) {
    // Wraps the device's queue in the engine's Queue handle.
    return Queue(wgpuDeviceGetQueue(device.get()));
}

// Reaches the instance through the device's adapter; the temporary Adapter handle is dropped when
// this returns.
Instance instance_of(const Device& device) {
    Adapter adapter{wgpuDeviceGetAdapter(device.get())};
    return Instance(wgpuAdapterGetInstance(adapter.get()));
}

Result<WGPULimits> get_device_limits(const Device& device) {
    WGPULimits limits{};
    if (wgpuDeviceGetLimits(device.get(), &limits) != WGPUStatus_Success) {
        return fail("The GPU library gave no device limits");
    }
    return limits;
}

// Opens instance, adapter, device and queue in that order, each step needing the one before. The
// first error is returned unchanged, and whatever was opened until then is dropped with gpu.
Result<GpuContext> open_headless_gpu(const AdapterRequest& adapter_request,
                                     DeviceRequest device_request) {
    GpuContext gpu;
    Result<Instance> instance = create_instance();
    if (!instance) {
        return std::unexpected(std::move(instance.error()));
    }
    gpu.instance = std::move(*instance);
    Result<Adapter> adapter = request_adapter(gpu.instance, adapter_request);
    if (!adapter) {
        return std::unexpected(std::move(adapter.error()));
    }
    gpu.adapter = std::move(*adapter);
    Result<Device> device = request_device(gpu.instance, gpu.adapter, std::move(device_request));
    if (!device) {
        return std::unexpected(std::move(device.error()));
    }
    gpu.device = std::move(*device);
    gpu.queue = get_queue(gpu.device);
    return gpu;
}

// --- Error scopes -----------------------------------------------------------

namespace {

struct ScopeReply {
    // The defaults read as a failed pop if the callback never fills the reply.
    WGPUPopErrorScopeStatus status = WGPUPopErrorScopeStatus_Error;
    WGPUErrorType type = WGPUErrorType_NoError;
    std::string message;
};

void on_scope_popped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                     void* userdata1, void*) {
    auto* reply = static_cast<ScopeReply*>(userdata1);
    reply->status = status;
    reply->type = type;
    reply->message = std::string(to_std(message));
}

}  // namespace

void push_error_scope(const Device& device, WGPUErrorFilter filter) {
    wgpuDevicePushErrorScope(device.get(), filter);
}

// There are three outcomes. A failed pop, such as on an empty scope stack, becomes a plain error.
// An error the scope caught becomes a GpuError carrying its type. Otherwise the result is success.
Status pop_error_scope(const Instance& instance, const Device& device) {
    ScopeReply reply;
    WGPUPopErrorScopeCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_scope_popped;
    callback.userdata1 = &reply;
    WGPUFuture future = wgpuDevicePopErrorScope(device.get(), callback);
    if (Status waited = wait_for_future(instance, future, "an error scope"); !waited) {
        return waited;
    }
    if (reply.status != WGPUPopErrorScopeStatus_Success) {
        return fail(fmt::format("Popping a GPU error scope failed: {}",
                                reply.message.empty() ? "no scope to pop" : reply.message));
    }
    if (reply.type != WGPUErrorType_NoError) {
        return fail(GpuError(reply.type, std::move(reply.message)));
    }
    return {};
}

// Scopes form a stack, so after this Internal is on top; pop_error_scopes must pop them in the
// reverse order.
void push_error_scopes(const Device& device) {
    push_error_scope(device, WGPUErrorFilter_Validation);
    push_error_scope(device, WGPUErrorFilter_OutOfMemory);
    push_error_scope(device, WGPUErrorFilter_Internal);
}

// All three scopes are always popped so that the device's scope stack stays balanced, even when
// one pop fails. The result ranks validation over out-of-memory over internal: if both validation
// and internal caught errors, the validation error is returned.
Status pop_error_scopes(const Instance& instance, const Device& device) {
    Status internal = pop_error_scope(instance, device);
    Status out_of_memory = pop_error_scope(instance, device);
    Status validation = pop_error_scope(instance, device);
    if (!validation) {
        return validation;
    }
    if (!out_of_memory) {
        return out_of_memory;
    }
    return internal;
}

// --- Waiting and mapping ----------------------------------------------------

namespace {

struct QueueReply {
    // Defaults to Error so that an unfilled reply is a failure.
    WGPUQueueWorkDoneStatus status = WGPUQueueWorkDoneStatus_Error;
    std::string message;
};

// Copies the message, whose view is valid only during the call.
void on_queue_done(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void*) {
    auto* reply = static_cast<QueueReply*>(userdata1);
    reply->status = status;
    reply->message = std::string(to_std(message));
}

struct MapReply {
    // Defaults to Error so that an unfilled reply is a failure.
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    std::string message;
};

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
    auto* reply = static_cast<MapReply*>(userdata1);
    reply->status = status;
    reply->message = std::string(to_std(message));
}

}  // namespace

// Returns once the queue has finished all work submitted before this call, or with the reason it
// did not.
Status wait_for_queue(const Instance& instance, const Queue& queue) {
    QueueReply reply;
    WGPUQueueWorkDoneCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_queue_done;
    callback.userdata1 = &reply;
    WGPUFuture future = wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
    if (Status waited = wait_for_future(instance, future, "the GPU queue"); !waited) {
        return waited;
    }
    if (reply.status != WGPUQueueWorkDoneStatus_Success) {
        return fail(fmt::format("The GPU queue did not finish its work: {}",
                                message_or(to_wgpu(reply.message), "no reason given")));
    }
    return {};
}

// On success the range stays mapped until the caller unmaps the buffer. read_buffer does that
// itself.
Status map_buffer(const Instance& instance, const Buffer& buffer, WGPUMapMode mode, size_t offset,
                  size_t size) {
    MapReply reply;
    WGPUBufferMapCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_mapped;
    callback.userdata1 = &reply;
    WGPUFuture future = wgpuBufferMapAsync(buffer.get(), mode, offset, size, callback);
    if (Status waited = wait_for_future(instance, future, "a buffer mapping"); !waited) {
        return waited;
    }
    if (reply.status != WGPUMapAsyncStatus_Success) {
        return fail(fmt::format("Mapping the buffer failed: {}",
                                message_or(to_wgpu(reply.message), "no reason given")));
    }
    return {};
}

// Maps the range for reading, copies exactly size bytes out and unmaps on every path after a
// successful map. The returned bytes therefore stay valid after the buffer changes again.
Result<std::vector<uint8_t>> read_buffer(const Instance& instance, const Buffer& buffer,
                                         size_t offset, size_t size) {
    if (Status mapped = map_buffer(instance, buffer, WGPUMapMode_Read, offset, size); !mapped) {
        return std::unexpected(std::move(mapped.error()));
    }
    // The library may still refuse a range after a successful map, so the pointer is checked
    // before copying.
    const void* data = wgpuBufferGetConstMappedRange(buffer.get(), offset, size);
    if (data == nullptr) {
        wgpuBufferUnmap(buffer.get());
        return fail("The mapped buffer range is not readable");
    }
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), data, size);
    wgpuBufferUnmap(buffer.get());
    return bytes;
}

// --- Shaders ----------------------------------------------------------------

namespace {

struct CompilationReply {
    // Nothing below reads the status; failure shows only through the wait result or the absence of
    // messages.
    WGPUCompilationInfoRequestStatus status = WGPUCompilationInfoRequestStatus_CallbackCancelled;
    std::vector<ShaderMessage> messages;
};

// The info and its strings belong to the library for this call only, so each message's type,
// position and text are copied into the reply.
void on_compilation_info(WGPUCompilationInfoRequestStatus status, const WGPUCompilationInfo* info,
                         void* userdata1, void*) {
    auto* reply = static_cast<CompilationReply*>(userdata1);
    reply->status = status;
    if (info == nullptr) {
        return;
    }
    for (size_t i = 0; i < info->messageCount; ++i) {
        const WGPUCompilationMessage& raw = info->messages[i];
        ShaderMessage message;
        message.type = raw.type;
        message.line = raw.lineNum;
        message.column = raw.linePos;
        message.text = std::string(to_std(raw.message));
        reply->messages.push_back(std::move(message));
    }
}

}  // namespace

// Shader creation and the wait for compilation messages both run inside the three error scopes, so
// errors from either are caught rather than reported as uncaptured.
Result<ShaderModule> create_wgsl_module(const Instance& instance, const Device& device,
                                        std::string_view label, std::string_view code) {
    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = to_wgpu(code);
    WGPUShaderModuleDescriptor descriptor{};
    descriptor.nextInChain = &source.chain;
    descriptor.label = to_wgpu(label);

    push_error_scopes(device);
    ShaderModule module{wgpuDeviceCreateShaderModule(device.get(), &descriptor)};
    CompilationReply reply;
    Status waited;
    // With no module there is nothing to query. waited then stays a default Status and messages
    // stay empty.
    if (module) {
        WGPUCompilationInfoCallbackInfo callback{};
        callback.mode = WGPUCallbackMode_WaitAnyOnly;
        callback.callback = on_compilation_info;
        callback.userdata1 = &reply;
        WGPUFuture future = wgpuShaderModuleGetCompilationInfo(module.get(), callback);
        waited = wait_for_future(instance, future, "shader compilation messages");
    }
    // Popped on every path, including when no module was made, to balance the push above.
    Status scoped = pop_error_scopes(instance, device);

    // Only Error-type messages fail the call; warnings and info messages are dropped with the
    // reply.
    bool has_error =
        std::any_of(reply.messages.begin(), reply.messages.end(), [](const ShaderMessage& message) {
            return message.type == WGPUCompilationMessageType_Error;
        });
    // Failures are ranked: compilation errors with their messages come first, then scope errors,
    // then a failed wait, then a missing module.
    if (has_error) {
        return fail(ShaderCompilationError(std::string(label), std::move(reply.messages)));
    }
    if (!scoped) {
        return std::unexpected(std::move(scoped.error()));
    }
    if (!waited) {
        return std::unexpected(std::move(waited.error()));
    }
    if (!module) {
        return fail(fmt::format("The GPU library made no shader module \"{}\"", label));
    }
    return module;
}

// --- Object creation --------------------------------------------------------

Buffer create_buffer(const Device& device, const WGPUBufferDescriptor& descriptor) {
    // The creation wrappers below check nothing themselves. Invalid descriptors surface through
    // error scopes or the uncaptured-error callback, and the returned handle may be null.
    return Buffer(wgpuDeviceCreateBuffer(device.get(), &descriptor));
}

Texture create_texture(const Device& device, const WGPUTextureDescriptor& descriptor) {
    return Texture(wgpuDeviceCreateTexture(device.get(), &descriptor));
}

TextureView create_texture_view(const Texture& texture,
                                const WGPUTextureViewDescriptor* descriptor) {
    return TextureView(wgpuTextureCreateView(texture.get(), descriptor));
}

Sampler create_sampler(const Device& device, const WGPUSamplerDescriptor& descriptor) {
    return Sampler(wgpuDeviceCreateSampler(device.get(), &descriptor));
}

BindGroupLayout create_bind_group_layout(const Device& device,
                                         const WGPUBindGroupLayoutDescriptor& descriptor) {
    return BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device.get(), &descriptor));
}

BindGroup create_bind_group(const Device& device, const WGPUBindGroupDescriptor& descriptor) {
    return BindGroup(wgpuDeviceCreateBindGroup(device.get(), &descriptor));
}

PipelineLayout create_pipeline_layout(const Device& device,
                                      const WGPUPipelineLayoutDescriptor& descriptor) {
    return PipelineLayout(wgpuDeviceCreatePipelineLayout(device.get(), &descriptor));
}

RenderPipeline create_render_pipeline(const Device& device,
                                      const WGPURenderPipelineDescriptor& descriptor) {
    // When a PipelineBatch is current for this device, the descriptor goes to the batch and its
    // returned pipeline is used instead of creating one here.
    if (PipelineBatch* batch = PipelineBatch::current(device.get())) {
        return batch->start(descriptor);
    }
    return RenderPipeline(wgpuDeviceCreateRenderPipeline(device.get(), &descriptor));
}

// The label is borrowed only for the duration of the call.
CommandEncoder create_command_encoder(const Device& device, std::string_view label) {
    WGPUCommandEncoderDescriptor descriptor{};
    descriptor.label = to_wgpu(label);
    return CommandEncoder(wgpuDeviceCreateCommandEncoder(device.get(), &descriptor));
}

RenderPassEncoder begin_render_pass(const CommandEncoder& encoder,
                                    const WGPURenderPassDescriptor& descriptor) {
    return RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor));
}

// Ends recording on the encoder and wraps the finished commands in a CommandBuffer.
CommandBuffer finish_command_encoder(const CommandEncoder& encoder, std::string_view label) {
    WGPUCommandBufferDescriptor descriptor{};
    descriptor.label = to_wgpu(label);
    return CommandBuffer(wgpuCommandEncoderFinish(encoder.get(), &descriptor));
}

// Submits one command buffer. The raw handle goes into a local because the call takes an array;
// commands keeps its handle.
void submit(const Queue& queue, const CommandBuffer& commands) {
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(queue.get(), 1, &raw);
}

}  // namespace zunt::gpu
