// PassDofDownsample on the software adapter: each quarter-size texel is the
// luma-weighted mean of the 4 x 4 block it covers, computed on the CPU.
#include <gtest/gtest.h>

#include "graphics/pass_dof_downsample.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;

// The full input side; the output is a quarter of it on each axis.
constexpr uint32_t kSize = PostPassTest::kSize;
constexpr uint32_t kDownsampleQuarter = kSize / 4;

TEST_F(PostPassTest, DofDownsampleIsTheLumaWeightedBoxOfEachBlock) {
    Image input = testing::random_image(kSize, kSize, 4, 0.0f, 2.0f, 21);
    // A few very bright texels, which the weighting holds back.
    for (uint32_t i = 0; i < 40; ++i) {
        // Forty texels in scattered positions and channels are set to 200, spread by the
        // multipliers 37 and 11 modulo the size.
        input.at((i * 37) % kSize, (i * 11) % kSize, i % 3) = 200.0f;
    }
    // The input is rounded to half precision, so the CPU reference reads the same values the
    // RGBA16Float texture holds.
    for (float& value : input.values) {
        value = testing::to_half(value);
    }
    const RendererTextureHandle source = upload(input, WGPUTextureFormat_RGBA16Float);
    const RendererTextureHandle output = target(kDownsampleQuarter, kDownsampleQuarter, WGPUTextureFormat_RGBA16Float);
    PassDofDownsample pass("dof_downsample", source, output, WGPUTextureFormat_RGBA16Float);
    run(pass);
    const Image result = read(output);

    for (uint32_t oy = 0; oy < kDownsampleQuarter; ++oy) {
        for (uint32_t ox = 0; ox < kDownsampleQuarter; ++ox) {
            double sum[3] = {0.0, 0.0, 0.0};
            double weights = 0.0;
            for (uint32_t y = 4 * oy; y < 4 * oy + 4; ++y) {
                for (uint32_t x = 4 * ox; x < 4 * ox + 4; ++x) {
                    const double luma = 0.2126 * input.at(x, y, 0) + 0.7152 * input.at(x, y, 1) +
                                        0.0722 * input.at(x, y, 2);
                    // Weight is 1 / (1 + luma). A texel of 200 in green has luma of about 143 and
                    // weight of about 0.007, against 0.5 for luma 1.
                    const double weight = 1.0 / (1.0 + luma);
                    for (uint32_t ch = 0; ch < 3; ++ch) {
                        sum[ch] += input.at(x, y, ch) * weight;
                    }
                    weights += weight;
                }
            }
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const double expected = sum[ch] / weights;
                // The tolerance is absolute up to 1 and relative above it.
                ASSERT_NEAR(result.at(ox, oy, ch), expected, 2e-3 * std::max(1.0, expected))
                    << ox << ", " << oy << " channel " << ch;
            }
            // Alpha is exactly 1 whatever the input alpha.
            ASSERT_EQ(result.at(ox, oy, 3), 1.0f);
        }
    }
}

}  // namespace
}  // namespace zunt
