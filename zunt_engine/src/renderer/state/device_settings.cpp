/*
 * Reads the window size from the engine configuration and picks which optional device features to
 * request when the renderer is built; the two are independent checks with no shared state.
 */
#include "renderer/state/device_settings.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace zunt {

namespace {

bool contains(std::span<const WGPUFeatureName> features, WGPUFeatureName feature) {
    return std::find(features.begin(), features.end(), feature) != features.end();
}

// The configuration's own error passes through unchanged; only a parsed integer outside 1 to
// kMaxSurfaceDimension gets this file's message, so 0 and 9000 fail while 1 and 8192 pass.
Result<uint32_t> window_dimension(const EngineConfig& config, std::string_view key) {
    Result<int64_t> value = config.get_int(key);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (*value < 1 || *value > kMaxSurfaceDimension) {
        return fail(fmt::format("Config key {} is not a window size from 1 to {}: {}", key,
                                kMaxSurfaceDimension, *value));
    }
    // The range check above makes this narrowing cast exact.
    return static_cast<uint32_t>(*value);
}

}  // namespace

std::vector<WGPUFeatureName> requested_device_features(std::span<const WGPUFeatureName> offered,
                                                       std::span<const WGPUFeatureName> masked) {
    std::vector<WGPUFeatureName> requested;
    // Walking the fixed list rather than `offered` keeps the result in kOptionalDeviceFeatures
    // order, leaves out anything offered that is not on the list, and requests a feature once even
    // if `offered` names it twice.
    for (WGPUFeatureName feature : kOptionalDeviceFeatures) {
        if (contains(offered, feature) && !contains(masked, feature)) {
            requested.push_back(feature);
        }
    }
    return requested;
}

Result<Extent2D> window_size_from_config(const EngineConfig& config) {
    // Width is read first, so when both keys are bad only the width's error is returned.
    Result<uint32_t> width = window_dimension(config, "WINDOW_WIDTH");
    if (!width) {
        return std::unexpected(std::move(width.error()));
    }
    Result<uint32_t> height = window_dimension(config, "WINDOW_HEIGHT");
    if (!height) {
        return std::unexpected(std::move(height.error()));
    }
    return Extent2D{*width, *height};
}

}  // namespace zunt
