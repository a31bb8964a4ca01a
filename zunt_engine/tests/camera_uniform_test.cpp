// The camera maths of the scene passes: where a camera looks, what its
// projection does with depth, and that no setting makes the matrices
// infinite or NaN.
#include "graphics/camera_uniform.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

namespace zunt {
namespace {

constexpr float kTolerance = 1e-5f;

glm::vec3 to_ndc(const glm::mat4& view_projection, const glm::vec3& world) {
    const glm::vec4 clip = view_projection * glm::vec4(world, 1.0f);
    return glm::vec3(clip) / clip.w;
}

bool all_finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (!std::isfinite(m[c][r])) {
                return false;
            }
        }
    }
    return true;
}

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TransformComponent at(glm::vec3 position, glm::vec3 rotation = {}) {
    TransformComponent transform;
    transform.position = position;
    transform.rotation = rotation;
    return transform;
}

TEST(CameraUniformTest, ZeroRotationLooksAlongPlusZWithPlusYUp) {
    CameraComponent camera;
    camera.fov = 90.0f;
    camera.aspect.ratio = 2.0f;
    camera.near = 1.0f;
    camera.far = 100.0f;
    const TransformComponent transform = at({1.0f, 2.0f, 3.0f});
    const glm::mat4 vp = camera_view_projection(camera, transform);

    // Straight ahead lands in the centre; the near and far planes at depth 0
    // and 1; up is up on the screen; world +X is on the left (right-handed).
    expect_near(to_ndc(vp, {1.0f, 2.0f, 13.0f}) * glm::vec3(1, 1, 0), glm::vec3(0.0f), kTolerance);
    EXPECT_NEAR(to_ndc(vp, {1.0f, 2.0f, 4.0f}).z, 0.0f, kTolerance);
    EXPECT_NEAR(to_ndc(vp, {1.0f, 2.0f, 103.0f}).z, 1.0f, 1e-4f);
    EXPECT_NEAR(to_ndc(vp, {1.0f, 12.0f, 13.0f}).y, 1.0f, kTolerance);   // fov 90: tan 45 = 1
    EXPECT_NEAR(to_ndc(vp, {-19.0f, 2.0f, 13.0f}).x, 1.0f, kTolerance);  // aspect 2

    CameraUniform block;
    CameraUniform::update_data(block, camera, transform);
    EXPECT_EQ(block.position, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
    EXPECT_EQ(block.view_projection, vp);
    EXPECT_EQ(block.prev_view_projection, glm::mat4(1.0f));
}

TEST(CameraUniformTest, RotationsTurnForwardAsRyRxRzAndRollChangesNothing) {
    const glm::vec3 rotations[] = {
        {30.0f, 0.0f, 0.0f}, {0.0f, 50.0f, 0.0f}, {-20.0f, 135.0f, 0.0f}};
    for (const glm::vec3& r : rotations) {
        // The forward of R = Ry * Rx * Rz applied to +Z, as glm builds it.
        glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), glm::radians(r.y), {0, 1, 0}) *
                             glm::rotate(glm::mat4(1.0f), glm::radians(r.x), {1, 0, 0});
        const glm::vec3 expected = glm::vec3(rotation * glm::vec4(0, 0, 1, 0));
        expect_near(rotation_forward(r), expected, kTolerance);

        CameraComponent camera;
        const glm::mat4 plain = camera_view_projection(camera, at({}, r));
        const glm::mat4 rolled = camera_view_projection(camera, at({}, r + glm::vec3(0, 0, 70)));
        EXPECT_EQ(plain, rolled);
        // What lies ahead is in the centre of the view.
        expect_near(to_ndc(plain, expected * 10.0f) * glm::vec3(1, 1, 0), glm::vec3(0.0f), 1e-4f);
    }
}

TEST(CameraUniformTest, LookAtPointsTheCameraAtTheTarget) {
    CameraComponent camera;
    camera.look_at = LookAt{1, 10.0f, 0.0f, 0.0f};
    const CameraBasis basis = camera_basis(camera, at({0.0f, 0.0f, 0.0f}, {0.0f, 80.0f, 0.0f}));
    expect_near(basis.forward, {1.0f, 0.0f, 0.0f}, kTolerance);
    expect_near(basis.up, {0.0f, 1.0f, 0.0f}, kTolerance);
}

