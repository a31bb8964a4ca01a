// PassLinearizeDepth on the software adapter: the linear depth of every texel
// against n f / (f - raw (f - n)) computed on the CPU.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/pass_linearize_depth.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;

// R16Float keeps 11 significant bits.
constexpr double kLinearHalfRelative = 1.0 / 1024.0;

// Near and far plane distances that are copied into the camera before each run.
struct Planes {
    float near;
    float far;
};

class LinearizeDepthTest : public PostPassTest, public ::testing::WithParamInterface<Planes> {};

// Runs once for each Planes value in the instantiation below; the pass reads these planes from the
// camera set here.
TEST_P(LinearizeDepthTest, EveryTexelIsTheClosedFormOfItsRawDepth) {
    const Planes planes = GetParam();
    CameraComponent camera;
    camera.near = planes.near;
    camera.far = planes.far;
    set_camera(camera);

    // Raw depths over the whole range, both planes included.
    Image raw = Image::filled(kSize, kSize, {0.0f});
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // t rises from 0 at the first texel to 1 at the last in row-major order; squaring it
            // on the next line puts more raw values close to 0.
            const float t = float(y * kSize + x) / float(kSize * kSize - 1);
            // Row 0 is a plain ramp instead, so texel (0, 0) holds raw 0 and texel (kSize - 1, 0)
            // holds raw 1.
            raw.at(x, y, 0) = y == 0 ? float(x) / float(kSize - 1) : t * t;
        }
    }
    // Texel (0, 1) is forced to raw 1, which gives the far-plane check at the end a fixed texel.
    raw.at(0, 1, 0) = 1.0f;
    const RendererTextureHandle depth = depth_texture(raw);
    const RendererTextureHandle output = target(kSize, kSize, WGPUTextureFormat_R16Float);

    PassLinearizeDepth pass("linearize_depth", depth, output, WGPUTextureFormat_R16Float);
    EXPECT_EQ(pass.get_label(), "linearize_depth");
    run(pass);

    const Image linear = read(output);
    ASSERT_EQ(linear.values.size(), size_t{kSize} * kSize);
    const double n = planes.near;
    const double f = planes.far;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const double r = raw.at(x, y, 0);
            // Worked example: n 1, f 50 and r 0.5 give 50 / (50 - 24.5), about 1.96.
            const double expected = n * f / (f - r * (f - n));
            // The tolerance is relative, one part in 1024 of the expected value, so at f 1000 it
            // allows about 0.98.
            ASSERT_NEAR(linear.at(x, y, 0), expected, expected * kLinearHalfRelative)
                << "texel " << x << ", " << y << " raw " << r;
        }
    }
    // Raw 0 gives n f / f = n; on the next line raw 1 gives n f / n = f.
    EXPECT_NEAR(linear.at(0, 0, 0), n, n * kLinearHalfRelative);
    EXPECT_NEAR(linear.at(0, 1, 0), f, f * kLinearHalfRelative);
}

// These pairs have far-to-near ratios of 10000, 50 and 4.
INSTANTIATE_TEST_SUITE_P(Cameras, LinearizeDepthTest,
                         ::testing::Values(Planes{0.1f, 1000.0f}, Planes{1.0f, 50.0f},
                                           Planes{0.5f, 2.0f}));

// A render of the whole depth target into a half-size output reads every
// other texel; one larger reads each texel more than once.
TEST_F(PostPassTest, LinearizeDepthOfOtherOutputSizesReadsTheTexelUnderEachPixel) {
    CameraComponent camera;
    camera.near = 1.0f;
    camera.far = 10.0f;
    set_camera(camera);
    Image raw = Image::filled(kSize, kSize, {0.0f});
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // Raw depth here depends only on x and stays below 1, so checking a single row (size /
            // 2) covers every raw value.
            raw.at(x, y, 0) = float(x) / float(kSize);
        }
    }
    const RendererTextureHandle depth = depth_texture(raw);
    for (uint32_t size : {kSize / 2, kSize * 2}) {
        const RendererTextureHandle output = target(size, size, WGPUTextureFormat_R16Float);
        PassLinearizeDepth pass("linearize_depth", depth, output, WGPUTextureFormat_R16Float);
        run(pass);
        const Image linear = read(output);
        for (uint32_t x = 0; x < size; ++x) {
            // The centre of output pixel x is mapped into the depth texture and floored by integer
            // division. For size kSize / 2 this is 2x + 1; for kSize * 2 it is (2x + 1) / 4, so x
            // 0 and 1 both read texel 0.
            const uint32_t source = (2 * x + 1) * kSize / (2 * size);
            const double r = raw.at(source, 0, 0);
            // The closed form with n 1 and f 10: 1 * 10 / (10 - r * (10 - 1)).
            const double expected = 10.0 / (10.0 - r * 9.0);
            ASSERT_NEAR(linear.at(x, size / 2, 0), expected, expected * kLinearHalfRelative)
                << "size " << size << " x " << x;
        }
    }
}

}  // namespace
}  // namespace zunt
