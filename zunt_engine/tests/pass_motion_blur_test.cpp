// The motion-blur pass on the software adapter: the plain composite when the
// blur is off or the pixel is slow, a uniform image staying uniform under
// any velocity, the direction and length of a streak from a velocity in
// normalised device coordinates, the number of samples against the
// algorithm computed here, and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "graphics/pass_motion_blur.hpp"
#include "post_pass_test_support.hpp"

namespace zunt {
namespace {

using testing::Image;

// One set of images for the four pass inputs; run uploads them and reference samples them on the
// CPU.
struct Inputs {
    Image color;     // rgba: the depth-of-field composite and its cover
    Image beauty;    // rgb
    Image velocity;  // rg, normalised device coordinates
    Image depth;     // r, linear
};

// Mirrors the pass fields that run copies; the defaults are the settings used when a case does not
// change them.
struct Settings {
    float velocity_scale = 1.0f;
    float min_speed = 0.001f;
    float depth_softness = 50.0f;
    uint32_t max_samples = 16;
    bool enabled = true;
};

// The pass's algorithm with bilinear clamp-to-edge samples.
Image reference(const Inputs& in, const Settings& s, uint32_t width, uint32_t height) {
    // Speed is measured in texels of the colour input, so it depends on in.color's size and not on
    // the output's size.
    const glm::vec2 texel(1.0f / static_cast<float>(in.color.width),
                          1.0f / static_cast<float>(in.color.height));
    auto composite = [&](glm::vec2 p) {
        const glm::vec4 color = in.color.sample(p.x, p.y);
        const glm::vec3 beauty(in.beauty.sample(p.x, p.y));
        // Blends from the beauty image toward the colour by its alpha: cover 0 shows the beauty
        // image, and cover 1 shows the colour.
        return beauty + (glm::vec3(color) - beauty) * color.a;
    };
    auto depth_at = [&](glm::vec2 p) {
        // Truncation toward zero, then the clamp.
        const int x = static_cast<int>(p.x * static_cast<float>(in.depth.width));
        const int y = static_cast<int>(p.y * static_cast<float>(in.depth.height));
        return in.depth.at(x, y).r;
    };
    return Image::generated(width, height, [&](uint32_t i, uint32_t j) {
        const glm::vec2 uv((static_cast<float>(i) + 0.5f) / static_cast<float>(width),
                           (static_cast<float>(j) + 0.5f) / static_cast<float>(height));
        const glm::vec4 raw = in.velocity.sample(uv.x, uv.y);
        // NDC to uv: halved, with y flipped. An NDC velocity of (0.25, 0) becomes a uv offset of
        // (0.125, 0).
        const glm::vec2 vel = glm::vec2(0.5f * raw.x, -0.5f * raw.y) * s.velocity_scale;
        // Example: 0.001 NDC becomes 0.0005 uv, and divided by a 1/16 texel it gives a speed of
        // 0.008.
        const float speed = glm::length(vel / texel);
        glm::vec3 acc = composite(uv);
        if (!s.enabled || speed < s.min_speed) {
            return glm::vec4(acc, 1.0f);
        }
        const float d0 = depth_at(uv);
        const uint32_t limit = std::min(s.max_samples, 64u);
        // Truncates the speed and clamps it to [1, min(max_samples, 64)]; max(1, limit) keeps the
        // upper bound at least 1 when max_samples is 0.
        const uint32_t n = std::clamp(static_cast<uint32_t>(speed), 1u, std::max(1u, limit));
        float weights = 1.0f;
        // The centre tap with weight 1 stands in for k = 0 (t = -0.5), so the taps cover t in
        // (-0.5, 0.5]. With n 1 the loop is skipped, which also avoids dividing by n - 1 = 0.
        for (uint32_t k = 1; k < n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f;
            const glm::vec2 p = uv + vel * t;
            // Equal depths give weight 1. A depth difference of 0.02 with softness 50 gives 1 / (1
            // + 1) = 0.5.
            const float w = 1.0f / (1.0f + std::fabs(depth_at(p) - d0) * s.depth_softness);
            acc += composite(p) * w;
            weights += w;
        }
        return glm::vec4(acc / weights, 1.0f);
    });
}

// A field of smooth, distinct values; alpha as given.
Image pattern(uint32_t width, uint32_t height, float alpha) {
    // Red and green follow sin and cos and stay in [0, 1]; blue ramps by 0.01 per step in x + y.
    // Neighbouring texels therefore differ, so a sample taken from the wrong texel shows up in the
    // comparison.
    return Image::generated(width, height, [=](uint32_t x, uint32_t y) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        return glm::vec4(0.5f + 0.5f * std::sin(fx * 0.45f), 0.5f + 0.5f * std::cos(fy * 0.3f),
                         0.25f + 0.01f * (fx + fy), alpha);
    });
}

class MotionBlurTest : public testing::PostPassTest {
  protected:
    // Velocity is uploaded as two channels and depth as one. init must come before draw, because
    // draw without init stops with "not initialized".
    Image run(const Inputs& in, const Settings& s) {
        PassMotionBlur pass;
        pass.input_color = upload(in.color);
        pass.input_beauty = upload(in.beauty);
        pass.input_velocity = upload_rg(in.velocity);
        pass.input_depth = upload_red(in.depth);
        pass.output = target(kSize, kSize);
        pass.velocity_scale = s.velocity_scale;
        pass.min_speed = s.min_speed;
        pass.depth_softness = s.depth_softness;
        pass.max_samples = s.max_samples;
        pass.enabled = s.enabled;
        init(pass);
        draw(pass);
        return read(pass.output);
    }

