// PassSsaoBlur on the software adapter against the blur computed on the CPU:
// nine taps along the direction, weighted by distance and by each tap's
// distance from the depth predicted by the centre's slope.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

#include "graphics/pass_ssao_blur.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;

constexpr uint32_t kBlurHalf = PostPassTest::kSize / 2;

// The blur of texel (x, y) of `input` (visibility r, linear depth g).
std::array<float, 2> blurred(const Image& input, int x, int y, int dx, int dy) {
    const float z0 = input.at(x, y, 1);
    if (z0 <= 0.0f) {
        return {input.at(x, y, 0), z0};
    }
    const float slope =
        0.5f * (input.clamped(x + dx, y + dy, 1) - input.clamped(x - dx, y - dy, 1));
    const double sigma_d = std::max(0.02 * z0, 0.001);
    double sum = 0.0;
    double weights = 0.0;
    for (int j = -4; j <= 4; ++j) {
        const double dz = input.clamped(x + dx * j, y + dy * j, 1) - (z0 + slope * j);
        const double weight =
            std::exp(-double(j * j) / (2.0 * 4.0)) * std::exp(-dz * dz / (2.0 * sigma_d * sigma_d));
        sum += input.clamped(x + dx * j, y + dy * j, 0) * weight;
        weights += weight;
    }
    return {float(sum / std::max(weights, 0.00001)), z0};
}

class SsaoBlurTest : public PostPassTest {
  protected:
    Image blur(const Image& input, float dx, float dy) {
        const RendererTextureHandle source = upload(input, WGPUTextureFormat_RG32Float);
        const RendererTextureHandle output = target(kBlurHalf, kBlurHalf, WGPUTextureFormat_RG32Float);
        PassSsaoBlur pass(dx != 0.0f ? "ssao_blur_h" : "ssao_blur_v", source, output,
                          WGPUTextureFormat_RG32Float, dx, dy);
        run(pass);
        return read(output);
    }
};

TEST_F(SsaoBlurTest, AUniformInputStaysUniform) {
    const Image input = Image::filled(kBlurHalf, kBlurHalf, {0.375f, 7.5f});
    for (const auto& [dx, dy] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}}) {
        const Image output = blur(input, dx, dy);
        for (uint32_t i = 0; i < kBlurHalf * kBlurHalf; ++i) {
            ASSERT_NEAR(output.values[2 * i], 0.375f, 1e-6f);
            ASSERT_EQ(output.values[2 * i + 1], 7.5f);
        }
    }
}

// Noisy visibility over a depth ramp with a step, a patch without depth
// (left unchanged) and noisy depth in one corner; both directions.
TEST_F(SsaoBlurTest, MatchesTheDepthAwareBlurOnTheCpu) {
    Image input = testing::random_image(kBlurHalf, kBlurHalf, 2, 0.0f, 1.0f, 7);
    testing::Lcg noise(11);
    for (uint32_t y = 0; y < kBlurHalf; ++y) {
        for (uint32_t x = 0; x < kBlurHalf; ++x) {
            float z = 3.0f + 0.05f * float(x) + 0.02f * float(y);
            if (x >= 20) {
                z += 4.0f;
            }
            if (x < 8 && y < 8) {
                z += noise.next(-0.1f, 0.1f);
            }
            if (x >= 10 && x < 14 && y >= 10 && y < 14) {
                z = 0.0f;
            }
            input.at(x, y, 1) = z;
        }
    }
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        const Image output = blur(input, float(dx), float(dy));
        for (uint32_t y = 0; y < kBlurHalf; ++y) {
            for (uint32_t x = 0; x < kBlurHalf; ++x) {
                const std::array<float, 2> expected = blurred(input, x, y, dx, dy);
                ASSERT_NEAR(output.at(x, y, 0), expected[0], 1e-4f)
                    << "direction " << dx << ", " << dy << " at " << x << ", " << y;
                ASSERT_EQ(output.at(x, y, 1), expected[1]);
            }
        }
    }
}

}  // namespace
}  // namespace zunt
