// PassSsao on the software adapter: the knobs, planes (nothing occludes a
// plane: visibility 1, and the half-resolution depth of the plane in g), a
// raised square that occludes the floor around it, and how intensity and
// power shape the result.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graphics/pass_ssao.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;
using testing::raw_depth_for;

constexpr uint32_t kHalf = PostPassTest::kSize / 2;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;

struct KnobCase {
    const char* name;
    std::optional<RenderStateComponent> state;
    SsaoKnobs expected;
};

RenderStateComponent with_knobs(float strength, float radius, float intensity, float power) {
    RenderStateComponent state;
    state.ssao_strength = strength;
    state.ssao_radius = radius;
    state.ssao_intensity = intensity;
    state.ssao_power = power;
    return state;
}

TEST(SsaoKnobs, FallBackToTheDefaultsAndStayInRange) {
    const KnobCase cases[] = {
        {"no render state", std::nullopt, {1.0f, 0.5f, 1.0f, 1.5f}},
        {"as set", with_knobs(0.25f, 2.0f, 3.0f, 0.5f), {0.25f, 2.0f, 3.0f, 0.5f}},
        {"strength clamped low, zeros",
         with_knobs(-1.0f, 0.0f, 0.0f, 0.0f),
         {0.0f, 0.5f, 1.0f, 1.5f}},
        {"strength clamped high, negatives",
         with_knobs(4.0f, -1.0f, -2.0f, -3.0f),
         {1.0f, 0.5f, 1.0f, 1.5f}},
    };
    for (const KnobCase& c : cases) {
        GlobalComponents globals;
        if (c.state) {
            ASSERT_TRUE(component_storage::add_global_component_to(globals, *c.state).has_value());
        }
        const SsaoKnobs knobs = ssao_knobs(globals);
        EXPECT_EQ(knobs.strength, c.expected.strength) << c.name;
        EXPECT_EQ(knobs.radius, c.expected.radius) << c.name;
        EXPECT_EQ(knobs.intensity, c.expected.intensity) << c.name;
        EXPECT_EQ(knobs.power, c.expected.power) << c.name;
    }
}

class SsaoTest : public PostPassTest {
  protected:
    void SetUp() override {
        PostPassTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        CameraComponent camera;
        camera.near = kNear;
        camera.far = kFar;
        camera.fov = 60.0f;
        set_camera(camera);
    }

    Image occlusion(const Image& linear_depth) {
        Image raw = linear_depth;
        for (float& value : raw.values) {
            value = raw_depth_for(value, kNear, kFar);
        }
        const RendererTextureHandle depth = depth_texture(raw);
        const RendererTextureHandle output = target(kHalf, kHalf, WGPUTextureFormat_RG32Float);
        PassSsao pass("ssao", depth, output, WGPUTextureFormat_RG32Float);
        run(pass);
        return read(output);
    }
};

// Linear depth of the plane through (0, 0, -5) with normal (0, 0.5, 1) along
// the view ray through uv; with tan_half 0 the fronto-parallel plane z = 5.
float tilted_plane_depth(float u, float v, float tilt) {
    const float tan_half = std::tan(30.0f * std::numbers::pi_v<float> / 180.0f);
    const float ray_y = (1.0f - 2.0f * v) * tan_half;
    (void)u;
    return -5.0f / (tilt * ray_y - 1.0f);
}

TEST_F(SsaoTest, PlanesAreUnoccludedAndCarryTheirHalfResolutionDepth) {
    for (float tilt : {0.0f, 0.5f}) {
        // Each 2x2 footprint holds the plane's depth at the centre of its
        // half-resolution texel, so the rebuilt positions lie on the plane.
        Image depth = Image::filled(kSize, kSize, {0.0f});
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const float u = (float(x / 2) + 0.5f) / float(kHalf);
                const float v = (float(y / 2) + 0.5f) / float(kHalf);
                depth.at(x, y, 0) = tilted_plane_depth(u, v, tilt);
            }
        }
        const Image ao = occlusion(depth);
        for (uint32_t y = 0; y < kHalf; ++y) {
            for (uint32_t x = 0; x < kHalf; ++x) {
                ASSERT_EQ(ao.at(x, y, 0), 1.0f) << "tilt " << tilt << " at " << x << ", " << y;
                const float z = depth.at(2 * x, 2 * y, 0);
                ASSERT_NEAR(ao.at(x, y, 1), z, z * 1e-4f) << "tilt " << tilt;
            }
        }
    }
}

