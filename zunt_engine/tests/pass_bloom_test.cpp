// The bloom pass on the software adapter: a uniform colour through the whole
// mip chain against its closed form, a two-level chain on a structured image
// with a clamped bright texel against the same filters computed here, the
// mip sizes, the render-state overrides and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include <glm/common.hpp>

#include "graphics/pass_bloom.hpp"
#include "post_pass_test_support.hpp"

namespace zunt {
namespace {

using testing::Image;

using BloomPassTest = testing::PostPassTest;

// --- The filters, computed here ---------------------------------------------

glm::vec3 clamp_firefly(glm::vec3 s) {
    const float largest = std::max({s.r, s.g, s.b});
    return largest > 100.0f ? s * (100.0f / largest) : s;
}

float karis_weight(glm::vec3 c) {
    return 1.0f / (1.0f + 0.25f * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b));
}

glm::vec3 weighted(std::array<glm::vec3, 4> taps) {
    glm::vec3 sum(0.0f);
    float weights = 0.0f;
    for (const glm::vec3& t : taps) {
        sum += t * karis_weight(t);
        weights += karis_weight(t);
    }
    return sum / std::max(weights, 1e-6f);
}

Image downsample(const Image& source, uint32_t width, uint32_t height, bool karis) {
    // One source texel in uv units, so the taps below sit one or two source texels from the output
    // texel's centre.
    const float x = 1.0f / static_cast<float>(source.width);
    const float y = 1.0f / static_cast<float>(source.height);
    return Image::generated(width, height, [&](uint32_t i, uint32_t j) {
        const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(width);
        const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(height);
        auto tap = [&](float dx, float dy) {
            // Every tap drops alpha and goes through the firefly clamp before any weighting, in
            // both the Karis and the plain branch.
            return clamp_firefly(glm::vec3(source.sample(u + dx, v + dy)));
        };
        // a through k form a 3 x 3 grid spaced two source texels apart, centred on e.
        const glm::vec3 a = tap(-2 * x, 2 * y), b = tap(0, 2 * y), c = tap(2 * x, 2 * y);
        const glm::vec3 d = tap(-2 * x, 0), e = tap(0, 0), f = tap(2 * x, 0);
        const glm::vec3 g = tap(-2 * x, -2 * y), h = tap(0, -2 * y), k = tap(2 * x, -2 * y);
        // The inner four taps sit one texel away diagonally and form the centre box that gets half
        // of the weight in either branch.
        const glm::vec3 j1 = tap(-x, y), k1 = tap(x, y), l1 = tap(-x, -y), m1 = tap(x, -y);
        glm::vec3 result;
        if (karis) {
            // Four overlapping 2 x 2 corner boxes at 0.125 each plus the inner box at 0.5; the
            // weights sum to 1, so a uniform colour passes through unchanged.
            result = 0.125f * (weighted({a, b, d, e}) + weighted({b, c, e, f}) +
                               weighted({d, e, g, h}) + weighted({e, f, h, k})) +
                     0.5f * weighted({j1, k1, l1, m1});
        } else {
            // Plain 13-tap weights: 0.125 + 4 · 0.03125 + 4 · 0.0625 + 4 · 0.125 = 1, so a uniform
            // colour again passes through unchanged.
            result = 0.125f * e + 0.03125f * (a + c + g + k) + 0.0625f * (b + d + f + h) +
                     0.125f * (j1 + k1 + l1 + m1);
        }
        // Each channel is floored at 0.0001, so a black input still yields 0.0001 per channel in
        // every mip; the uniform test's `floored` mirrors this.
        return glm::vec4(glm::max(result, glm::vec3(0.0001f)), 1.0f);
    });
}

// Adds the tent-filtered smaller mip onto the larger one.
void add_upsampled(Image& larger, const Image& smaller, float radius) {
    // A 3 x 3 tent with 1-2-1 weights on each axis, summing to 16. The radius is a uv offset, so
    // the spread is the same fraction of the image at every level.
    for (uint32_t j = 0; j < larger.height; ++j) {
        for (uint32_t i = 0; i < larger.width; ++i) {
            const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(larger.width);
            const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(larger.height);
            glm::vec3 sum(0.0f);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const float weight = (dx == 0 ? 2.0f : 1.0f) * (dy == 0 ? 2.0f : 1.0f);
                    sum += weight * glm::vec3(smaller.sample(u + dx * radius, v + dy * radius));
                }
            }
            // Row-major index into the larger mip; the sum is added in place and alpha is reset to
            // 1.
            glm::vec4& p = larger.pixels[size_t{j} * larger.width + i];
            p = glm::vec4(glm::vec3(p) + sum / 16.0f, 1.0f);
        }
    }
}

// The reference result: mips[0] is half the input size and each later mip is half the previous,
// while output is the full-size composite.
struct Chain {
    std::vector<Image> mips;
    Image output;
};

