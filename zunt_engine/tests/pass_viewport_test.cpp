// The pixel rectangle of the scene passes: the camera's viewport in pixels
// of the render size, always inside the attachments.
#include "graphics/pass_viewport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zunt {
namespace {

struct ViewportCase {
    const char* what;
    Viewport viewport;
    Extent2D render;
    Extent2D attachment;
    PixelViewport expected;
};

TEST(PassViewportTest, CameraViewportsInPixelsInsideTheAttachments) {
    const ViewportCase cases[] = {
        {"whole target", {0, 0, 1, 1}, {1280, 720}, {1280, 720}, {0, 0, 1280, 720}},
        {"left half", {0, 0, 0.5f, 1}, {1280, 720}, {1280, 720}, {0, 0, 640, 720}},
        {"right half, truncated",
         {0.5f, 0.25f, 0.5f, 0.5f},
         {101, 51},
         {101, 51},
         {50, 12, 50, 25}},
        {"zero size is one pixel", {0.25f, 0.5f, 0, 0}, {64, 64}, {64, 64}, {16, 32, 1, 1}},
        // Beyond the attachment: clamped so the rectangle stays inside.
        {"reaching past the right edge", {0.75f, 0, 0.5f, 1}, {64, 48}, {64, 48}, {48, 0, 16, 48}},
        {"starting past the edge", {1.5f, 2.0f, 1, 1}, {64, 48}, {64, 48}, {63, 47, 1, 1}},
        {"larger than the render size", {0, 0, 2, 3}, {64, 48}, {64, 48}, {0, 0, 64, 48}},
        {"negative origin", {-0.5f, -1, 1, 1}, {64, 48}, {64, 48}, {0, 0, 64, 48}},
        {"NaN", {std::nanf(""), 0, std::nanf(""), 1}, {64, 48}, {64, 48}, {0, 0, 1, 48}},
        // Attachments of another size than the render size bound it too.
        {"smaller attachment", {0, 0, 1, 1}, {1280, 720}, {640, 360}, {0, 0, 640, 360}},
    };
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelViewport got = pixel_viewport(c.viewport, c.render, c.attachment);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

}  // namespace
}  // namespace zunt
