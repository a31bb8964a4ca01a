/*
 * Turns a render target's size rule into concrete pixel dimensions, clamping every result to at
 * least 1 x 1 so the texture can always be created.
 */
#include "renderer/pass_texture_desc.hpp"

#include <algorithm>

namespace zunt {

namespace {

Extent2D at_least_one(uint32_t width, uint32_t height) {
    return {std::max(width, 1u), std::max(height, 1u)};
}

// Example: a 1920 x 1080 size with divisor 4 gives 480 x 270. A 3 x 3 size with divisor 4 gives 0
// x 0, which is raised to 1 x 1.
Extent2D divided(Extent2D size, uint32_t divisor) {
    const uint32_t d = std::max(divisor, 1u);
    return at_least_one(size.width / d, size.height / d);
}

}  // namespace

Extent2D pass_texture_extent(const PassTextureSize& size, Extent2D surface, Extent2D render) {
    switch (size.kind) {
        case PassTextureSizeKind::Fixed:
            return at_least_one(size.a, size.b);
        case PassTextureSizeKind::Surface:
            return at_least_one(surface.width, surface.height);
        case PassTextureSizeKind::SurfaceDiv:
            return divided(surface, size.a);
        case PassTextureSizeKind::Render:
            return at_least_one(render.width, render.height);
        case PassTextureSizeKind::RenderDiv:
            return divided(render, size.a);
    }
    // A kind read from outside that names none of the above: the surface size.
    return at_least_one(surface.width, surface.height);
}

}  // namespace zunt
