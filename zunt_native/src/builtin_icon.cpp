/*
 * Renders the built-in window icon procedurally, one RGBA pixel at a time, by sampling each
 * pixel's centre against two shapes: a disc of radius 60 whose soft edge gives the alpha, and
 * three stroke segments forming the letter, whose soft edge blends the colour toward white. Both
 * shapes share `coverage`, which turns a signed distance into a 0 to 1 weight.
 */
#include "builtin_icon.hpp"

#include <algorithm>
#include <cmath>

namespace zunt::native {

namespace {

float coverage(float signed_distance) {
    // One pixel of soft edge: 1 inside, 0 outside.
    return std::clamp(0.5f - signed_distance, 0.0f, 1.0f);
}

// Distance from p to the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    // t is the projection of p onto the segment as a fraction of its length, clamped to the
    // endpoints; the endpoints must differ, since the division is by the squared length.
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

IconImage builtin_icon() {
    constexpr uint32_t n = kBuiltinIconSize;
    constexpr float kCentre = n / 2.0f;
    constexpr float kRadius = 60.0f;
    constexpr float kStroke = 7.0f;  // half the width of the letter's strokes
    IconImage image{n, n, std::vector<uint8_t>(size_t{n} * n * 4)};
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            // Sampling at the pixel centre keeps the shapes symmetric about kCentre (64).
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            const float disc = coverage(std::hypot(px - kCentre, py - kCentre) - kRadius);
            // The nearest of the three strokes decides the letter, so their joins stay solid;
            // subtracting kStroke widens each line to 14 pixels.
            const float letter = coverage(std::min({segment_distance(px, py, 38, 38, 90, 38),
                                                    segment_distance(px, py, 90, 38, 38, 90),
                                                    segment_distance(px, py, 38, 90, 90, 90)}) -
                                          kStroke);
            // Diagonal gradient from deep blue (top left) to teal (bottom right).
            const float t = (px + py) / (2.0f * n);
            // t runs from about 0.004 at the top-left pixel to about 0.996 at the bottom right, so
            // red goes 20 to 30, green 60 to 180 and blue 170 to 150.
            const float r = 20 + 10 * t;
            const float g = 60 + 120 * t;
            const float b = 170 - 20 * t;
            uint8_t* out = image.pixels.data() + (size_t{y} * n + x) * 4;
            out[0] = static_cast<uint8_t>(std::lround(r + (255 - r) * letter));
            out[1] = static_cast<uint8_t>(std::lround(g + (255 - g) * letter));
            out[2] = static_cast<uint8_t>(std::lround(b + (255 - b) * letter));
            // Alpha comes only from the disc, so the letter is clipped to it and the corners stay
            // transparent.
            out[3] = static_cast<uint8_t>(std::lround(255 * disc));
        }
    }
    return image;
}

}  // namespace zunt::native