// Mirrors the pass. It makes mip_count downsamples, with only the first reading the input and
// using the Karis average. It then upsamples from the smallest mip back into mips[0] and adds
// mips[0] · strength to the input.
Chain bloom(const Image& input, uint32_t mip_count, float radius, float strength) {
    Chain chain;
    uint32_t width = input.width;
    uint32_t height = input.height;
    for (uint32_t k = 0; k < mip_count; ++k) {
        // Halving floors and stops at 1; for example 1080 gives 540, 270, 135, 67, 33.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        chain.mips.push_back(downsample(k == 0 ? input : chain.mips.back(), width, height, k == 0));
    }
    // The loop runs from the smallest mip up, so mip k has already received mip k+1 before it is
    // added into k−1. For a uniform colour c and five mips this gives mip 4 = c, mip 3 = 2c, up to
    // mip 0 = 5c.
    for (uint32_t k = mip_count - 1; k >= 1; --k) {
        add_upsampled(chain.mips[k - 1], chain.mips[k], radius);
    }
    // The output is sampled at the input's texel centres, so mips[0] is read magnified by two.
    chain.output = Image::generated(input.width, input.height, [&](uint32_t i, uint32_t j) {
        const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(input.width);
        const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(input.height);
        const glm::vec3 hdr(input.sample(u, v));
        const glm::vec3 glow(chain.mips[0].sample(u, v));
        return glm::vec4(hdr + glow * strength, 1.0f);
    });
    return chain;
}

// --- Tests ------------------------------------------------------------------

TEST_F(BloomPassTest, UniformColourStaysUniformThroughEveryMip) {
    // Every downsample keeps a uniform colour (weights sum to 1, floored at
    // 0.0001); each upsample adds the smaller mip, so mip k ends as
    // (5 − k) times the colour and the output is colour · (1 + 5 · strength).
    struct Case {
        // Only RGB is checked; the uploaded alpha of 0.25 must not reach the output, which expects
        // alpha 1.
        glm::vec3 colour;
        // nullopt runs with no render state, so the pass must use its default strength of 0.035.
        std::optional<float> render_state_strength;
    };
    // The cases are a plain colour, black (which exercises the 0.0001 floor) and a colour with a
    // strength override of 0.5.
    for (const Case& k :
         {Case{{0.5f, 1.0f, 2.0f}, std::nullopt}, Case{{0.0f, 0.0f, 0.0f}, std::nullopt},
          Case{{3.0f, 0.25f, 0.0f}, 0.5f}}) {
        SCOPED_TRACE(::testing::Message()
                     << "colour " << k.colour.r << " " << k.colour.g << " " << k.colour.b);
        // The state is set or removed on every iteration so that one case's override cannot leak
        // into the next.
        if (k.render_state_strength) {
            RenderStateComponent state;
            state.bloom_strength = *k.render_state_strength;
            set_render_state(state);
        } else {
            remove_render_state();
        }
        const RendererTextureHandle input =
            upload(Image::filled(kSize, kSize, glm::vec4(k.colour, 0.25f)));
        PassBloom pass("bloom", input, target(kSize, kSize), WGPUTextureFormat_RGBA16Float);
        init(pass);
        // Five mips is the count init produces when mip_count is not set.
        ASSERT_EQ(pass.mips.size(), 5u);
        draw(pass);

        // For black, floored is 0.0001 per channel, so mip 0 is expected at 0.0005.
        const glm::vec3 floored = glm::max(k.colour, glm::vec3(0.0001f));
        for (uint32_t m = 0; m < 5; ++m) {
            const Image mip = read(pass.mips[m]);
            EXPECT_EQ(mip.width, kSize >> (m + 1));
            EXPECT_EQ(mip.height, kSize >> (m + 1));
            // m = 0 expects five times the floored colour and m = 4 expects exactly the floored
            // colour.
            const glm::vec4 want(floored * static_cast<float>(5 - m), 1.0f);
            testing::expect_images_near(mip, Image::filled(mip.width, mip.height, want), 1e-6f,
                                        "mip", 2e-3f);
        }
        const float strength = k.render_state_strength.value_or(0.035f);
        // The input term is unfloored while the glow is floored; for colour 0.5 at strength 0.035
        // this gives 0.5 + 0.5 · 5 · 0.035 = 0.5875.
        const glm::vec4 want(k.colour + floored * 5.0f * strength, 1.0f);
        testing::expect_images_near(read(pass.output), Image::filled(kSize, kSize, want), 1e-6f,
                                    "output", 2e-3f);
    }
}