// Straight up or down the world up is parallel to forward; the right vector
// then comes from the yaw, continuing what a pitch just short of 90 gives.
TEST(CameraUniformTest, DegenerateDirectionsGiveFiniteMatricesNearTheirLimits) {
    struct Case {
        const char* what;
        TransformComponent transform;
        LookAt look_at;
        glm::vec3 forward;
        TransformComponent nearby;  // the same camera just off the degenerate case
    };
    const Case cases[] = {
        {"pitched down 90",
         at({0, 0, 0}, {90, 30, 0}),
         {},
         {0, -1, 0},
         at({0, 0, 0}, {89.99f, 30, 0})},
        {"pitched up 90",
         at({0, 0, 0}, {-90, -60, 0}),
         {},
         {0, 1, 0},
         at({0, 0, 0}, {-89.99f, -60, 0})},
        {"target straight below",
         at({0, 5, 0}),
         {1, 0.0f, -5.0f, 0.0f},
         {0, -1, 0},
         at({0, 0, 0}, {89.99f, 0, 0})},
        {"target straight above",
         at({0, 5, 0}, {0, 45, 0}),
         {1, 0.0f, 9.0f, 0.0f},
         {0, 1, 0},
         at({0, 0, 0}, {-89.99f, 45, 0})},
        // No direction at all: the rotation decides.
        {"target at the camera",
         at({2, 3, 4}, {0, 90, 0}),
         {1, 2.0f, 3.0f, 4.0f},
         {1, 0, 0},
         at({2, 3, 4}, {0, 90, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraComponent camera;
        camera.look_at = c.look_at;
        const CameraBasis basis = camera_basis(camera, c.transform);
        expect_near(basis.forward, c.forward, kTolerance);
        EXPECT_NEAR(glm::length(basis.right), 1.0f, kTolerance);
        EXPECT_NEAR(glm::length(basis.up), 1.0f, kTolerance);
        EXPECT_NEAR(glm::dot(basis.right, basis.forward), 0.0f, kTolerance);
        EXPECT_TRUE(all_finite(camera_view_projection(camera, c.transform)));

        const CameraBasis limit = camera_basis(CameraComponent{}, c.nearby);
        expect_near(basis.right, limit.right, 1e-3f);
        expect_near(basis.up, limit.up, 1e-3f);
    }
}

TEST(CameraUniformTest, LensSettingsThatWouldDivideByZeroAreMended) {
    struct Case {
        const char* what;
        float fov, aspect, near, far;
    };
    const Case cases[] = {
        {"near equals far", 60.0f, 1.5f, 10.0f, 10.0f},
        {"far before near", 60.0f, 1.5f, 10.0f, 2.0f},
        {"zero field of view", 0.0f, 1.5f, 0.1f, 100.0f},
        {"field of view of 180", 180.0f, 1.5f, 0.1f, 100.0f},
        {"zero aspect", 60.0f, 0.0f, 0.1f, 100.0f},
        {"NaN near", 60.0f, 1.0f, std::nanf(""), 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraComponent camera;
        camera.fov = c.fov;
        camera.aspect.ratio = c.aspect;
        camera.near = c.near;
        camera.far = c.far;
        const CameraProjectionSettings lens = camera_projection_settings(camera);
        EXPECT_GT(lens.far, lens.near);
        const glm::mat4 vp = camera_view_projection(camera, at({0, 0, 0}));
        EXPECT_TRUE(all_finite(vp));
        // Depth still grows from the near plane outward.
        const float near_depth = to_ndc(vp, {0, 0, lens.near}).z;
        const float farther = to_ndc(vp, {0, 0, (lens.near + lens.far) * 0.5f}).z;
        EXPECT_NEAR(near_depth, 0.0f, 1e-3f);
        EXPECT_GT(farther, near_depth);
    }
    // Sound settings are left as they are.
    CameraComponent sound;
    sound.aspect.ratio = 0.5f;
    const CameraProjectionSettings lens = camera_projection_settings(sound);
    EXPECT_EQ(lens.fov_degrees, 60.0f);
    EXPECT_EQ(lens.aspect, 0.5f);
    EXPECT_EQ(lens.near, 0.1f);
    EXPECT_EQ(lens.far, 1000.0f);
}

}  // namespace
}  // namespace zunt
