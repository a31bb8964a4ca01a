// PassSsaoApply on the software adapter: strength 0 leaves the HDR colour
// bit for bit; the debug modes and the normal output against the CPU for a
// known visibility; the depth-aware upsampling of the half-resolution
// visibility; pixels without geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/pass_ssao_apply.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;
using testing::raw_depth_for;
using testing::to_half;

// Half-resolution size of the AO input that the pass upsamples.
constexpr uint32_t kApplySize = PostPassTest::kSize;
constexpr uint32_t kHalf = kApplySize / 2;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;
constexpr float kApplyHalfTolerance = 2e-3f;

RenderStateComponent with_apply(float strength, uint32_t debug_mode) {
    RenderStateComponent state;
    state.ssao_strength = strength;
    state.ssao_debug_mode = debug_mode;
    return state;
}

class SsaoApplyTest : public PostPassTest {
  protected:
    // The base SetUp may skip the test or fail fatally; continuing after that would use a fixture
    // that is not ready.
    void SetUp() override {
        PostPassTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        CameraComponent camera;
        camera.near = kNear;
        camera.far = kFar;
        set_camera(camera);
        color_ = testing::random_image(kApplySize, kApplySize, 4, 0.0f, 4.0f, 3);
        ambient_ = testing::random_image(kApplySize, kApplySize, 4, 0.0f, 2.0f, 5);
        // Rounding to half precision makes the RGBA16Float upload store exactly these values,
        // which the exact comparison in StrengthZeroLeavesTheColourBitForBit depends on.
        for (float& value : color_.values) {
            value = to_half(value);
        }
        for (float& value : ambient_.values) {
            value = to_half(value);
        }
    }

    // Linear depth per full-resolution texel; the AO texture at half size.
    Image apply(const Image& linear_depth, const Image& ao) {
        // Linear depth is turned into raw depth with camera_far_, which must equal the far plane
        // of the camera that is set, or the pass will linearise to different distances.
        Image raw = linear_depth;
        for (float& value : raw.values) {
            value = raw_depth_for(value, kNear, camera_far_);
        }
        PassSsaoApply pass;
        pass.input_color = upload(color_, WGPUTextureFormat_RGBA16Float);
        pass.input_ambient = upload(ambient_, WGPUTextureFormat_RGBA16Float);
        // Channel 0 is visibility and channel 1 is the depth of that half-resolution texel, which
        // the upsampler compares against the full-resolution depth.
        pass.input_ssao = upload(ao, WGPUTextureFormat_RG32Float);
        pass.input_depth = depth_texture(raw);
        pass.output = target(kApplySize, kApplySize, WGPUTextureFormat_RGBA16Float);
        EXPECT_EQ(pass.get_label(), "ssao_apply");
        run(pass);
        return read(pass.output);
    }

    Image color_;
    Image ambient_;
    // Changed only by a test that also sets a camera with this far plane before calling apply.
    float camera_far_ = kFar;
};

TEST_F(SsaoApplyTest, StrengthZeroLeavesTheColourBitForBit) {
    const Image depth = testing::random_image(kApplySize, kApplySize, 1, 1.0f, 50.0f, 9);
    const Image ao = testing::random_image(kHalf, kHalf, 2, 0.0f, 1.0f, 13);
    // A strength of 0 and a negative strength must both pass the colour through unchanged.
    for (float strength : {0.0f, -2.0f}) {
        set_render_state(with_apply(strength, 0));
        const Image output = apply(depth, ao);
        ASSERT_EQ(output.values.size(), color_.values.size());
        for (size_t i = 0; i < output.values.size(); ++i) {
            ASSERT_EQ(output.values[i], color_.values[i]) << "strength " << strength << " " << i;
        }
    }
}

// state absent means no render state at all; strength and mode hold the values the pass is
// expected to use after clamping and the fallback.
struct ModeCase {
    std::optional<RenderStateComponent> state;
    float strength;  // the effective one
    uint32_t mode;   // the effective one
};