    static Image uniform_velocity(float vx, float vy) {
        return Image::filled(kSize, kSize, glm::vec4(vx, vy, 0.0f, 0.0f));
    }
};

TEST_F(MotionBlurTest, OffOrSlowGivesTheCompositeOverTheBeautyImage) {
    // The quarter-size composite with a varying cover over the beauty image.
    Inputs in;
    // Red is an HDR 2.0 and green ramps with x. Alpha cycles through 0, 0.25, 0.5, 0.75 and 1 as
    // (x + y) % 5 changes.
    in.color = Image::generated(16, 16, [](uint32_t x, uint32_t y) {
        return glm::vec4(2.0f, 0.1f * static_cast<float>(x), 0.5f,
                         static_cast<float>((x + y) % 5) / 4.0f);
    });
    in.beauty = pattern(kSize, kSize, 1.0f);
    in.depth = Image::generated(kSize, kSize, [](uint32_t x, uint32_t) {
        return glm::vec4(1.0f + static_cast<float>(x), 0, 0, 0);
    });
    struct Case {
        const char* what;
        Image velocity;
        Settings settings;
        // When set, a render state with this motion-blur velocity scale is installed. A scale of 0
        // is expected to give the plain composite even though the pass settings leave blur
        // enabled.
        std::optional<float> render_state_scale;
    };
    Settings off;
    off.enabled = false;
    // 0.001 NDC is 0.008 texels of the 16-texel colour input: below 0.01.
    Settings slow;
    slow.min_speed = 0.01f;
    const Case cases[] = {
        {"disabled", uniform_velocity(0.3f, -0.2f), off, std::nullopt},
        {"below the minimum speed", uniform_velocity(0.001f, 0.0f), slow, std::nullopt},
        {"render state scale 0", uniform_velocity(0.3f, 0.2f), Settings{}, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.render_state_scale) {
            RenderStateComponent state;
            state.motion_blur_velocity_scale = *k.render_state_scale;
            set_render_state(state);
        } else {
            // Clears the state left by an earlier case, so that the first two cases run without
            // any render state.
            remove_render_state();
        }
        in.velocity = k.velocity;
        Settings plain = k.settings;
        // With blur disabled, reference returns the plain composite whatever the speed, so one
        // expectation covers all three cases.
        plain.enabled = false;
        testing::expect_images_near(run(in, k.settings), reference(in, plain, kSize, kSize), 1e-3f,
                                    k.what, 2e-3f);
    }
}

TEST_F(MotionBlurTest, UniformImageStaysUniformUnderAnyVelocity) {
    Inputs in;
    in.color = Image::filled(16, 16, glm::vec4(1.0f, 0.5f, 0.25f, 0.5f));
    in.beauty = Image::filled(kSize, kSize, glm::vec4(3.0f, 0.5f, 0.75f, 1.0f));
    // A swirl of speeds from 0 to beyond the sample limit, over a depth ramp.
    in.velocity = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        // cx and cy run from -1 around texel 32. The velocity (-0.8 cy, 0.8 cx) turns around that
        // centre, with speeds from 0 up to past the 64-sample cap.
        const float cx = (static_cast<float>(x) - 32.0f) / 32.0f;
        const float cy = (static_cast<float>(y) - 32.0f) / 32.0f;
        return glm::vec4(-cy * 0.8f, cx * 0.8f, 0, 0);
    });
    in.depth = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        // A depth ramp over x * y, so tap weights differ from pixel to pixel; a uniform image must
        // stay uniform anyway.
        return glm::vec4(0.05f * static_cast<float>(x * y), 0, 0, 0);
    });
    Settings many;
    many.max_samples = 64;
    // Every tap reads the same composite, so any weighted mean returns it: (3, 0.5, 0.75) + ((1,
    // 0.5, 0.25) - (3, 0.5, 0.75)) * 0.5 = (2, 0.5, 0.5).
    const glm::vec4 composite(2.0f, 0.5f, 0.5f, 1.0f);
    testing::expect_images_near(run(in, many), Image::filled(kSize, kSize, composite), 1e-3f,
                                "uniform", 2e-3f);
}

