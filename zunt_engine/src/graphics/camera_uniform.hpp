// The camera maths of the scene passes: the camera's basis from its transform
// (or look-at point), the view and projection matrices, and the 144-byte
// `Camera` uniform block of the PBR passes.
//
// World space is right-handed with +Y up; a camera with zero rotation looks
// along +Z; projections map depth to 0 (near) .. 1 (far). Matrices are glm's
// column-major 4x4, which is also the GPU block layout (column 0 first).
//
// Settings that would make the matrices infinite or NaN are mended here, so
// no pass ever uploads NaNs:
//   - a look-at point at the camera's position: the rotation gives forward;
//   - forward straight up or down: the right vector comes from the yaw alone
//     (the limit of a camera pitched towards +-90 degrees);
//   - far not beyond near: far is moved just beyond near;
//   - a field of view outside (0, 180) degrees and an aspect of (almost) zero
//     are clamped into range.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/transform_component.hpp"

namespace zunt {

// pi / 180 as the passes use it.
inline constexpr float kDegreesToRadians = 0.017453292f;

// Unit vectors: where the camera looks, its right and its up.
struct CameraBasis {
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 right{-1.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};

// The forward of the transform's rotation, R = Ry * Rx * Rz applied to +Z:
// (sin ry cos rx, -sin rx, cos ry cos rx); the roll does not enter it.
glm::vec3 rotation_forward(const glm::vec3& rotation_degrees);

CameraBasis camera_basis(const CameraComponent& camera, const TransformComponent& transform);

// Rows (s, -s.p), (u, -u.p), (-f, f.p), (0, 0, 0, 1).
glm::mat4 camera_view_matrix(const CameraBasis& basis, const glm::vec3& position);

// The clip planes, field of view and aspect that the projection uses (see the
// header comment for what is mended).
struct CameraProjectionSettings {
    float fov_degrees = 60.0f;
    float aspect = 1.0f;
    float near = 0.1f;
    float far = 1000.0f;
};
CameraProjectionSettings camera_projection_settings(const CameraComponent& camera);

// Right-handed, depth 0 .. 1: rows (t / aspect, 0, 0, 0), (0, t, 0, 0),
// (0, 0, far / (near - far), near * far / (near - far)), (0, 0, -1, 0),
// t = 1 / tan(fov / 2).
glm::mat4 camera_projection_matrix(const CameraComponent& camera);

// Projection times view.
glm::mat4 camera_view_projection(const CameraComponent& camera,
                                 const TransformComponent& transform);

// The `Camera` block of the PBR passes (std140, 144 bytes).
struct CameraUniform {
    glm::vec4 position{0.0f};  // (x, y, z, 0)
    glm::mat4 view_projection{1.0f};
    glm::mat4 prev_view_projection{1.0f};

    // Writes position and view_projection; prev_view_projection is the
    // caller's.
    static void update_data(CameraUniform& data, const CameraComponent& camera,
                            const TransformComponent& transform);
};
static_assert(sizeof(CameraUniform) == 144);

}  // namespace zunt
