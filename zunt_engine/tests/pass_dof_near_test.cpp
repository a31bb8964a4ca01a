// The foreground passes of depth of field on the software adapter, against
// the CPU: PassDofNearPrefilter (coverage of the 10 x 10 footprint),
// PassDofNearBlurH (the 25-tap Gaussian over linear samples) and
// PassDofNearComposite (the vertical Gaussian and the layering over the far
// field); the settings' fall-backs and the switches that turn the layer off.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/pass_dof_near_blur_h.hpp"
#include "graphics/pass_dof_near_composite.hpp"
#include "graphics/pass_dof_near_prefilter.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::circle_of_confusion;
using testing::Image;
using testing::PostPassTest;
using testing::smoothstep;

// The full-size side; the far field is a quarter of it and the near layer an eighth.
constexpr uint32_t kNearSize = PostPassTest::kSize;
constexpr uint32_t kNearQuarter = kNearSize / 4;
constexpr uint32_t kEighth = kNearSize / 8;
constexpr float kNearHalfTolerance = 2e-3f;

// The effective settings of one case.
struct NearSettings {
    // These defaults are the values expected when no render state is set.
    float focus_point = 6.0f;
    float focus_scale = 3.0f;
    float blur_scale = 1.0f;
    float cut = 0.9f;
    // For example, blur scale 0.5 gives 1.35, 1.0 gives 2.7, and 3.0 gives 8.1, which is clamped
    // to 4.
    float sigma() const { return std::clamp(2.7f * blur_scale, 0.0f, 4.0f); }
    // Either scale at 0 turns the foreground layer off; the passes then output zero coverage or
    // pass the far field through.
    bool layer_on() const { return focus_scale != 0.0f && blur_scale != 0.0f; }
};

// state is what gets set (nullopt means none), and effective is what the pass is expected to use
// after its fall-backs.
struct NearCase {
    const char* name;
    std::optional<RenderStateComponent> state;
    NearSettings effective;
};

// The focus point stays at 6 so that only the near settings vary between cases.
RenderStateComponent with_near(float focus_scale, float blur_scale, float cut) {
    RenderStateComponent state;
    state.dof_focus_point = 6.0f;
    state.dof_focus_scale = focus_scale;
    state.dof_near_blur_scale = blur_scale;
    state.dof_near_cut = cut;
    return state;
}

// Clamp-to-edge bilinear sample of channel `ch` at texel-space (px, py)
// (texel centres at i + 0.5).
float sample_linear(const Image& image, float px, float py, uint32_t ch) {
    // Subtracting half a texel makes x0 the texel whose centre is at or left of px. For example,
    // px 3.5 gives fx 3, x0 3 and tx 0, which is exactly texel 3.
    const float fx = px - 0.5f;
    const float fy = py - 0.5f;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    const float tx = fx - float(x0);
    const float ty = fy - float(y0);
    const float top = (1.0f - tx) * image.clamped(x0, y0, ch) + tx * image.clamped(x0 + 1, y0, ch);
    const float bottom =
        (1.0f - tx) * image.clamped(x0, y0 + 1, ch) + tx * image.clamped(x0 + 1, y0 + 1, ch);
    return (1.0f - ty) * top + ty * bottom;
}

// The Gaussian of the near layer at uv along (dir_x, dir_y).
std::array<float, 4> near_blur(const Image& near, float u, float v, int dir_x, int dir_y,
                               const NearSettings& s) {
    const float px = u * float(near.width);
    const float py = v * float(near.height);
    std::array<float, 4> out{};
    const float sigma = s.sigma();
    // With the layer off, or sigma below 0.05, a single bilinear tap stands in for the blur; blur
    // scale 0.01 gives sigma 0.027 and lands here.
    if (!s.layer_on() || sigma < 0.05f) {
        for (uint32_t ch = 0; ch < 4; ++ch) {
            out[ch] = sample_linear(near, px, py, ch);
        }
        return out;
    }
    // 25 taps cover ±3 sigma at sigma / 4 spacing; sigma 2.7 gives a step of 0.675 and a reach of
    // ±8.1 texels.
    const float step = 3.0f * sigma / 12.0f;
    double weights = 0.0;
    std::array<double, 4> sum{};
    for (int i = -12; i <= 12; ++i) {
        const float d = float(i) * step;
        const double g = std::exp(-0.5 * double(d / sigma) * double(d / sigma));
        for (uint32_t ch = 0; ch < 4; ++ch) {
            sum[ch] += g * sample_linear(near, px + float(dir_x) * d, py + float(dir_y) * d, ch);
        }
        weights += g;
    }
    for (uint32_t ch = 0; ch < 4; ++ch) {
        // Dividing by the summed weights normalises the kernel, so a flat image stays flat for any
        // sigma.
        out[ch] = float(sum[ch] / weights);
    }
    return out;
}

