/*
 * Picks the surface's texture format from the list the surface offers, and derives the extra sRGB
 * view format that a linear surface format is configured with.
 */
#include "renderer/state/surface_format.hpp"

#include <algorithm>
#include <array>

namespace zunt {

std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> offered) {
    static constexpr std::array<WGPUTextureFormat, 3> kPreferred = {
        WGPUTextureFormat_RGBA8UnormSrgb,
        WGPUTextureFormat_BGRA8UnormSrgb,
        WGPUTextureFormat_BGRA8Unorm,
    };
    // Preference order wins over the order of `offered`: if Bgra8Unorm is listed before
    // Rgba8UnormSrgb, Rgba8UnormSrgb is still chosen.
    for (WGPUTextureFormat wanted : kPreferred) {
        if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
            return wanted;
        }
    }
    if (offered.empty()) {
        return std::nullopt;
    }
    // With no preferred format on offer, the first one listed is taken, whatever it is.
    return offered.front();
}

bool is_srgb_format(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

std::optional<WGPUTextureFormat> srgb_twin(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_RGBA8Unorm:
            return WGPUTextureFormat_RGBA8UnormSrgb;
        case WGPUTextureFormat_BGRA8Unorm:
            return WGPUTextureFormat_BGRA8UnormSrgb;
        default:
            return std::nullopt;
    }
}

std::vector<WGPUTextureFormat> surface_view_formats(WGPUTextureFormat format) {
    // An sRGB format needs no extra view; a linear one gets its sRGB twin, so Bgra8Unorm gives
    // {Bgra8UnormSrgb}, and a format with no twin gives an empty list.
    if (is_srgb_format(format)) {
        return {};
    }
    if (std::optional<WGPUTextureFormat> twin = srgb_twin(format)) {
        return {*twin};
    }
    return {};
}

}  // namespace zunt
