#include "rules/studio_equirect.hpp"

#include <algorithm>
#include <cmath>

#include "cooked_formats.hpp"
#include "path_text.hpp"

// All arithmetic below is in single precision, and the library is built
// without contraction of a * b + c, so the cooked bytes do not depend on the
// compiler's choices.

namespace zunt::assets {

namespace {

constexpr float kPi = 3.1415927f;

// d minus its nearest integer (halves away from zero): the sky wraps around
// left to right.
float wrap(float d) {
    return d - std::round(d);
}

}  // namespace

std::filesystem::path StudioEquirect::output_for(const std::filesystem::path& input) const {
    return input.parent_path() / (file_stem(input) + "_equirect.cooked_tex");
}

std::vector<float> studio_sky_pixels() {
    std::vector<float> pixels;
    pixels.reserve(static_cast<std::size_t>(kStudioSkyWidth) * kStudioSkyHeight * 4);
    for (int y = 0; y < kStudioSkyHeight; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) * (1.0f / 256.0f);
        // 1 at the top edge, 0.5 at the horizon, 0 at the bottom edge.
        const float e = (std::sin((0.5f - v) * kPi) + 1.0f) * 0.5f;
        float base_rg = 0.0f;
        float base_b = 0.0f;
        if (e < 0.5f) {
            base_rg = 2.0f * e * 0.39f + 0.04f;
            base_b = 2.0f * e * 0.41f + 0.05f;
        } else {
            const float f = (e - 0.5f) * 2.0f;
            base_rg = f * 0.47f + 0.43f;
            base_b = f * 0.74f + 0.46f;
        }
        const float key_dv = v - 0.28f;
        const float fill_dv = v - 0.25f;
        for (int x = 0; x < kStudioSkyWidth; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) * (1.0f / 512.0f);
            const float dk = wrap(u - 0.1f);
            const float key = std::exp((key_dv * key_dv + dk * dk) / -0.0153125f);
            const float df = wrap(u - 0.6f);
            const float fill = std::exp((fill_dv * fill_dv + df * df) / -0.02f);
            pixels.push_back(std::max(std::max(base_rg, key * 6.0f), fill * 1.5f));
            pixels.push_back(std::max(std::max(base_rg, key * 4.8f), fill * 2.5f));
            pixels.push_back(std::max(std::max(base_b, key * 2.5f), fill * 5.0f));
            pixels.push_back(1.0f);
        }
    }
    return pixels;
}

Status StudioEquirect::build(const std::filesystem::path& input,
                             const std::filesystem::path& output) const {
    (void)input;  // only the marker's presence and time matter
    return write_rtex_hdr(output, kStudioSkyWidth, kStudioSkyHeight, studio_sky_pixels());
}

}  // namespace zunt::assets