TEST_F(MotionBlurTest, StreakRunsAlongTheScreenVelocityAtHalfItsLength) {
    // With two samples (max_samples 2) a pixel averages itself with the
    // sample at t = +0.5, offset by (0.25·vx, −0.25·vy) · size texels: up on
    // screen for an upward NDC velocity. The depth ramp weights it by
    // 1 / (1 + |depth difference| · softness).
    Inputs in;
    in.color = Image::filled(kSize, kSize, glm::vec4(0.0f));  // cover 0: the beauty shows
    in.beauty = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        return glm::vec4(static_cast<float>(x) / 64.0f, static_cast<float>(y) / 64.0f, 0.5f, 1);
    });
    in.depth = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        return glm::vec4(0.02f * static_cast<float>(x) + 0.01f * static_cast<float>(y), 0, 0, 0);
    });
    struct Case {
        float vx, vy;  // normalised device coordinates
        int dx, dy;    // the second sample's offset in texels
    };
    Settings two;
    two.max_samples = 2;
    // Worked weights from the depth ramp: (0, -4) differs by 0.04 and gets 1/3; (4, 0) differs by
    // 0.08 and gets 0.2; (-2, 2) differs by 0.02 and gets 0.5.
    for (const Case& k :
         {Case{0.0f, 0.25f, 0, -4}, Case{0.25f, 0.0f, 4, 0}, Case{-0.125f, -0.125f, -2, 2}}) {
        SCOPED_TRACE(::testing::Message() << "velocity " << k.vx << ", " << k.vy);
        in.velocity = uniform_velocity(k.vx, k.vy);
        const Image want = Image::generated(kSize, kSize, [&](uint32_t x, uint32_t y) {
            // Near the edges sx and sy leave the image, and at() reads the clamped texel there, in
            // the same way as the reference's clamp-to-edge depth reads.
            const int sx = static_cast<int>(x) + k.dx;
            const int sy = static_cast<int>(y) + k.dy;
            const float d0 = in.depth.at(static_cast<int>(x), static_cast<int>(y)).r;
            const float w = 1.0f / (1.0f + std::fabs(in.depth.at(sx, sy).r - d0) * 50.0f);
            const glm::vec4 centre = in.beauty.at(static_cast<int>(x), static_cast<int>(y));
            const glm::vec4 other = in.beauty.at(sx, sy);
            return glm::vec4(glm::vec3(centre + other * w) / (1.0f + w), 1.0f);
        });
        testing::expect_images_near(run(in, two), want, 1e-3f, "streak", 2e-3f);
    }
}

