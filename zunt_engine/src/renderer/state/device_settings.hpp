// What the renderer asks of the GPU library when it is built: the window size
// from the configuration and the optional device features.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app_config.hpp"
#include "error.hpp"
#include "extent.hpp"
#include "webgpu/webgpu_api.h"
#include "webgpu/window_surface.hpp"

namespace zunt {

// The device is created with WebGPU's default limits: surfaces and textures
// are at most this wide and high.
inline constexpr uint32_t kMaxSurfaceDimension = 8192;

// Requested whenever the adapter offers them; none is demanded. (The GPU
// library has no pipeline-statistics query.)
inline constexpr std::array<WGPUFeatureName, 3> kOptionalDeviceFeatures = {
    WGPUFeatureName_DepthClipControl,
    WGPUFeatureName_TimestampQuery,
    WGPUFeatureName_Float32Filterable,
};

// Asks the surface for the texture of the next frame.
using AcquireSurfaceTexture = std::function<gpu::SurfaceFrame(WGPUSurface surface)>;

// Settings that no configuration key reaches; tests use them.
struct RendererOptions {
    // Never requested even when the adapter offers them, so the renderer runs
    // as on an adapter without them.
    std::vector<WGPUFeatureName> masked_features;
    // In place of gpu::acquire_surface_texture when set, so that a test can
    // have the surface report itself lost or outdated.
    AcquireSurfaceTexture acquire_surface_texture;
};

// The optional features in `offered` and not in `masked`, in the order of
// kOptionalDeviceFeatures.
std::vector<WGPUFeatureName> requested_device_features(std::span<const WGPUFeatureName> offered,
                                                       std::span<const WGPUFeatureName> masked);

// WINDOW_WIDTH, then WINDOW_HEIGHT, each an integer from 1 to
// kMaxSurfaceDimension. A missing key or a text that is not an integer gives
// the configuration's error; a value out of range
// "Config key WINDOW_WIDTH is not a window size from 1 to 8192: -5".
Result<Extent2D> window_size_from_config(const EngineConfig& config);

}  // namespace zunt
