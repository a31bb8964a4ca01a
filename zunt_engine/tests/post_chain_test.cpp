// The whole chain of seventeen passes on the test scene (under Xvfb, on the
// software adapter): the passes in their order, a screenshot of the surface
// the lens pass writes, finite values in every post-processing target, and
// the last passes visibly at work: a bloom halo around the emitter that
// fades with distance, and a vignette that darkens the corners but not the
// centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame_test_support.hpp"
#include "graphics/pass_bloom.hpp"
#include "graphics/pass_lens.hpp"
#include "post_chain_scene.hpp"
#include "post_pass_test_support.hpp"
#include "renderer/state/screenshot_settings.hpp"

namespace zunt {
namespace {

using testing::Image;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

float luma(const glm::vec4& p) {
    return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b;
}

class PostChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        root_ = std::filesystem::path(::testing::TempDir()) / "zunt_post_chain";
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        // The renderer reads the request when it is built: the second frame
        // (the first has no previous view-projection, so its velocities are
        // not those of a still camera).
        setenv(kScreenshotVariable, (root_ / "chain.png").c_str(), 1);
        setenv(kScreenshotFrameVariable, "2", 1);
        const std::string failed = chain_.build(kWidth, kHeight, root_, journal_);
        ASSERT_TRUE(failed.empty()) << failed;
    }
    void TearDown() override {
        chain_ = testing::ChainScene{};
        unsetenv(kScreenshotVariable);
        unsetenv(kScreenshotFrameVariable);
    }

    void render() {
        Status rendered = chain_.render();
        ASSERT_TRUE(rendered.has_value()) << rendered.error()->display();
    }
    Image read(RendererTextureHandle handle) {
        return testing::read_rgba16f(*chain_.renderer, handle);
    }

    std::filesystem::path root_;
    testing::Journal journal_ = testing::make_journal();
    testing::ChainScene chain_;
};

