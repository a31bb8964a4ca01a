// The GPU objects a renderer draws with that may outlive it: the instance,
// the adapter, the window's surface, the device and its queue.
//
// Each new device costs the software driver code memory that it never gives
// back, so whoever makes renderers one after another for the same window (a
// game reload) keeps these and hands them to the next renderer, which makes
// everything else (targets, passes, pipelines) again.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"
#include "webgpu/window_surface.hpp"
#include "window/window.hpp"

namespace zunt {

struct RendererGpu {
    // Declared in the reverse of the release order: the surface goes first,
    // then the queue, the device, the adapter and the instance.
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    std::optional<gpu::WindowSurface> surface;
};

// In this order: the back-end from ZUNT_GPU_BACKEND; the instance; the
// window's surface; an adapter that can present to it (logged the first time
// it is seen); the device with every optional feature the adapter offers,
// less `masked_features`, and the default limits. Errors: "Failed to create
// surface: ", "Failed to request adapter: ", "Failed to request device: "
// followed by the GPU library's text. The device's error and loss callbacks
// are this library's code: the objects must not outlive it.
Result<std::shared_ptr<RendererGpu>> open_renderer_gpu(
    platform::WindowRef window, const std::vector<WGPUFeatureName>& masked_features = {});

// After a renderer and its engine's GPU objects were released while the
// device lives on: waits for the work submitted so far and lets the device
// free what those objects held, so that the next renderer's objects do not
// pile up on top of them, and no work of code about to be unloaded is left.
void settle_gpu(const RendererGpu& gpu);

// Whether `gpu` draws into `window`.
bool draws_into(const RendererGpu& gpu, const platform::Window* window);

}  // namespace zunt
