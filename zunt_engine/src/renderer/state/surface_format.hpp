// Choosing the window surface's texture format and the extra view formats
// it is configured with.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "webgpu/webgpu_api.h"

namespace zunt {

// The first of Rgba8UnormSrgb, Bgra8UnormSrgb and Bgra8Unorm that `offered`
// lists; otherwise the first format offered; none for an empty list.
std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> offered);

bool is_srgb_format(WGPUTextureFormat format);

// Rgba8UnormSrgb for Rgba8Unorm, Bgra8UnormSrgb for Bgra8Unorm; none for
// every other format.
std::optional<WGPUTextureFormat> srgb_twin(WGPUTextureFormat format);

// The view formats of the surface configuration: none for an sRGB format,
// otherwise its sRGB twin (if it has one), so passes can draw to the surface
// through an sRGB view.
std::vector<WGPUTextureFormat> surface_view_formats(WGPUTextureFormat format);

}  // namespace zunt