TEST_F(PostChainTest, SeventeenPassesDrawAFiniteFrameWhereBloomAndVignetteAct) {
    std::vector<std::string> labels;
    for (const Pass* pass : chain_.passes) {
        labels.push_back(pass->get_label());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "skybox", "pass_pbr_opaque", "pass_pbr_translucent", "linearize_depth",
                          "ssao", "ssao_blur_h", "ssao_blur_v", "ssao_apply", "dof_downsample",
                          "dof_bokeh", "dof_near_prefilter", "dof_near_blur_h",
                          "dof_near_composite", "motion_blur", "bloom", "compose", "lens"}));
    ASSERT_EQ(chain_.passes.size(), 17u);
    auto* bloom = dynamic_cast<PassBloom*>(chain_.passes[14]);
    auto* lens = dynamic_cast<PassLens*>(chain_.passes[16]);
    ASSERT_NE(bloom, nullptr);
    ASSERT_NE(lens, nullptr);

    // Frame 2 reaches the surface and the screenshot.
    render();
    render();
    const std::optional<testing::DecodedPng> png = testing::read_png_file(root_ / "chain.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, kWidth);
    ASSERT_EQ(png->height, kHeight);
    uint32_t darkest = 255 * 3;
    uint32_t brightest = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = png->pixel(x, y);
            ASSERT_EQ(p[3], 255) << x << ", " << y;
            darkest = std::min<uint32_t>(darkest, p[0] + p[1] + p[2]);
            brightest = std::max<uint32_t>(brightest, p[0] + p[1] + p[2]);
        }
    }
    EXPECT_GT(brightest, darkest + 300) << "the frame is nearly uniform";
    if (const char* keep = std::getenv("ZUNT_TEST_KEEP_SCREENSHOT")) {
        std::filesystem::copy_file(root_ / "chain.png", keep,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Every post-processing target holds finite values, HDR ones at least 0.
    const testing::ChainScene& c = chain_;
    for (const auto& [name, handle] : {std::pair{"ssao_output", c.targets.ssao_output},
                                       std::pair{"dof_composite", c.targets.dof_composite},
                                       std::pair{"mb_output", c.targets.mb_output},
                                       std::pair{"bloom_output", c.targets.bloom_output},
                                       std::pair{"ldr_output", c.targets.ldr_output}}) {
        SCOPED_TRACE(name);
        const Image image = read(handle);
        int bad = 0;
        for (const glm::vec4& p : image.pixels) {
            for (int k = 0; k < 4; ++k) {
                bad += std::isfinite(p[k]) && p[k] >= 0.0f ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
    }

    // From here the lens draws into a float target and without grain, so
    // frames can be compared value for value.
    Result<RendererTextureHandle> graded = chain_.renderer->create_render_target(
        PassTextureDesc{"test_lens_output",
                        {PassTextureSizeKind::Fixed, kWidth, kHeight},
                        WGPUTextureFormat_RGBA16Float});
    ASSERT_TRUE(graded.has_value());
    lens->format = WGPUTextureFormat_RGBA16Float;
    lens->output = *graded;
    lens->grain_strength = 0.0f;
    ASSERT_TRUE(lens->init(*chain_.renderer).has_value());

    render();
    const Image with_vignette = read(*graded);
    lens->vignette_strength = 0.0f;
    render();
    const Image plain = read(*graded);
    const Image blurred = read(c.targets.mb_output);
    const Image bloomed = read(c.targets.bloom_output);
    chain_.render_state().bloom_strength = 0.0f;
    render();
    const Image without_bloom = read(*graded);

    // Vignette: about 0.28 of the plain value in the corners (length(c) ·
    // 0.6 ≈ 0.84), all of it at the centre.
    auto ratio = [&](uint32_t x, uint32_t y) {
        return luma(with_vignette.at(int(x), int(y))) /
               std::max(luma(plain.at(int(x), int(y))), 1e-6f);
    };
    EXPECT_GT(ratio(kWidth / 2, kHeight / 2), 0.97f);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{kWidth - 1, 0u},
                               std::pair{0u, kHeight - 1}, std::pair{kWidth - 1, kHeight - 1}}) {
        EXPECT_LT(ratio(x, y), 0.4f) << "corner " << x << ", " << y;
        EXPECT_GT(ratio(x, y), 0.15f) << "corner " << x << ", " << y;
    }

    // Bloom: the lamp is the only HDR-bright thing. What the bloom pass adds
    // (bloom_output less its input) is largest next to the lamp and fades
    // with distance on either side; it never takes light away.
    uint32_t x0 = kWidth, x1 = 0, y0 = kHeight, y1 = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (luma(blurred.at(int(x), int(y))) > 5.0f) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    ASSERT_LE(x0, x1) << "no lamp in the image";
    ASSERT_GE(x0, 25u);
    ASSERT_LT(x1 + 25, kWidth);
    const int cy = int(y0 + y1) / 2;
    auto added = [&](int x, int y) { return luma(bloomed.at(x, y)) - luma(blurred.at(x, y)); };
    const float corner = added(0, 0);
    for (const int side : {-1, 1}) {
        SCOPED_TRACE(side < 0 ? "left of the lamp" : "right of the lamp");
        const int edge = side < 0 ? int(x0) : int(x1);
        const float at3 = added(edge + side * 3, cy);
        const float at8 = added(edge + side * 8, cy);
        const float at24 = added(edge + side * 24, cy);
        EXPECT_GT(at3, 3.0f * corner);
        EXPECT_GT(at3, at8);
        EXPECT_GT(at8, at24);
        EXPECT_GE(at24, 0.95f * corner);
    }
    int taken = 0;
    for (size_t i = 0; i < bloomed.pixels.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            taken += bloomed.pixels[i][k] < blurred.pixels[i][k] - 1e-3f ? 1 : 0;
        }
    }
    EXPECT_EQ(taken, 0);
    // And the halo shows in the graded image: next to the lamp the frame
    // with bloom is brighter than the one without by far more than in the
    // corner.
    auto shown = [&](int x, int y) { return luma(plain.at(x, y)) - luma(without_bloom.at(x, y)); };
    EXPECT_GT(shown(int(x1) + 3, cy), 0.1f);
    EXPECT_GT(shown(int(x1) + 3, cy), 2.0f * shown(0, 0));
    int darker = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        darker += luma(plain.pixels[i]) < luma(without_bloom.pixels[i]) - 1e-3f ? 1 : 0;
    }
    EXPECT_EQ(darker, 0);
}

}  // namespace
}  // namespace zunt