// Depth 5 everywhere but a square raised to 4.7 in the middle (full-resolution
// texels 24 to 39, half-resolution 12 to 19).
Image raised_square(float floor_depth, float square_depth) {
    Image depth = Image::filled(PostPassTest::kSize, PostPassTest::kSize, {floor_depth});
    for (uint32_t y = 24; y < 40; ++y) {
        for (uint32_t x = 24; x < 40; ++x) {
            depth.at(x, y, 0) = square_depth;
        }
    }
    return depth;
}

TEST_F(SsaoTest, ARaisedSquareOccludesOnlyTheFloorAroundIt) {
    set_render_state(with_knobs(1.0f, 1.0f, 1.0f, 1.0f));
    const Image ao = occlusion(raised_square(5.0f, 4.7f));
    float darkest_ring = 1.0f;
    for (uint32_t y = 0; y < kHalf; ++y) {
        for (uint32_t x = 0; x < kHalf; ++x) {
            const float visibility = ao.at(x, y, 0);
            ASSERT_GE(visibility, 0.0f);
            ASSERT_LE(visibility, 1.0f);
            const bool on_square = x >= 12 && x < 20 && y >= 12 && y < 20;
            ASSERT_NEAR(ao.at(x, y, 1), on_square ? 4.7f : 5.0f, 1e-3f);
            // Nothing in front of the square's top, nor of floor farther from
            // the square than the screen radius (about 5.5 texels).
            const bool far_from_square = x < 5 || x > 26 || y < 5 || y > 26;
            if (on_square || far_from_square) {
                ASSERT_EQ(visibility, 1.0f) << x << ", " << y;
            }
            if (!on_square && x >= 10 && x < 22 && y >= 10 && y < 22) {
                darkest_ring = std::min(darkest_ring, visibility);
            }
        }
    }
    EXPECT_LT(darkest_ring, 0.9f);
    // The square's left neighbour on the floor is occluded.
    EXPECT_LT(ao.at(11, 16, 0), 1.0f);
}

TEST_F(SsaoTest, IntensityScalesTheOcclusionAndPowerShapesTheVisibility) {
    set_render_state(with_knobs(1.0f, 1.0f, 1.0f, 1.0f));
    const Image linear = occlusion(raised_square(5.0f, 4.7f));
    set_render_state(with_knobs(1.0f, 1.0f, 2.0f, 1.0f));
    const Image doubled = occlusion(raised_square(5.0f, 4.7f));
    set_render_state(with_knobs(1.0f, 1.0f, 1.0f, 3.0f));
    const Image cubed = occlusion(raised_square(5.0f, 4.7f));
    for (uint32_t y = 0; y < kHalf; ++y) {
        for (uint32_t x = 0; x < kHalf; ++x) {
            const float visibility = linear.at(x, y, 0);
            ASSERT_NEAR(doubled.at(x, y, 0), std::max(0.0f, 1.0f - 2.0f * (1.0f - visibility)),
                        1e-5f);
            ASSERT_NEAR(cubed.at(x, y, 0), visibility * visibility * visibility, 1e-5f);
        }
    }
}

TEST_F(SsaoTest, ScreenRadiusBelowOneTexelOrNoGeometryLeavesEverythingVisible) {
    // Far away the radius 0.5 covers less than one half-resolution texel.
    const Image far_square = occlusion(raised_square(50.0f, 47.0f));
    for (uint32_t i = 0; i < kHalf * kHalf; ++i) {
        ASSERT_EQ(far_square.values[2 * i], 1.0f) << i;
    }

    // Without geometry (depth beyond 10000) visibility is 1 and g the depth.
    CameraComponent camera;
    camera.near = kNear;
    camera.far = 20000.0f;
    set_camera(camera);
    const Image raw = Image::filled(kSize, kSize, {1.0f});
    const RendererTextureHandle depth = depth_texture(raw);
    const RendererTextureHandle output = target(kHalf, kHalf, WGPUTextureFormat_RG32Float);
    PassSsao pass("ssao", depth, output, WGPUTextureFormat_RG32Float);
    run(pass);
    const Image sky = read(output);
    for (uint32_t i = 0; i < kHalf * kHalf; ++i) {
        ASSERT_EQ(sky.values[2 * i], 1.0f);
        // The unpacking loses about 2 % in 32-bit floats this close to 1.
        ASSERT_NEAR(sky.values[2 * i + 1], 20000.0f, 500.0f);
    }
}

}  // namespace
}  // namespace zunt
