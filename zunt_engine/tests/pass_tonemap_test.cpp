// The tone-mapping pass on the software adapter: its curve coefficients
// against the closed form, every channel of an image against the curve
// evaluated here, the sRGB view of the surface, and its fatal stops.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/pass_tonemap.hpp"
#include "post_pass_test_support.hpp"

namespace zunt {
namespace {

using testing::Image;

// The curve's four coefficients in doubles, so expected values come from a solution independent of
// the float results of tonemap_curve; contrast is the exponent a and shoulder the exponent d.
struct Curve {
    double contrast, shoulder, b, c;
};

// The curve solved in doubles: f(x) = x^a / ((x^a)^d · b + c) through
// (mid_in, mid_out) and (hdr_max, 1).
Curve solve_curve(double a, double d, double hdr_max, double mid_in, double mid_out) {
    // Two linear equations in b and c: S·b + c = R / mid_out, Q·b + c = P.
    const double p = std::pow(hdr_max, a);
    const double q = std::pow(p, d);
    const double r = std::pow(mid_in, a);
    const double s = std::pow(r, d);
    // Subtracting the mid-grey equation from the maximum's cancels c and leaves (q - s)·b = p - r
    // / mid_out; c then follows from the maximum's equation. This needs hdr_max and mid_in to
    // differ, or q - s is zero.
    const double b = (p - r / mid_out) / (q - s);
    return {a, d, b, p - q * b};
}

double apply(const Curve& curve, double x) {
    // Negative input is clamped to 0 before pow, so a fractional exponent never meets a negative
    // base; since c is nonzero, f(0) is 0, which is why -3 maps to 0.
    x = std::max(x, 0.0);
    const double xa = std::pow(x, curve.contrast);
    return xa / (std::pow(xa, curve.shoulder) * curve.b + curve.c);
}

TEST(TonemapCurveTest, CoefficientsPassThroughMidGreyAndTheHdrMaximum) {
    const TonemapCurve defaults = tonemap_curve(1.6f, 0.977f, 8.0f, 0.18f, 0.267f);
    EXPECT_NEAR(defaults.b, 1.07304, 2e-5);
    EXPECT_NEAR(defaults.c, 0.167420, 2e-6);
    const Curve solved = solve_curve(1.6, 0.977, 8.0, 0.18, 0.267);
    EXPECT_NEAR(apply(solved, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(apply(solved, -3.0), 0.0, 1e-12);
    EXPECT_NEAR(apply(solved, 0.18), 0.267, 1e-9);
    EXPECT_NEAR(apply(solved, 8.0), 1.0, 1e-9);
    // Past hdr_max the curve keeps rising above 1 (about 1.104 at 100), so hdr_max fixes where the
    // output reaches 1, not where it stops.
    EXPECT_NEAR(apply(solved, 100.0), 1.104, 1e-3);

    struct Case {
        float contrast, shoulder, hdr_max, mid_in, mid_out;
    };
    // With contrast and shoulder both 1, the second case reduces to f(x) = x / (x·b + c).
    for (const Case& k :
         {Case{1.6f, 0.977f, 8.0f, 0.18f, 0.267f}, Case{1.0f, 1.0f, 4.0f, 0.18f, 0.3f},
          Case{2.2f, 0.9f, 16.0f, 0.25f, 0.35f}}) {
        const TonemapCurve got =
            tonemap_curve(k.contrast, k.shoulder, k.hdr_max, k.mid_in, k.mid_out);
        const Curve want = solve_curve(k.contrast, k.shoulder, k.hdr_max, k.mid_in, k.mid_out);
        EXPECT_NEAR(got.b, want.b, 1e-4 * std::fabs(want.b)) << k.contrast;
        // The tolerance is relative because floats are compared with doubles; the added 1e-6 keeps
        // it from vanishing when c is near zero.
        EXPECT_NEAR(got.c, want.c, 1e-4 * std::fabs(want.c) + 1e-6) << k.contrast;
    }
}

TEST(TonemapCurveTest, SrgbFormOfAFormat) {
    // 8-bit unorm formats map to their sRGB form; formats already sRGB or not 8-bit unorm come
    // back unchanged.
    EXPECT_EQ(srgb_form(WGPUTextureFormat_RGBA8Unorm), WGPUTextureFormat_RGBA8UnormSrgb);
    EXPECT_EQ(srgb_form(WGPUTextureFormat_BGRA8Unorm), WGPUTextureFormat_BGRA8UnormSrgb);
    EXPECT_EQ(srgb_form(WGPUTextureFormat_BGRA8UnormSrgb), WGPUTextureFormat_BGRA8UnormSrgb);
    EXPECT_EQ(srgb_form(WGPUTextureFormat_RGBA16Float), WGPUTextureFormat_RGBA16Float);
}

using TonemapPassTest = testing::PostPassTest;

// Values across the curve's range, below 0 and above hdr_max, one per
// channel and pixel.
Image hdr_ramp() {
    return Image::generated(16, 4, [](uint32_t x, uint32_t y) {
        // The 64 pixels take t from 0 to 1 by index / 63, so red spans -0.5 to 19.5 (below 0 and
        // past hdr_max 8), green 0.18 to 1.18 and blue 0 to 8.
        const float t = static_cast<float>(y * 16 + x) / 63.0f;
        return glm::vec4(20.0f * t * t - 0.5f, 0.18f + t, 8.0f * t, 0.3f);
    });
}

Image expected_tonemap(const Image& input, const Curve& curve) {
    Image expected = input;
    for (glm::vec4& p : expected.pixels) {
        // Alpha is expected as 1 whatever the input's (0.3 in the ramp).
        p = glm::vec4(apply(curve, p.r), apply(curve, p.g), apply(curve, p.b), 1.0);
    }
    return expected;
}

TEST_F(TonemapPassTest, MapsEveryChannelThroughTheCurveAndRecomputesItEachDraw) {
    const Image input = hdr_ramp();
    PassTonemap pass("compose", upload(input), WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(pass.get_label(), "compose");
    EXPECT_FALSE(pass.output.has_value());
    pass.output = target(input.width, input.height);
    init(pass);
    EXPECT_EQ(pass.target_format(), WGPUTextureFormat_RGBA16Float);

    // Half floats keep 11 significant bits.
    draw(pass);
    testing::expect_images_near(read(*pass.output),
                                expected_tonemap(input, solve_curve(1.6, 0.977, 8.0, 0.18, 0.267)),
                                2e-3f, "default curve");

    // Fields changed after init take effect in the next draw.
    pass.contrast = 1.0f;
    pass.shoulder = 1.0f;
    pass.hdr_max = 4.0f;
    pass.mid_out = 0.3f;
    draw(pass);
    testing::expect_images_near(read(*pass.output),
                                expected_tonemap(input, solve_curve(1.0, 1.0, 4.0, 0.18, 0.3)),
                                2e-3f, "changed curve");
}

TEST_F(TonemapPassTest, AFailedInitKeepsTheEarlierPipeline) {
    // Under the default curve 0.18 maps to 0.267 and 8 to 1, which gives the expected image drawn
    // after the refused init.
    const Image input = Image::filled(4, 4, glm::vec4(0.18f, 8.0f, 0.0f, 1.0f));
    PassTonemap pass("compose", upload(input), WGPUTextureFormat_RGBA16Float);
    pass.output = target(4, 4);
    init(pass);
    // Not a colour format: the pipeline is refused.
    pass.format = WGPUTextureFormat_Depth32Float;
    // An empty result reports the failure; the target format and pipeline from the first init must
    // stay in use.
    ASSERT_FALSE(pass.init(renderer()).has_value());
    EXPECT_EQ(pass.target_format(), WGPUTextureFormat_RGBA16Float);
    draw(pass);
    testing::expect_images_near(read(*pass.output),
                                Image::filled(4, 4, glm::vec4(0.267f, 1.0f, 0.0f, 1.0f)), 2e-3f,
                                "earlier pipeline");
}

TEST_F(TonemapPassTest, WithoutAnOutputDrawsThroughAnSrgbViewOfTheSurface) {
    const glm::vec4 grey(0.18f, 8.0f, 0.0f, 1.0f);
    PassTonemap pass("compose", upload(Image::filled(8, 8, grey)), WGPUTextureFormat_BGRA8Unorm);
    init(pass);
    // With no output, an 8-bit unorm surface is drawn through its sRGB view, so the stored bytes
    // are sRGB-encoded and red is compared against srgb_encode(0.267).
    EXPECT_EQ(pass.target_format(), WGPUTextureFormat_BGRA8UnormSrgb);
    const gpu::Texture surface = make_surface_texture(8, 8);
    draw(pass, 16.0f, &surface);

    const std::vector<uint8_t> bytes = read_bytes(surface, 8, 8, 4);
    ASSERT_EQ(bytes.size(), 8u * 8u * 4u);
    // Blue, green, red, alpha: 0, curve(8) = 1, curve(0.18) = 0.267, 1.
    const int red = static_cast<int>(std::lround(testing::srgb_encode(0.267f) * 255.0f));
    for (size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i + 0], 0);
        EXPECT_EQ(bytes[i + 1], 255);
        // Red is allowed one step of 255 for rounding in the encoding.
        EXPECT_NEAR(bytes[i + 2], red, 1);
        EXPECT_EQ(bytes[i + 3], 255);
    }
}

TEST_F(TonemapPassTest, StopsWithoutStateOrTargets) {
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // instead of a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RendererTextureHandle input = upload(Image::filled(4, 4, glm::vec4(1.0f)));
    // A handle that upload never returned, so looking it up finds no texture.
    const RendererTextureHandle gone{7u, 4000u};
    // Each statement must stop the process with its message; the parentheses are escaped because
    // the message is matched as a regular expression.
    EXPECT_DEATH(
        {
            PassTonemap pass("compose", input, WGPUTextureFormat_RGBA16Float);
            draw(pass);
        },
        "PassTonemap: not initialized — call init\\(\\) before draw\\(\\)");
    EXPECT_DEATH(
        {
            PassTonemap pass("compose", gone, WGPUTextureFormat_RGBA16Float);
            init(pass);
            draw(pass);
        },
        "PassTonemap: HDR render target missing");
    EXPECT_DEATH(
        {
            PassTonemap pass("compose", input, WGPUTextureFormat_RGBA16Float);
            pass.output = gone;
            init(pass);
            draw(pass);
        },
        "PassTonemap: output RT missing");
}

}  // namespace
}  // namespace zunt