// With the same visibility everywhere the upsampled value is that
// visibility whatever the weights.
TEST_F(SsaoApplyTest, DebugModesAndTheOccludedAmbientMatchTheCpu) {
    constexpr float kVisibility = 0.3f;
    const Image depth = Image::filled(kApplySize, kApplySize, {5.0f});
    const Image ao = Image::filled(kHalf, kHalf, {kVisibility, 5.0f});
    // Without a state the pass is expected to use strength 1 and mode 0; strength 3 is clamped to
    // 1, and an unknown mode 7 falls back to mode 0.
    const ModeCase cases[] = {
        {std::nullopt, 1.0f, 0},        {with_apply(0.5f, 0), 0.5f, 0},
        {with_apply(3.0f, 0), 1.0f, 0}, {with_apply(1.0f, 1), 1.0f, 1},
        {with_apply(0.0f, 1), 0.0f, 1}, {with_apply(0.5f, 2), 0.5f, 2},
        {with_apply(0.5f, 3), 0.5f, 3}, {with_apply(0.0f, 3), 0.0f, 3},
        {with_apply(0.5f, 7), 0.5f, 0},
    };
    for (const ModeCase& c : cases) {
        // Clears the render state from the previous case, so that the std::nullopt case runs
        // without one.
        globals_.clear();
        if (c.state) {
            set_render_state(*c.state);
        }
        const Image output = apply(depth, ao);
        // Worked example: strength 0.5 gives 1 + (0.3 - 1) * 0.5 = 0.65, so a quarter of the
        // ambient is the removed part: ambient * 0.35.
        const float effective = 1.0f + (kVisibility - 1.0f) * c.strength;
        for (uint32_t y = 0; y < kApplySize; ++y) {
            for (uint32_t x = 0; x < kApplySize; ++x) {
                std::array<float, 4> expected{};
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const float ambient = ambient_.at(x, y, ch);
                    const float occluded = ambient * (1.0f - effective);
                    switch (c.mode) {
                        case 1:
                            expected[ch] = kVisibility;
                            break;
                        case 2:
                            expected[ch] = ambient;
                            break;
                        case 3:
                            expected[ch] = occluded;
                            break;
                        default:
                            // Mode 0 subtracts the removed ambient from the colour and floors the
                            // result at 0; mode 1 shows visibility, mode 2 the ambient, and mode 3
                            // the removed ambient.
                            expected[ch] = std::max(color_.at(x, y, ch) - occluded, 0.0f);
                    }
                }
                // Mode 0 keeps the colour's alpha; every debug mode writes 1.
                expected[3] = c.mode == 0 ? color_.at(x, y, 3) : 1.0f;
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    // The tolerance is absolute up to 1 and relative above it, for HDR values.
                    ASSERT_NEAR(output.at(x, y, ch), expected[ch],
                                kApplyHalfTolerance * std::max(1.0f, expected[ch]))
                        << "mode " << c.mode << " strength " << c.strength << " at " << x << ", "
                        << y << " channel " << ch;
                }
            }
        }
    }
}

// The bilinear weights of the four nearest half-resolution texels (clamped
// to the texture) times exp(-(depth difference)^2 / (2 sigma^2)).
float upsampled(const Image& ao, float z, uint32_t x, uint32_t y) {
    // Because the half texture is half as wide, hx = x / 2 - 0.25. Pixel 0 gives -0.25, so bx is
    // -1 with tx 0.75, and clamped() reads texel 0 for both taps.
    const float hx = (float(x) + 0.5f) / float(kApplySize) * float(kHalf) - 0.5f;
    const float hy = (float(y) + 0.5f) / float(kApplySize) * float(kHalf) - 0.5f;
    const int bx = int(std::floor(hx));
    const int by = int(std::floor(hy));
    const float tx = hx - float(bx);
    const float ty = hy - float(by);
    // Sigma is 1% of the depth, at least 0.001. At depth 5 it is 0.05, so a 5-unit step weighs
    // exp(-5000), which is effectively 0.
    const double sigma = std::max(0.01 * z, 0.001);
    double sum = 0.0;
    double weights = 0.0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const double bilinear = (dx == 1 ? tx : 1.0f - tx) * (dy == 1 ? ty : 1.0f - ty);
            const double dz = ao.clamped(bx + dx, by + dy, 1) - z;
            const double weight = bilinear * std::exp(-dz * dz / (2.0 * sigma * sigma));
            sum += ao.clamped(bx + dx, by + dy, 0) * weight;
            weights += weight;
        }
    }
    // When every weight vanishes the pixel counts as fully visible (1); otherwise the mean is
    // clamped to [0, 1].
    return weights > 0.00001 ? float(std::clamp(sum / weights, 0.0, 1.0)) : 1.0f;
}