TEST_F(MotionBlurTest, SampleCountFollowsSpeedAndIsCappedAt64) {
    // A horizontal velocity of `speed` colour texels; the count of taps is
    // clamp(truncate(speed), 1, min(max_samples, 64)).
    Inputs in;
    in.color = pattern(kSize, kSize, 0.75f);
    in.beauty = Image::filled(kSize, kSize, glm::vec4(0.2f, 0.4f, 0.6f, 1.0f));
    in.depth = Image::generated(kSize, kSize, [](uint32_t x, uint32_t) {
        return glm::vec4(0.003f * static_cast<float>(x), 0, 0, 0);
    });
    struct Case {
        float speed;
        uint32_t max_samples;
    };
    // Expected tap counts are 1 (1.5 truncated), 8, 16 (capped by max_samples) and 64 (the fixed
    // cap, even with max_samples 100).
    for (const Case& k : {Case{1.5f, 16}, Case{8.0f, 16}, Case{100.0f, 16}, Case{100.0f, 100}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << k.speed << ", max " << k.max_samples);
        // k.speed / 32 in NDC becomes k.speed / 64 in uv, which is k.speed texels of a colour
        // input 64 texels wide.
        in.velocity = uniform_velocity(k.speed / 32.0f, 0.0f);
        Settings s;
        s.max_samples = k.max_samples;
        // Taps between texels meet the sampler's 8-bit sub-texel precision.
        testing::expect_images_near(run(in, s), reference(in, s, kSize, kSize), 1e-2f, "blur");
    }
}

TEST_F(MotionBlurTest, StopsWithoutStateOrTargetsInItsOrder) {
    // Death tests run in a re-executed child process; gtest advises this style when the process
    // has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RendererTextureHandle some = upload(Image::filled(4, 4, glm::vec4(1.0f)));
    const RendererTextureHandle depth = upload_red(Image::filled(4, 4, glm::vec4(1.0f)));
    // A handle that this test never created, used for each input that is meant to be absent.
    const RendererTextureHandle gone{7u, 4000u};
    // missing = k leaves input k and every input after it set to gone. The death message then
    // names input k, so the test also checks that inputs are verified in this order: color,
    // beauty, velocity, depth, output. missing = 5 sets all of them.
    auto pass_with = [&](int missing) {
        PassMotionBlur pass;
        pass.input_color = missing == 0 ? gone : some;
        pass.input_beauty = missing <= 1 ? gone : some;
        pass.input_velocity = missing <= 2 ? gone : some;
        pass.input_depth = missing <= 3 ? gone : depth;
        pass.output = missing <= 4 ? gone : target(4, 4);
        return pass;
    };
    // Every resource is present, but draw comes without init.
    EXPECT_DEATH(
        {
            PassMotionBlur pass = pass_with(5);
            draw(pass);
        },
        "PassMotionBlur: not initialized");
    const char* messages[] = {
        "PassMotionBlur: input_color missing", "PassMotionBlur: input_beauty missing",
        "PassMotionBlur: input_velocity missing", "PassMotionBlur: input_depth missing",
        "PassMotionBlur: output missing"};
    for (int missing = 0; missing < 5; ++missing) {
        EXPECT_DEATH(
            {
                PassMotionBlur pass = pass_with(missing);
                init(pass);
                draw(pass);
            },
            messages[missing]);
    }
}

}  // namespace
}  // namespace zunt
