/*
 * Opens the GPU objects a renderer draws with, drains the queue so that released objects are freed
 * between renderers, and tells whether those objects present to a given window. open_renderer_gpu
 * fills one shared RendererGpu step by step, and each step needs the one before it: the surface
 * needs the instance, the adapter is requested as compatible with that surface, and the device and
 * its queue come from the adapter. On any failure it returns early, and the partly filled object
 * is released with the returned error.
 */
#include "renderer/state/renderer_gpu.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "log.hpp"
#include "renderer/state/device_settings.hpp"
#include "startup_notes.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/gpu_backend.hpp"

namespace zunt {
namespace {

// "<what>: <the library's text>".
BoxedError failed_with(std::string_view what, BoxedError error) {
    // A null error still gives the prefix, followed by an empty text after the colon.
    return make_text_error(fmt::format("{}: {}", what, error ? error->display() : ""));
}

gpu::DeviceCallbacks device_callbacks() {
    gpu::DeviceCallbacks callbacks;
    callbacks.uncaptured_error = [](WGPUErrorType type, std::string_view message) {
        ZUNT_LOG_ERROR("rendering", "GPU {} error: {}", gpu::error_type_name(type), message);
    };
    callbacks.device_lost = [](WGPUDeviceLostReason reason, std::string_view message) {
        // Only other reasons are logged, so releasing the device, a cancelled callback or a failed
        // creation adds no error line; a failed request already comes back through
        // request_device's result.
        if (reason != WGPUDeviceLostReason_Destroyed &&
            reason != WGPUDeviceLostReason_CallbackCancelled &&
            reason != WGPUDeviceLostReason_FailedCreation) {
            ZUNT_LOG_ERROR("rendering", "GPU device lost ({}): {}",
                           gpu::device_lost_reason_name(reason), message);
        }
    };
    return callbacks;
}

}  // namespace

Result<std::shared_ptr<RendererGpu>> open_renderer_gpu(
    platform::WindowRef window, const std::vector<WGPUFeatureName>& masked_features) {
    // Read first; the compatible surface is filled in below, and the request is then used to ask
    // for the adapter.
    gpu::AdapterRequest adapter_request = gpu::adapter_request_from_environment();
    auto opened = std::make_shared<RendererGpu>();
    Result<gpu::Instance> instance = gpu::create_instance();
    if (!instance) {
        return std::unexpected(std::move(instance.error()));
    }
    opened->instance = std::move(*instance);

    Result<gpu::WindowSurface> surface =
        gpu::WindowSurface::create(opened->instance, std::move(window));
    if (!surface) {
        return std::unexpected(failed_with("Failed to create surface", std::move(surface.error())));
    }
    opened->surface.emplace(std::move(*surface));

    // The adapter must be able to present to this surface, which is why the surface is created
    // before the adapter is requested.
    adapter_request.compatible_surface = opened->surface->get();
    Result<gpu::Adapter> adapter = gpu::request_adapter(opened->instance, adapter_request);
    if (!adapter) {
        return std::unexpected(
            failed_with("Failed to request adapter", std::move(adapter.error())));
    }
    opened->adapter = std::move(*adapter);
    // Adapter info is optional: if it cannot be read, nothing is logged and opening goes on.
    if (Result<gpu::AdapterInfo> info = gpu::get_adapter_info(opened->adapter)) {
        const std::string line = fmt::format(
            "GPU adapter: {} ({}), {} back-end, {}", info->device, info->description,
            gpu::backend_type_name(info->backend), gpu::adapter_type_name(info->adapter_type));
        // A line already noted under this key is not logged again, so opening the same adapter for
        // a later renderer stays quiet.
        if (is_new_startup_note("gpu_adapter", line)) {
            ZUNT_LOG_INFO("rendering", "{}", line);
        }
    }

    gpu::DeviceRequest device_request;
    device_request.required_features =
        requested_device_features(gpu::get_adapter_features(opened->adapter), masked_features);
    // A null pointer asks for the default limits, and kMaxSurfaceDimension matches them.
    device_request.required_limits = nullptr;  // WebGPU's defaults
    device_request.callbacks = device_callbacks();
    Result<gpu::Device> device =
        gpu::request_device(opened->instance, opened->adapter, std::move(device_request));
    if (!device) {
        return std::unexpected(failed_with("Failed to request device", std::move(device.error())));
    }
    opened->device = std::move(*device);
    opened->queue = gpu::get_queue(opened->device);
    return opened;
}

void settle_gpu(const RendererGpu& gpu) {
    // A released object is freed once work submitted after its release has
    // finished: one empty submission, waited for, then the device's tick.
    for (int round = 0; round < 2; ++round) {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "settle");
        gpu::submit(gpu.queue, gpu::finish_command_encoder(encoder, "settle"));
        // A failed wait logs a warning and ends settling at once, skipping this round's tick and
        // any round still to come.
        if (Status idle = gpu::wait_for_queue(gpu.instance, gpu.queue); !idle) {
            ZUNT_LOG_WARN("rendering", "Waiting for the GPU to finish its work failed: {}",
                          idle.error()->display());
            return;
        }
        wgpuDeviceTick(gpu.device.get());
    }
}

bool draws_into(const RendererGpu& gpu, const platform::Window* window) {
    // False for objects without a surface; the windows are compared by address, not by contents.
    return gpu.surface && gpu.surface->window().get() == window;
}

}  // namespace zunt