// The fall-backs shown are cut at or below 0 becomes 0.9, cut above 1 becomes 1, and a negative
// blur scale becomes 0. Blur scale 3 exercises the sigma clamp.
const NearCase kCases[] = {
    {"no render state", std::nullopt, {}},
    {"as set", with_near(2.0f, 0.5f, 0.7f), {6.0f, 2.0f, 0.5f, 0.7f}},
    {"cut at or below 0 is 0.9", with_near(3.0f, 1.0f, 0.0f), {6.0f, 3.0f, 1.0f, 0.9f}},
    {"cut above 1 is 1", with_near(3.0f, 1.0f, 2.0f), {6.0f, 3.0f, 1.0f, 1.0f}},
    {"sigma clamps at 4", with_near(3.0f, 3.0f, 0.9f), {6.0f, 3.0f, 3.0f, 0.9f}},
    {"tiny sigma samples", with_near(3.0f, 0.01f, 0.9f), {6.0f, 3.0f, 0.01f, 0.9f}},
    {"negative blur scale is 0", with_near(3.0f, -1.0f, 0.9f), {6.0f, 3.0f, 0.0f, 0.9f}},
    {"focus scale 0", with_near(0.0f, 1.0f, 0.9f), {6.0f, 0.0f, 1.0f, 0.9f}},
};

class DofNearTest : public PostPassTest {
  protected:
    // Clearing first means a case without state really runs on defaults and not on the previous
    // case's settings.
    void use(const NearCase& c) {
        globals_.clear();
        if (c.state) {
            set_render_state(*c.state);
        }
    }
};

TEST_F(DofNearTest, PrefilterKeepsTheCoverageOfTheForegroundInItsFootprint) {
    Image color = testing::random_image(kNearSize, kNearSize, 4, 0.0f, 3.0f, 41);
    Image depth = testing::random_image(kNearSize, kNearSize, 1, 1.5f, 12.0f, 43);
    for (uint32_t y = 0; y < kNearSize; ++y) {
        for (uint32_t x = 0; x < kNearSize; ++x) {
            // Depth 1 lies in front of the focus point of 6 used by every case.
            if (x < 20) {
                depth.at(x, y, 0) = 1.0f;  // fully foreground
            }
        }
    }
    // Colour and depth are rounded to half precision to match the RGBA16Float and R16Float
    // textures.
    for (float& value : color.values) {
        value = testing::to_half(value);
    }
    for (float& value : depth.values) {
        value = testing::to_half(value);
    }
    const RendererTextureHandle color_input = upload(color, WGPUTextureFormat_RGBA16Float);
    const RendererTextureHandle depth_input = upload(depth, WGPUTextureFormat_R16Float);
    for (const NearCase& c : kCases) {
        use(c);
        const NearSettings& s = c.effective;
        const RendererTextureHandle output =
            target(kEighth, kEighth, WGPUTextureFormat_RGBA16Float);
        PassDofNearPrefilter pass("dof_near_prefilter", color_input, depth_input, output,
                                  WGPUTextureFormat_RGBA16Float);
        run(pass);
        const Image result = read(output);
        for (uint32_t oy = 0; oy < kEighth; ++oy) {
            for (uint32_t ox = 0; ox < kEighth; ++ox) {
                std::array<double, 4> sum{};
                if (s.layer_on()) {
                    // The footprint is the 8 x 8 block under the output texel plus a one-texel
                    // border, so 10 x 10 = 100 texels, with edges clamped.
                    for (int y = int(8 * oy) - 1; y < int(8 * oy) + 9; ++y) {
                        for (int x = int(8 * ox) - 1; x < int(8 * ox) + 9; ++x) {
                            const float coc = circle_of_confusion(depth.clamped(x, y, 0),
                                                                  s.focus_point, s.focus_scale);
                            // Only a negative circle of confusion, the foreground, contributes,
                            // and its amount is capped at 1.
                            const float amount = std::clamp(-coc, 0.0f, 1.0f);
                            // The mask ramps from cut − 0.1 to cut; with cut 0.9 it is 0 below 0.8
                            // and 1 from 0.9.
                            const float mask = smoothstep(s.cut - 0.1f, s.cut, amount);
                            for (uint32_t ch = 0; ch < 3; ++ch) {
                                sum[ch] += color.clamped(x, y, ch) * mask;
                            }
                            sum[3] += mask;
                        }
                    }
                }
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    // Dividing by the 100 footprint texels gives colour premultiplied by coverage
                    // in RGB and the mean coverage in alpha.
                    const double expected = sum[ch] / 100.0;
                    ASSERT_NEAR(result.at(ox, oy, ch), expected, kNearHalfTolerance * 2.0)
                        << c.name << " at " << ox << ", " << oy << " channel " << ch;
                }
            }
        }
        // The fully foreground columns are fully covered.
        if (s.layer_on()) {
            // Output texel x = 1 covers input columns 7 to 16, all inside the 20 depth-1 columns.
            EXPECT_NEAR(result.at(1, 3, 3), 1.0f, kNearHalfTolerance) << c.name;
        }
    }
}