// The reference chain gets the same input image, so the firefly clamp is checked through the
// pass's mips rather than against fixed numbers.
TEST_F(BloomPassTest, StructuredImageMatchesTheFiltersWithTheBrightTexelClamped) {
    // Smooth shapes plus one texel far above the clamp of 100.
    const Image input = Image::generated(kSize, kSize, [](uint32_t x, uint32_t y) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        // The blue channel alternates in 8 x 8 squares between 2.0 and 0.1, which gives the sharp
        // edges mentioned below.
        glm::vec4 p(1.0f + std::sin(fx * 0.3f), 0.5f + 0.5f * std::cos(fy * 0.2f),
                    (x / 8 + y / 8) % 2 == 0 ? 2.0f : 0.1f, 1.0f);
        if (x == 40 && y == 21) {
            // The clamp scales this texel by 100 / 600 to (100, 83.3, 66.7) before the Karis
            // weight sees it.
            p = glm::vec4(600.0f, 500.0f, 400.0f, 1.0f);
        }
        return p;
    });
    struct Case {
        std::optional<RenderStateComponent> render_state;
        float radius;
        float strength;
    };
    RenderStateComponent state;
    state.bloom_filter_radius = 0.02f;
    state.bloom_strength = 0.2f;
    // The first case has no state, so radius 0.005 and strength 0.035 are the pass's defaults; the
    // second case sets both values.
    for (const Case& k : {Case{std::nullopt, 0.005f, 0.035f}, Case{state, 0.02f, 0.2f}}) {
        SCOPED_TRACE(::testing::Message() << "radius " << k.radius);
        if (k.render_state) {
            set_render_state(*k.render_state);
        } else {
            remove_render_state();
        }
        PassBloom pass("bloom", upload(input), target(kSize, kSize), WGPUTextureFormat_RGBA16Float);
        // Set before init, because init builds the mip textures from this count.
        pass.mip_count = 2;
        init(pass);
        draw(pass);
        const Chain want = bloom(input, 2, k.radius, k.strength);
        // The tent taps fall between texels: the sampler's sub-texel
        // precision (8 bits) shows at sharp edges.
        testing::expect_images_near(read(pass.mips[1]), want.mips[1], 1e-3f, "mip 1", 4e-3f);
        // Mip 0 has received the upsampled mip 1 as well as its own downsample, so it carries the
        // largest tolerance.
        testing::expect_images_near(read(pass.mips[0]), want.mips[0], 2e-2f, "mip 0", 4e-3f);
        testing::expect_images_near(read(pass.output), want.output, 2e-3f, "output", 4e-3f);
    }
}

TEST_F(BloomPassTest, MipsFollowTheRenderSizeAndInitMakesNewOnes) {
    // The mip sizes are taken from the render size, not from the 4 x 4 input or the 4 x 4 target.
    ASSERT_TRUE(renderer().set_render_size(1920, 1080).has_value());
    PassBloom pass("bloom", upload(Image::filled(4, 4, glm::vec4(1.0f))), target(4, 4),
                   WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(pass.get_label(), "bloom");
    // The constructor creates no textures; init does.
    EXPECT_TRUE(pass.mips.empty());
    init(pass);
    const std::array<Extent2D, 5> sizes{Extent2D{960, 540}, Extent2D{480, 270}, Extent2D{240, 135},
                                        Extent2D{120, 67}, Extent2D{60, 33}};
    ASSERT_EQ(pass.mips.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const RendererTexture* mip = renderer().texture(pass.mips[i]);
        ASSERT_NE(mip, nullptr);
        EXPECT_EQ(mip->name, "bloom_mip_" + std::to_string(i));
        EXPECT_EQ(wgpuTextureGetWidth(mip->texture.get()), sizes[i].width);
        EXPECT_EQ(wgpuTextureGetHeight(mip->texture.get()), sizes[i].height);
        EXPECT_EQ(wgpuTextureGetFormat(mip->texture.get()), WGPUTextureFormat_RGBA16Float);
    }
    // Handles are copied so the second init can be checked to allocate a fresh texture at every
    // index.
    const std::vector<RendererTextureHandle> first = pass.mips;
    init(pass);
    ASSERT_EQ(pass.mips.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(pass.mips[i], first[i]);
    }
}

TEST_F(BloomPassTest, StopsWithoutStateOrTargets) {
    // The threadsafe death-test style re-runs the test binary for each death statement instead of
    // forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RendererTextureHandle input = upload(Image::filled(kSize, kSize, glm::vec4(1.0f)));
    const RendererTextureHandle output = target(kSize, kSize);
    // A handle the renderer holds no texture for, used for each "missing" stop.
    const RendererTextureHandle gone{7u, 4000u};
    // Drawing before init must stop with the initialization message.
    EXPECT_DEATH(
        {
            PassBloom pass("bloom", input, output, WGPUTextureFormat_RGBA16Float);
            draw(pass);
        },
        "PassBloom: not initialized");
    EXPECT_DEATH(
        {
            PassBloom pass("bloom", gone, output, WGPUTextureFormat_RGBA16Float);
            init(pass);
            draw(pass);
        },
        "PassBloom: input missing");
    // After init, replacing one mip handle must stop the draw at that mip.
    EXPECT_DEATH(
        {
            PassBloom pass("bloom", input, output, WGPUTextureFormat_RGBA16Float);
            init(pass);
            pass.mips[3] = gone;
            draw(pass);
        },
        "PassBloom: mip missing");
    EXPECT_DEATH(
        {
            PassBloom pass("bloom", input, gone, WGPUTextureFormat_RGBA16Float);
            init(pass);
            draw(pass);
        },
        "PassBloom: output missing");
}

}  // namespace
}  // namespace zunt
