/*
 * Converts a viewport given as fractions of the render size into a pixel rectangle clamped to an
 * attachment.
 */
#include "graphics/pass_viewport.hpp"

#include <algorithm>
#include <cmath>

#include "graphics/zunt_renderer.hpp"

namespace zunt {
namespace {

// A non-negative pixel count from a float, truncated; NaN gives 0.
uint32_t to_pixels(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    // 4294967295.0f rounds to 2^32 as a float, so this catches every value whose cast would
    // overflow.
    if (value >= 4294967295.0f) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

PixelViewport pixel_viewport(const Viewport& viewport, Extent2D render_size, Extent2D attachment) {
    const float w = static_cast<float>(render_size.width);
    const float h = static_cast<float>(render_size.height);
    // Limits are at least 1 so limit - 1 never wraps for an empty attachment.
    const uint32_t limit_w = std::max(attachment.width, 1u);
    const uint32_t limit_h = std::max(attachment.height, 1u);

    PixelViewport out;
    out.x = std::min(to_pixels(viewport.x * w), limit_w - 1);
    out.y = std::min(to_pixels(viewport.y * h), limit_h - 1);
    out.width = std::max(to_pixels(std::max(viewport.width * w, 1.0f)), 1u);
    out.height = std::max(to_pixels(std::max(viewport.height * h, 1.0f)), 1u);
    // Example: render width 1920, x 0.5 and width 0.6 give x 960 and width 1152, cut to 1920 - 960
    // = 960. x is at most limit - 1, so the width stays at least 1.
    out.width = std::min(out.width, limit_w - out.x);
    out.height = std::min(out.height, limit_h - out.y);
    return out;
}

PixelViewport camera_pixel_viewport(const ZuntRenderer& renderer, const CameraComponent& camera) {
    const Extent2D render_size = renderer.get_render_size();
    return pixel_viewport(renderer.resolve_render_viewport(camera.viewport), render_size,
                          render_size);
}

}  // namespace zunt