// A visibility ramp over a depth step: the ramp is interpolated, and no
// visibility crosses the step.
TEST_F(SsaoApplyTest, UpsamplingIsBilinearWithinASurfaceAndStopsAtDepthSteps) {
    Image ao = Image::filled(kHalf, kHalf, {0.0f, 0.0f});
    Image depth = Image::filled(kApplySize, kApplySize, {0.0f});
    for (uint32_t y = 0; y < kHalf; ++y) {
        for (uint32_t x = 0; x < kHalf; ++x) {
            const bool near_side = x < kHalf / 2;
            // The near half ramps in x by 1/32 per texel; the far half ramps down in y by 0.01 per
            // row instead.
            ao.at(x, y, 0) = near_side ? (float(x) + 0.5f) / 32.0f : 0.9f - 0.01f * float(y);
            ao.at(x, y, 1) = near_side ? 5.0f : 10.0f;
        }
    }
    for (uint32_t y = 0; y < kApplySize; ++y) {
        for (uint32_t x = 0; x < kApplySize; ++x) {
            depth.at(x, y, 0) = x < kApplySize / 2 ? 5.0f : 10.0f;
        }
    }
    // Mode 1 writes the upsampled visibility, so output channel 0 can be compared directly with
    // upsampled().
    set_render_state(with_apply(1.0f, 1));
    const Image output = apply(depth, ao);
    for (uint32_t y = 0; y < kApplySize; ++y) {
        for (uint32_t x = 0; x < kApplySize; ++x) {
            const float expected = upsampled(ao, depth.at(x, y, 0), x, y);
            ASSERT_NEAR(output.at(x, y, 0), expected, kApplyHalfTolerance) << x << ", " << y;
        }
    }
    // Either side of the step keeps its own surface's visibility.
    EXPECT_NEAR(output.at(31, 20, 0), ao.at(15, 10, 0), kApplyHalfTolerance);
    // Pixel 32 has hx 15.75 and keeps only column 16. Rows 9 and 10 are weighted 0.25 and 0.75,
    // which gives 0.8025 against 0.8, so the bound is looser.
    EXPECT_NEAR(output.at(32, 20, 0), ao.at(16, 10, 0), 0.006f);
}

TEST_F(SsaoApplyTest, PixelsWithoutGeometryKeepTheirColourOrShowWhite) {
    // Set before the camera and before apply, because apply converts depth with this far plane.
    camera_far_ = 20000.0f;
    CameraComponent camera;
    camera.near = kNear;
    camera.far = camera_far_;
    set_camera(camera);
    // The top half has no geometry (the far plane beyond 10000).
    Image depth = Image::filled(kApplySize, kApplySize, {5.0f});
    for (uint32_t y = 0; y < kApplySize / 2; ++y) {
        for (uint32_t x = 0; x < kApplySize; ++x) {
            // Rows 0 to kApplySize / 2 - 1 get depth at the far plane; rows 10 and 50 below sample
            // each half.
            depth.at(x, y, 0) = camera_far_;
        }
    }
    const Image ao = Image::filled(kHalf, kHalf, {0.25f, 5.0f});
    for (uint32_t mode : {0u, 1u}) {
        set_render_state(with_apply(1.0f, mode));
        const Image output = apply(depth, ao);
        for (uint32_t x = 0; x < kApplySize; ++x) {
            for (uint32_t ch = 0; ch < 4; ++ch) {
                // Without geometry, mode 0 returns the colour exactly and mode 1 returns white in
                // all four channels.
                ASSERT_EQ(output.at(x, 10, ch), mode == 0 ? color_.at(x, 10, ch) : 1.0f);
            }
            // Geometry below: grey in mode 1, darkened colour in mode 0.
            if (mode == 1) {
                ASSERT_NEAR(output.at(x, 50, 0), 0.25f, kApplyHalfTolerance);
            } else {
                // In mode 0 the colour minus a non-negative removed ambient can only darken, so
                // the green channel must not exceed the input's.
                ASSERT_LE(output.at(x, 50, 1), color_.at(x, 50, 1));
            }
        }
    }
}

}  // namespace
}  // namespace zunt
