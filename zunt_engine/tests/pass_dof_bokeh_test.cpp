// PassDofBokeh on the software adapter. The gather has no closed form; what
// holds: focus scale 0 and pixels at the focus point copy their input with
// alpha 0, a uniform image stays uniform with alpha |coc|, the defaults
// without a render state, and defocus spreading a bright point that focus
// keeps sharp.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/pass_dof_bokeh.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::circle_of_confusion;
using testing::Image;
using testing::PostPassTest;

constexpr uint32_t kQuarter = PostPassTest::kSize / 4;
constexpr float kHalfTolerance = 2e-3f;

RenderStateComponent with_focus(float point, float scale) {
    RenderStateComponent state;
    state.dof_focus_point = point;
    state.dof_focus_scale = scale;
    return state;
}

class DofBokehTest : public PostPassTest {
  protected:
    // `color` at quarter size; `depth`: linear depth at full size.
    Image bokeh(Image color, const Image& depth) {
        for (float& value : color.values) {
            value = testing::to_half(value);
        }
        const RendererTextureHandle input = upload(color, WGPUTextureFormat_RGBA16Float);
        const RendererTextureHandle linear = upload(depth, WGPUTextureFormat_R16Float);
        const RendererTextureHandle output =
            target(kQuarter, kQuarter, WGPUTextureFormat_RGBA16Float);
        PassDofBokeh pass("dof_bokeh", input, linear, output, WGPUTextureFormat_RGBA16Float);
        run(pass);
        return read(output);
    }

    void expect_copy_with_alpha(const Image& output, const Image& input, float alpha) {
        for (uint32_t y = 0; y < kQuarter; ++y) {
            for (uint32_t x = 0; x < kQuarter; ++x) {
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const float expected = testing::to_half(input.at(x, y, ch));
                    ASSERT_NEAR(output.at(x, y, ch), expected, kHalfTolerance * expected)
                        << x << ", " << y;
                }
                ASSERT_NEAR(output.at(x, y, 3), alpha, kHalfTolerance);
            }
        }
    }
};

TEST_F(DofBokehTest, FocusScaleZeroAndTheFocusPlaneCopyTheInputWithAlphaZero) {
    const Image color = testing::random_image(kQuarter, kQuarter, 4, 0.1f, 3.0f, 31);
    const Image varied_depth = testing::random_image(kSize, kSize, 1, 0.5f, 80.0f, 37);
    set_render_state(with_focus(6.0f, 0.0f));
    expect_copy_with_alpha(bokeh(color, varied_depth), color, 0.0f);

    set_render_state(with_focus(4.0f, 3.0f));
    expect_copy_with_alpha(bokeh(color, Image::filled(kSize, kSize, {4.0f})), color, 0.0f);
}

struct UniformCase {
    std::optional<RenderStateComponent> state;
    float depth;
    float focus_point;  // the effective values
    float focus_scale;
};

TEST_F(DofBokehTest, AUniformImageStaysUniformWithAlphaTheDefocus) {
    const Image color = Image::filled(kQuarter, kQuarter, {0.8f, 0.4f, 2.5f, 1.0f});
    const UniformCase cases[] = {
        {std::nullopt, 20.0f, 6.0f, 3.0f},  // the defaults, behind the focus
        {std::nullopt, 2.0f, 6.0f, 3.0f},   // in front of it: clamped to 1
        {with_focus(10.0f, 1.0f), 30.0f, 10.0f, 1.0f},
        {with_focus(10.0f, 1.0f), 9.0f, 10.0f, 1.0f},  // a small defocus: no gather
        {with_focus(2.0f, 0.5f), 1000.0f, 2.0f, 0.5f},
    };
    for (const UniformCase& c : cases) {
        globals_.clear();
        if (c.state) {
            set_render_state(*c.state);
        }
        const Image output = bokeh(color, Image::filled(kSize, kSize, {c.depth}));
        const float alpha =
            std::abs(circle_of_confusion(testing::to_half(c.depth), c.focus_point, c.focus_scale));
        for (uint32_t i = 0; i < kQuarter * kQuarter; ++i) {
            for (uint32_t ch = 0; ch < 3; ++ch) {
                ASSERT_NEAR(output.values[4 * i + ch], color.values[ch],
                            kHalfTolerance * color.values[ch])
                    << "depth " << c.depth;
            }
            ASSERT_NEAR(output.values[4 * i + 3], alpha, kHalfTolerance) << "depth " << c.depth;
        }
    }
}

TEST_F(DofBokehTest, DefocusSpreadsABrightPointThatFocusKeepsSharp) {
    Image color = Image::filled(kQuarter, kQuarter, {0.0f, 0.0f, 0.0f, 1.0f});
    color.at(8, 8, 0) = 10.0f;
    set_render_state(with_focus(6.0f, 3.0f));

    const Image sharp = bokeh(color, Image::filled(kSize, kSize, {6.0f}));
    const Image blurred = bokeh(color, Image::filled(kSize, kSize, {60.0f}));
    for (uint32_t y = 0; y < kQuarter; ++y) {
        for (uint32_t x = 0; x < kQuarter; ++x) {
            if (x == 8 && y == 8) {
                continue;
            }
            ASSERT_EQ(sharp.at(x, y, 0), 0.0f) << x << ", " << y;
        }
    }
    EXPECT_EQ(sharp.at(8, 8, 0), 10.0f);
    // The point's energy moves into its neighbours, more along y than
    // along the squeezed x.
    EXPECT_LT(blurred.at(8, 8, 0), 5.0f);
    EXPECT_GT(blurred.at(8, 9, 0), 0.0f);
    EXPECT_GT(blurred.at(8, 7, 0), 0.0f);
    EXPECT_GT(blurred.at(9, 8, 0), 0.0f);
    float far_away = 0.0f;
    for (uint32_t y = 0; y < kQuarter; ++y) {
        far_away = std::max(far_away, blurred.at(0, y, 0));
    }
    EXPECT_EQ(far_away, 0.0f);
    for (float value : blurred.values) {
        ASSERT_TRUE(std::isfinite(value));
    }
}

}  // namespace
}  // namespace zunt