TEST_F(DofNearTest, HorizontalBlurIsTheGaussianOfLinearSamples) {
    Image near = testing::random_image(kEighth, kEighth, 4, 0.0f, 1.0f, 47);
    for (float& value : near.values) {
        value = testing::to_half(value);
    }
    const RendererTextureHandle input = upload(near, WGPUTextureFormat_RGBA16Float);
    for (const NearCase& c : kCases) {
        use(c);
        const RendererTextureHandle output =
            target(kEighth, kEighth, WGPUTextureFormat_RGBA16Float);
        PassDofNearBlurH pass("dof_near_blur_h", input, output, WGPUTextureFormat_RGBA16Float);
        run(pass);
        const Image result = read(output);
        for (uint32_t y = 0; y < kEighth; ++y) {
            for (uint32_t x = 0; x < kEighth; ++x) {
                // The expected value is sampled at the output texel centre along the horizontal
                // (1, 0) direction.
                const std::array<float, 4> expected =
                    near_blur(near, (float(x) + 0.5f) / float(kEighth),
                              (float(y) + 0.5f) / float(kEighth), 1, 0, c.effective);
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    ASSERT_NEAR(result.at(x, y, ch), expected[ch], 5e-3f)
                        << c.name << " at " << x << ", " << y << " channel " << ch;
                }
            }
        }
    }
}

TEST_F(DofNearTest, CompositeLaysTheVerticallyBlurredForegroundOverTheFarField) {
    // Premultiplied foreground: colour times coverage, coverage in alpha.
    Image near = testing::random_image(kEighth, kEighth, 4, 0.0f, 1.0f, 53);
    for (uint32_t i = 0; i < kEighth * kEighth; ++i) {
        for (uint32_t ch = 0; ch < 3; ++ch) {
            // The foreground is premultiplied, as the prefilter produces it.
            near.values[4 * i + ch] *= near.values[4 * i + 3];
        }
    }
    // A texel with zero coverage exercises the guard on dividing by alpha.
    near.at(2, 2, 3) = 0.0f;
    // The far field is twice the near layer's size, so the near layer is read magnified.
    Image far = testing::random_image(kNearQuarter, kNearQuarter, 4, 0.0f, 2.0f, 59);
    for (float& value : near.values) {
        value = testing::to_half(value);
    }
    for (float& value : far.values) {
        value = testing::to_half(value);
    }
    const RendererTextureHandle near_input = upload(near, WGPUTextureFormat_RGBA16Float);
    const RendererTextureHandle far_input = upload(far, WGPUTextureFormat_RGBA16Float);
    for (const NearCase& c : kCases) {
        use(c);
        const RendererTextureHandle output =
            target(kNearQuarter, kNearQuarter, WGPUTextureFormat_RGBA16Float);
        PassDofNearComposite pass("dof_near_composite", near_input, far_input, output,
                                  WGPUTextureFormat_RGBA16Float);
        run(pass);
        const Image result = read(output);
        for (uint32_t y = 0; y < kNearQuarter; ++y) {
            for (uint32_t x = 0; x < kNearQuarter; ++x) {
                std::array<float, 4> blurred{};
                if (c.effective.layer_on()) {
                    // The vertical pass, along (0, 1). With the layer off, blurred stays all zero,
                    // so na is 0.
                    blurred = near_blur(near, (float(x) + 0.5f) / float(kNearQuarter),
                                        (float(y) + 0.5f) / float(kNearQuarter), 0, 1, c.effective);
                }
                const float na = std::clamp(blurred[3], 0.0f, 1.0f);
                // Standard "over" alpha: for example, na 0.5 over far alpha 1 gives 1.
                const float out_a = na + far.at(x, y, 3) * (1.0f - na);
                // share is the near layer's fraction of the output alpha, guarded so it never
                // divides by zero.
                const float share = na / std::max(out_a, 0.00001f);
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    // Un-premultiplies the blurred foreground colour.
                    const float near_colour = blurred[ch] / std::max(blurred[3], 0.00001f);
                    // Blends from far to near colour by share; na 0.5 over far alpha 1 gives share
                    // 0.5, the midpoint.
                    const float expected =
                        far.at(x, y, ch) + (near_colour - far.at(x, y, ch)) * share;
                    ASSERT_NEAR(result.at(x, y, ch), expected, 1e-2f * std::max(1.0f, expected))
                        << c.name << " at " << x << ", " << y << " channel " << ch;
                }
                ASSERT_NEAR(result.at(x, y, 3), out_a, 5e-3f) << c.name;
                // With the layer off the far field comes through unchanged.
                if (!c.effective.layer_on()) {
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        // With na at 0, share is 0 and out_a is the far alpha, so the check can be
                        // exact equality.
                        ASSERT_EQ(result.at(x, y, ch), far.at(x, y, ch)) << c.name;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zunt
