// The pixel rectangle a scene pass draws into: the camera's viewport
// (fractions of the render size, or the renderer's override) in pixels,
// kept inside the pass's attachments.
#pragma once

#include <cstdint>

#include "ecs/components/camera_component.hpp"
#include "extent.hpp"

namespace zunt {

class ZuntRenderer;

struct PixelViewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 1;
    uint32_t height = 1;
};

// x * W and y * H truncated, max(w * W, 1) and max(h * H, 1) truncated, with
// (W, H) the render size; then clamped so the rectangle lies inside an
// attachment of `attachment` pixels (at least one pixel wide and high).
// Negative or NaN fractions count as 0.
PixelViewport pixel_viewport(const Viewport& viewport, Extent2D render_size, Extent2D attachment);

// The same for the camera's viewport resolved by the renderer, with render-
// sized attachments (the scene passes' targets all follow the render size).
PixelViewport camera_pixel_viewport(const ZuntRenderer& renderer, const CameraComponent& camera);

}  // namespace zunt
