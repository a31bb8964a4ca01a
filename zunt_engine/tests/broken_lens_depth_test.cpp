// Cameras whose clip planes the projection has to mend (near = far, far
// before near): every pass that unpacks depth reads the same mended planes,
// so the linear depths of linearize depth, ambient occlusion, its apply pass
// and motion blur stay finite and agree with the depth the scene passes
// wrote through the projection.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "graphics/camera_uniform.hpp"
#include "graphics/pass_linearize_depth.hpp"
#include "graphics/pass_motion_blur.hpp"
#include "graphics/pass_ssao.hpp"
#include "graphics/pass_ssao_apply.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;

// R16Float keeps 11 significant bits.
constexpr double kHalfRelative = 1.0 / 1024.0;

struct BrokenLens {
    const char* name;
    float near;
    float far;
};

class BrokenLensDepthTest : public PostPassTest,
                            public ::testing::WithParamInterface<BrokenLens> {};

TEST_P(BrokenLensDepthTest, DepthPassesAgreeWithTheDepthTheProjectionWrote) {
    CameraComponent camera;
    camera.near = GetParam().near;
    camera.far = GetParam().far;
    set_camera(camera);
    const CameraProjectionSettings lens = camera_projection_settings(camera);
    ASSERT_GT(lens.far, lens.near);

    // Linear depth rising from the near to the far plane in columns two
    // texels wide (so each half-resolution texel sees one depth), stored as
    // the scene passes store it: through the projection.
    constexpr uint32_t kHalf = kSize / 2;
    const auto linear_at = [&](uint32_t x) {
        return lens.near + (lens.far - lens.near) * float(x / 2) / float(kHalf - 1);
    };
    const glm::mat4 projection = camera_projection_matrix(camera);
    Image raw = Image::filled(kSize, kSize, {0.0f});
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const glm::vec4 clip = projection * glm::vec4(0.0f, 0.0f, -linear_at(x), 1.0f);
            raw.at(x, y, 0) = clip.z / clip.w;
        }
    }
    const RendererTextureHandle depth = depth_texture(raw);

    const RendererTextureHandle linear = target(kSize, kSize, WGPUTextureFormat_R16Float);
    PassLinearizeDepth linearize("linearize_depth", depth, linear, WGPUTextureFormat_R16Float);
    run(linearize);
    const Image linearized = read(linear);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const double expected = linear_at(x);
            ASSERT_NEAR(linearized.at(x, y, 0), expected, expected * kHalfRelative)
                << "linearize depth at " << x << ", " << y;
        }
    }

    // Ambient occlusion keeps its linear depth in g.
    const RendererTextureHandle ao = target(kHalf, kHalf, WGPUTextureFormat_RG32Float);
    PassSsao ssao("ssao", depth, ao, WGPUTextureFormat_RG32Float);
    run(ssao);
    const Image occlusion = read(ao);
    for (uint32_t y = 0; y < kHalf; ++y) {
        for (uint32_t x = 0; x < kHalf; ++x) {
            const float visibility = occlusion.at(x, y, 0);
            ASSERT_TRUE(visibility >= 0.0f && visibility <= 1.0f) << visibility;
            const double expected = linear_at(2 * x);
            ASSERT_NEAR(occlusion.at(x, y, 1), expected, expected * 1e-4)
                << "ssao depth at " << x << ", " << y;
        }
    }

    // The apply pass weighs each AO texel by how close its depth is to the
    // pixel's own: with AO 0.5 at the right depths, debug mode 1 shows 0.5
    // everywhere; a disagreeing or NaN depth finds no texel and shows 1.
    Image half = Image::filled(kHalf, kHalf, {0.5f, 0.0f});
    for (uint32_t y = 0; y < kHalf; ++y) {
        for (uint32_t x = 0; x < kHalf; ++x) {
            half.at(x, y, 1) = linear_at(2 * x);
        }
    }
    RenderStateComponent state;
    state.ssao_debug_mode = 1;
    set_render_state(state);
    const Image white = Image::filled(kSize, kSize, {1.0f, 1.0f, 1.0f, 1.0f});
    PassSsaoApply apply;
    apply.input_color = upload(white, WGPUTextureFormat_RGBA16Float);
    apply.input_ambient = upload(white, WGPUTextureFormat_RGBA16Float);
    apply.input_ssao = upload(half, WGPUTextureFormat_RG32Float);
    apply.input_depth = depth;
    apply.output = target(kSize, kSize, WGPUTextureFormat_RGBA16Float);
    run(apply);
    const Image upsampled = read(apply.output);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            ASSERT_NEAR(upsampled.at(x, y, 0), 0.5f, 1e-3f) << "ssao apply at " << x << ", " << y;
        }
    }

    // Motion blur weighs its taps by linear depth: a uniform image stays
    // uniform under any velocity as long as those depths are finite.
    const Image color = Image::filled(kSize, kSize, {0.25f, 0.5f, 0.75f, 1.0f});
    PassMotionBlur blur;
    blur.input_color = upload(color, WGPUTextureFormat_RGBA16Float);
    blur.input_beauty = upload(color, WGPUTextureFormat_RGBA16Float);
    blur.input_velocity =
        upload(Image::filled(kSize, kSize, {0.2f, 0.1f}), WGPUTextureFormat_RG16Float);
    blur.input_depth = linear;
    blur.output = target(kSize, kSize, WGPUTextureFormat_RGBA16Float);
    run(blur);
    const Image blurred = read(blur.output);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                ASSERT_NEAR(blurred.at(x, y, c), color.at(x, y, c), 2e-3f)
                    << "motion blur at " << x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, BrokenLensDepthTest,
                         ::testing::Values(BrokenLens{"NearEqualsFar", 5.0f, 5.0f},
                                           BrokenLens{"FarBeforeNear", 10.0f, 2.0f}),
                         [](const ::testing::TestParamInfo<BrokenLens>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zunt
