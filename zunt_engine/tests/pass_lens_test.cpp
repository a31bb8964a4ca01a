// The lens pass: its uniform block, grain clock and grain image on the CPU;
// on the software adapter the grade and vignette of a uniform image, the
// distortion and colour fringe read off a gradient image, the grain against
// the grain image, the sRGB view of the surface, and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "graphics/pass_lens.hpp"
#include "post_pass_test_support.hpp"

namespace zunt {
namespace {

using testing::Image;

// --- CPU side ---------------------------------------------------------------

TEST(LensParamsTest, HaltonDigitsMirrorBehindThePoint) {
    // Base-2 radical inverse mirrors the binary digits of n behind the point: n = 6 is 110,
    // mirrored 0.011, which is 0.375.
    const float base2[] = {0.5f, 0.25f, 0.75f, 0.125f, 0.625f, 0.375f};
    // Base 3 the same way: n = 5 is 12 in base 3, mirrored 0.21, which is 2/3 + 1/9 = 7/9.
    const float base3[] = {1.0f / 3, 2.0f / 3, 1.0f / 9, 4.0f / 9, 7.0f / 9, 2.0f / 9};
    for (uint32_t n = 1; n <= 6; ++n) {
        EXPECT_FLOAT_EQ(radical_inverse(n, 2), base2[n - 1]) << n;
        EXPECT_FLOAT_EQ(radical_inverse(n, 3), base3[n - 1]) << n;
    }
    // Zero has no digits, so its mirror is 0.
    EXPECT_FLOAT_EQ(radical_inverse(0, 2), 0.0f);
}

TEST(LensParamsTest, BlockOfTheDefaultsAndOfTheRenderState) {
    // No render state and default settings; the source handle is null because only the CPU block
    // is built.
    PassLens pass("lens", kNullRendererTexture, WGPUTextureFormat_BGRA8Unorm);
    const float aspect = 720.0f / 1280.0f;
    const LensParams drawn = pass.params_block({1280, 720}, nullptr, true);
    // The fringe scale is divided by (aspect² + 1) times a fixed factor; at 1280 by 720 the aspect
    // is 0.5625, so the divisor is 1.3164 times that factor.
    EXPECT_FLOAT_EQ(drawn.ca_scale, 0.001f / ((aspect * aspect + 1.0f) * 0.17677669f));
    EXPECT_FLOAT_EQ(drawn.distortion_k, -0.04f);
    EXPECT_FLOAT_EQ(drawn.vignette_strength, 0.6f);
    EXPECT_FLOAT_EQ(drawn.grain_strength, 0.015f);
    // Grain step 0 gives n = 1.
    EXPECT_EQ(drawn.halton_x, 128);
    EXPECT_EQ(drawn.halton_y, 85);
    // At a render width of 1280 a grain texel is 4 pixels; at 640 it is 2, so the scale is 4 ×
    // width / 1280.
    EXPECT_FLOAT_EQ(drawn.grain_pixel_scale, 4.0f);
    EXPECT_FLOAT_EQ(drawn.ca_aspect_yx, aspect);
    EXPECT_FLOAT_EQ(drawn.grade_gamma[2], 0.8f);
    EXPECT_FLOAT_EQ(drawn.grade_gamma[3], 0.0f);
    EXPECT_FLOAT_EQ(drawn.grade_params[0], -0.05f);
    EXPECT_FLOAT_EQ(drawn.grade_params[1], 0.9f);
    EXPECT_FLOAT_EQ(drawn.grade_params[2], 1.0f);
    EXPECT_FLOAT_EQ(drawn.grade_params[3], 0.0f);
    // The grain texel follows the render width; init writes it unscaled.
    EXPECT_FLOAT_EQ(pass.params_block({640, 360}, nullptr, true).grain_pixel_scale, 2.0f);
    // With the last argument false the scale stays at 4 whatever the width.
    EXPECT_FLOAT_EQ(pass.params_block({640, 360}, nullptr, false).grain_pixel_scale, 4.0f);
    // A zero width counts as 1 in the aspect.
    EXPECT_FLOAT_EQ(pass.params_block({0, 2}, nullptr, true).ca_aspect_yx, 2.0f);

    // The render state replaces the aberration (at least 0) and the grade
    // (mix within [0, 1]); distortion, vignette and grain stay the pass's.
    RenderStateComponent state;
    state.lens_ca_scale = -0.5f;
    state.grade_gamma = {2.0f, 1.5f, 1.0f};
    state.grade_low = 0.1f;
    state.grade_high = 0.7f;
    state.grade_mix = 4.0f;
    pass.distortion_k = 0.1f;
    pass.ca_scale = 0.02f;
    // Only the render-state grade mix is clamped to [0, 1]; the pass's own value reaches the block
    // as 3.
    pass.grade_mix = 3.0f;  // unclamped without the render state
    const LensParams overridden = pass.params_block({100, 100}, &state, true);
    // lens_ca_scale −0.5 is raised to 0, so there is no fringe at all.
    EXPECT_FLOAT_EQ(overridden.ca_scale, 0.0f);
    EXPECT_FLOAT_EQ(overridden.distortion_k, 0.1f);
    EXPECT_FLOAT_EQ(overridden.grade_gamma[0], 2.0f);
    EXPECT_FLOAT_EQ(overridden.grade_gamma[1], 1.5f);
    EXPECT_FLOAT_EQ(overridden.grade_params[0], 0.1f);
    EXPECT_FLOAT_EQ(overridden.grade_params[1], 0.7f);
    // grade_mix 4 from the render state becomes 1.
    EXPECT_FLOAT_EQ(overridden.grade_params[2], 1.0f);
    const LensParams own = pass.params_block({100, 100}, nullptr, true);
    // Square render size, aspect 1, so the divisor is (1 + 1) times the fixed factor.
    EXPECT_FLOAT_EQ(own.ca_scale, 0.02f / (2.0f * 0.17677669f));
    EXPECT_FLOAT_EQ(own.grade_params[2], 3.0f);
}

TEST(LensParamsTest, GrainClockStepsAndDropsTheRemainder) {
    PassLens pass("lens", kNullRendererTexture, WGPUTextureFormat_BGRA8Unorm);
    // 24 steps a second at 60 frames a second: every third frame.
    std::vector<uint32_t> frames;
    // Each frame adds 16.67 ms; a step takes 1000 / 24 = 41.67 ms. The third frame reaches 50 ms,
    // steps, and drops the 8.33 ms left over, so the sixth and ninth frames step too.
    for (int i = 0; i < 9; ++i) {
        pass.advance_grain(1000.0f / 60.0f);
        frames.push_back(pass.grain_frame);
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
    // After the ninth frame's step the remainder has been dropped to 0.
    EXPECT_FLOAT_EQ(pass.grain_time_ms, 0.0f);
    // A long frame is one step, not several.
    pass.advance_grain(1000.0f);
    // 1000 ms would cover 24 steps, but one call moves the clock by at most one: 3 becomes 4.
    EXPECT_EQ(pass.grain_frame, 4u);
    // 0 or fewer steps a second: every frame.
    pass.grain_fps = 0.0f;
    pass.advance_grain(0.0f);
    pass.advance_grain(0.0f);
    // With grain_fps 0 each call steps even with 0 ms: 4 becomes 6.
    EXPECT_EQ(pass.grain_frame, 6u);
    // The offsets repeat every 1024 steps.
    pass.grain_frame = 1024 + 5;
    // Step 1029 and step 5 give the same Halton offsets because the index wraps every 1024 steps.
    const LensParams later = pass.params_block({64, 64}, nullptr, true);
    pass.grain_frame = 5;
    const LensParams earlier = pass.params_block({64, 64}, nullptr, true);
    EXPECT_EQ(later.halton_x, earlier.halton_x);
    EXPECT_EQ(later.halton_y, earlier.halton_y);
    // Stepping from UINT32_MAX wraps the counter round to 0.
    pass.grain_frame = UINT32_MAX;
    pass.advance_grain(0.0f);
    EXPECT_EQ(pass.grain_frame, 0u);
}

TEST(LensParamsTest, GrainImageIsHighPassedNoiseAroundMidGrey) {
    const std::vector<uint8_t> bytes = build_grain_image();
    // 256 × 256 texels of 4 bytes; building it twice gives the same bytes.
    ASSERT_EQ(bytes.size(), 262144u);
    EXPECT_EQ(build_grain_image(), bytes);
    const double mean = std::accumulate(bytes.begin(), bytes.end(), 0.0) / bytes.size();
    // Values centre on mid-grey, 127.5 of 255.
    EXPECT_NEAR(mean, 127.5, 0.5);

    // Pixel (0, 0), red: its own value less the mean of the pixels at
    // (255, 0), (1, 0), (0, 255) and (0, 1), wrapping around.
    std::vector<double> red(65536);
    // Replays the same generator the image is expected to use, advancing once per channel and
    // keeping only red; the top 24 bits of each state map to [-1, 1).
    uint32_t s = 0xDEADBEEFu;
    for (size_t i = 0; i < 65536 * 4; ++i) {
        s = s * 1664525u + 1013904223u;
        if (i % 4 == 0) {
            red[i / 4] = static_cast<double>(s >> 8) / 16777216.0 * 2.0 - 1.0;
        }
    }
    // Neighbours of (0, 0) wrap: index 255 is (255, 0), 1 is (1, 0), 255 × 256 is (0, 255) and 256
    // is (0, 1).
    const double v = red[0] - 0.25 * (red[255] + red[1] + red[255 * 256] + red[256]);
    // The high-passed value is scaled by 0.25 around 0.5, then rounded to a byte and clamped to
    // [0, 255].
    const double expected = std::clamp(std::trunc((v * 0.25 + 0.5) * 255.0 + 0.5), 0.0, 255.0);
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(expected));
}

// --- On the GPU -------------------------------------------------------------

float smoothstep(float low, float high, float x) {
    // Hermite smoothstep on the CPU, matching the shader's curve for building expected images.
    const float t = std::clamp((x - low) / (high - low), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Maps a pixel centre to [-1, 1] on each axis; in a 64-texel image pixel 0 maps to −0.984 and
// pixel 63 to 0.984.
glm::vec2 centred(uint32_t x, uint32_t y, uint32_t size) {
    return glm::vec2((static_cast<float>(x) + 0.5f) / static_cast<float>(size),
                     (static_cast<float>(y) + 0.5f) / static_cast<float>(size)) *
               2.0f -
           1.0f;
}

class LensPassTest : public testing::PostPassTest {
  protected:
    // A lens into a 16-bit float target; grain off unless asked for.
    PassLens make(const Image& source) {
        // A 16-bit float target keeps values above 1 and fine steps, so the CPU formula can be
        // compared within 1e-3.
        PassLens pass("lens", upload(source), WGPUTextureFormat_RGBA16Float);
        pass.output = target(kSize, kSize);
        // Grain is turned off so tests that check grade, vignette or distortion see no noise.
        pass.grain_strength = 0.0f;
        return pass;
    }
};

TEST_F(LensPassTest, WithoutGrainAUniformImageIsGradeTimesVignette) {
    const glm::vec3 colour(0.2f, 0.5f, 1.2f);
    struct Grade {
        glm::vec3 gamma;
        float low, high, mix;
    };
    struct Case {
        const char* what;
        std::optional<RenderStateComponent> render_state;
        float vignette;
        Grade grade;
    };
    RenderStateComponent state;
    state.grade_gamma = {2.0f, 1.0f, 0.5f};
    state.grade_low = 0.0f;
    state.grade_high = 1.0f;
    state.grade_mix = 0.5f;
    RenderStateComponent over_mixed = state;
    over_mixed.grade_mix = 3.0f;
    // The pass's defaults, as checked in BlockOfTheDefaultsAndOfTheRenderState.
    const Grade defaults{{1.0f, 1.0f, 0.8f}, -0.05f, 0.9f, 1.0f};
    const Case cases[] = {
        {"defaults", std::nullopt, 0.6f, defaults},
        {"render-state grade", state, 0.6f, {{2.0f, 1.0f, 0.5f}, 0.0f, 1.0f, 0.5f}},
        {"render-state mix clamped", over_mixed, 0.6f, {{2.0f, 1.0f, 0.5f}, 0.0f, 1.0f, 1.0f}},
        {"no vignette", std::nullopt, 0.0f, defaults},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Render state is set or removed before each case so the previous case's component cannot
        // leak in.
        if (k.render_state) {
            set_render_state(*k.render_state);
        } else {
            remove_render_state();
        }
        PassLens pass = make(Image::filled(kSize, kSize, glm::vec4(colour, 1.0f)));
        pass.vignette_strength = k.vignette;
        init(pass);
        draw(pass);
        const Grade& g = k.grade;
        glm::vec3 graded;
        for (int c = 0; c < 3; ++c) {
            // Each channel is raised to its gamma, passed through smoothstep(low, high), then
            // mixed back with the input by mix.
            const float shaped = smoothstep(g.low, g.high, std::pow(colour[c], g.gamma[c]));
            graded[c] = colour[c] + (shaped - colour[c]) * g.mix;
        }
        const Image want = Image::generated(kSize, kSize, [&](uint32_t x, uint32_t y) {
            // The vignette factor falls from 1 at radius 0.45 to 0 at radius 1.05 of the centred
            // coordinate, scaled by the strength; with strength 0 the factor is always 1.
            const float factor =
                1.0f - smoothstep(0.45f, 1.05f, glm::length(centred(x, y, kSize)) * k.vignette);
            return glm::vec4(graded * factor, 1.0f);
        });
        // Tolerance and extra bound from the shared helper; the vignette cases pass 2e-3 as a
        // further limit.
        testing::expect_images_near(read(*pass.output), want, 1e-3f, k.what, 2e-3f);
    }
}

TEST_F(LensPassTest, DistortionAndColourFringeFollowTheFormula) {
    // Each texel holds its own texture coordinate (u, v, u), so what a pixel
    // shows is where it sampled: red at duv − fringe, green at duv, blue at
    // duv + fringe.
    const Image gradient = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        // Texel centres divided by 64, the image side, so texel 0 holds 1/128 and texel 63 holds
        // 127/128.
        const float u = (static_cast<float>(x) + 0.5f) / 64.0f;
        const float v = (static_cast<float>(y) + 0.5f) / 64.0f;
        return glm::vec4(u, v, u, 1.0f);
    });
    struct Case {
        const char* what;
        float amount;
        std::optional<float> render_state_amount;
        float distortion;
    };
    for (const Case& k : {Case{"barrel and fringe", 0.05f, std::nullopt, -0.04f},
                          Case{"pincushion", 0.0f, std::nullopt, 0.3f},
                          Case{"render state fringe, below 0", 0.05f, -1.0f, -0.04f}}) {
        SCOPED_TRACE(k.what);
        if (k.render_state_amount) {
            RenderStateComponent state;
            state.lens_ca_scale = *k.render_state_amount;
            // A zero grade mix in the render state, so its grade leaves the gradient untouched.
            state.grade_mix = 0.0f;
            set_render_state(state);
        } else {
            remove_render_state();
        }
        PassLens pass = make(gradient);
        pass.ca_scale = k.amount;
        pass.distortion_k = k.distortion;
        pass.vignette_strength = 0.0f;
        // Vignette and grade off so each channel shows only the position it sampled.
        pass.grade_mix = 0.0f;
        init(pass);
        draw(pass);
        const float amount =
            k.render_state_amount ? std::max(*k.render_state_amount, 0.0f) : k.amount;
        const float ca = amount / (2.0f * 0.17677669f);  // square: aspect 1
        const Image want = Image::generated(kSize, kSize, [&](uint32_t x, uint32_t y) {
            const glm::vec2 c = centred(x, y, kSize);
            // Radial distortion scales the centred point by 1 + k r²; negative k pulls edges
            // inward (barrel), positive k pushes them out (pincushion).
            const glm::vec2 duv = c * (1.0f + k.distortion * glm::dot(c, c)) * 0.5f + 0.5f;
            const glm::vec2 dd = duv - 0.5f;
            // The fringe grows with the cube of the distance from the centre: the offset is dd
            // times |dd|² times the scaled amount.
            const glm::vec2 fringe = dd * (glm::dot(dd, dd) * ca);
            return glm::vec4(gradient.sample(duv.x - fringe.x, duv.y - fringe.y).r,
                             gradient.sample(duv.x, duv.y).g,
                             gradient.sample(duv.x + fringe.x, duv.y + fringe.y).b, 1.0f);
        });
        testing::expect_images_near(read(*pass.output), want, 1e-3f, k.what);
    }
}

TEST_F(LensPassTest, GrainIsTheGrainImageScaledByTheColourAndMovesWithTheStep) {
    const std::vector<uint8_t> grain = build_grain_image();
    // Red, green and blue differ so each meets a different branch of the grain amplitude below.
    PassLens pass = make(Image::filled(kSize, kSize, glm::vec4(0.5f, 0.05f, 0.0f, 1.0f)));
    pass.grain_strength = 0.2f;
    pass.vignette_strength = 0.0f;
    pass.grade_mix = 0.0f;
    init(pass);
    // At a render width of 64 a grain texel is 0.2 pixels: pixel (x, y)
    // samples grain texel (5x + 2 + offset x, 5y + 2 + offset y).
    struct Step {
        float frame_time_ms;
        uint32_t grain_frame;
        int offset_x, offset_y;
    };
    // 16 ms does not reach a step, so the first draw stays at step 0 with offsets (128, 85); 1000
    // ms steps once to 1, giving 256 × 0.25 = 64 and 256 × 2/3 = 170.
    for (const Step& step : {Step{16.0f, 0, 128, 85}, Step{1000.0f, 1, 64, 170}}) {
        SCOPED_TRACE(::testing::Message() << "grain step " << step.grain_frame);
        draw(pass, step.frame_time_ms);
        EXPECT_EQ(pass.grain_frame, step.grain_frame);
        const Image want = Image::generated(kSize, kSize, [&](uint32_t x, uint32_t y) {
            // Pixel centre x + 0.5 over 0.2 is 5x + 2.5, so the nearest texel is 5x + 2 before the
            // offset; wrapping uses the 256-texel side.
            const size_t gx = (5 * x + 2 + step.offset_x) % kGrainSize;
            const size_t gy = (5 * y + 2 + step.offset_y) % kGrainSize;
            const uint8_t* texel = &grain[(gy * kGrainSize + gx) * 4];
            glm::vec3 out;
            const glm::vec3 colour(0.5f, 0.05f, 0.0f);
            for (int c = 0; c < 3; ++c) {
                const float g = static_cast<float>(texel[c]) / 255.0f * 2.0f - 1.0f;
                // Amplitude is the colour plus 0.1, capped at 0.15: red 0.5 and green 0.05 get
                // 0.15, blue 0 gets 0.1.
                out[c] = g * std::min(colour[c] + 0.1f, 0.15f) + colour[c];
            }
            return glm::vec4(out, 1.0f);
        });
        testing::expect_images_near(read(*pass.output), want, 2e-3f, "grain");
    }
}

TEST_F(LensPassTest, WithoutAnOutputDrawsThroughAnSrgbViewInsideTheSurface) {
    PassLens pass("lens", upload(Image::filled(8, 8, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f))),
                  WGPUTextureFormat_BGRA8Unorm);
    EXPECT_EQ(pass.get_label(), "lens");
    EXPECT_FALSE(pass.output.has_value());
    pass.grain_strength = 0.0f;
    pass.vignette_strength = 0.0f;
    pass.grade_mix = 0.0f;
    init(pass);
    // The pass views a BGRA8Unorm surface as its sRGB twin so the hardware encodes on write.
    EXPECT_EQ(pass.target_format(), WGPUTextureFormat_BGRA8UnormSrgb);
    // A surface smaller than the render size (64 x 64): the drawn rectangle
    // stays inside it.
    const gpu::Texture surface = make_surface_texture(32, 32);
    // Passing a surface texture makes the draw land in it instead of a render target.
    draw(pass, 16.0f, &surface);
    const std::vector<uint8_t> bytes = read_bytes(surface, 32, 32, 4);
    ASSERT_EQ(bytes.size(), 32u * 32u * 4u);
    const int red = static_cast<int>(std::lround(testing::srgb_encode(0.5f) * 255.0f));
    const int green = static_cast<int>(std::lround(testing::srgb_encode(0.25f) * 255.0f));
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // BGRA byte order: blue 1.0 is byte 0 at 255, green is byte 1, red is byte 2, alpha byte
        // 3.
        EXPECT_EQ(bytes[i + 0], 255);
        EXPECT_NEAR(bytes[i + 1], green, 1);
        EXPECT_NEAR(bytes[i + 2], red, 1);
        EXPECT_EQ(bytes[i + 3], 255);
    }
}

TEST_F(LensPassTest, StopsWithoutStateOrTargets) {
    // The threadsafe style re-runs the binary for each death statement, so GPU state is made
    // afresh there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RendererTextureHandle source = upload(Image::filled(4, 4, glm::vec4(1.0f)));
    // A handle that names no uploaded texture.
    const RendererTextureHandle gone{7u, 4000u};
    // Drawing before init stops with the message below.
    EXPECT_DEATH(
        {
            PassLens pass("lens", source, WGPUTextureFormat_RGBA16Float);
            draw(pass);
        },
        "PassLens: not initialized — call init\\(\\) before draw\\(\\)");
    // init succeeds, but draw cannot find the source texture and stops.
    EXPECT_DEATH(
        {
            PassLens pass("lens", gone, WGPUTextureFormat_RGBA16Float);
            init(pass);
            draw(pass);
        },
        "PassLens: ldr_source target missing");
    // The source exists but the output handle names nothing, so draw stops on the output.
    EXPECT_DEATH(
        {
            PassLens pass("lens", source, WGPUTextureFormat_RGBA16Float);
            pass.output = gone;
            init(pass);
            draw(pass);
        },
        "PassLens: output target missing");
}

}  // namespace
}  // namespace zunt
