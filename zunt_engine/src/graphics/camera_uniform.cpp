#include "graphics/camera_uniform.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace zunt {
namespace {

// Below this a vector counts as zero: its direction is not defined.
constexpr float kDegenerateLength = 1e-6f;

constexpr float kMinFovDegrees = 0.001f;
constexpr float kMaxFovDegrees = 179.9f;
constexpr float kMinAspect = 1e-6f;

}  // namespace

glm::vec3 rotation_forward(const glm::vec3& rotation_degrees) {
    const float rx = rotation_degrees.x * kDegreesToRadians;
    const float ry = rotation_degrees.y * kDegreesToRadians;
    return {std::sin(ry) * std::cos(rx), -std::sin(rx), std::cos(ry) * std::cos(rx)};
}

CameraBasis camera_basis(const CameraComponent& camera, const TransformComponent& transform) {
    CameraBasis basis;
    basis.forward = rotation_forward(transform.rotation);
    if (camera.look_at.present != 0) {
        const glm::vec3 to_target =
            glm::vec3(camera.look_at.x, camera.look_at.y, camera.look_at.z) - transform.position;
        const float distance = glm::length(to_target);
        // A target at the camera's own position names no direction.
        if (distance > kDegenerateLength && std::isfinite(distance)) {
            basis.forward = to_target / distance;
        }
    }
    const glm::vec3 side = glm::cross(basis.forward, glm::vec3(0.0f, 1.0f, 0.0f));
    const float side_length = glm::length(side);
    if (side_length > kDegenerateLength) {
        basis.right = side / side_length;
    } else {
        // Looking straight up or down: world up is parallel to forward. The
        // yaw alone then gives the right vector, Ry(ry) * (-1, 0, 0), which
        // is where the right vector tends as the pitch approaches +-90.
        const float ry = transform.rotation.y * kDegreesToRadians;
        basis.right = {-std::cos(ry), 0.0f, std::sin(ry)};
    }
    basis.up = glm::cross(basis.right, basis.forward);
    return basis;
}

glm::mat4 camera_view_matrix(const CameraBasis& basis, const glm::vec3& position) {
    const glm::vec3& s = basis.right;
    const glm::vec3& u = basis.up;
    const glm::vec3& f = basis.forward;
    glm::mat4 view(1.0f);  // view[column][row]
    for (int c = 0; c < 3; ++c) {
        view[c][0] = s[c];
        view[c][1] = u[c];
        view[c][2] = -f[c];
        view[c][3] = 0.0f;
    }
    view[3][0] = -glm::dot(s, position);
    view[3][1] = -glm::dot(u, position);
    view[3][2] = glm::dot(f, position);
    view[3][3] = 1.0f;
    return view;
}

CameraProjectionSettings camera_projection_settings(const CameraComponent& camera) {
    CameraProjectionSettings settings{camera.fov, camera.aspect.ratio, camera.near, camera.far};
    // Written so that NaN takes the lower bound too.
    if (!(settings.fov_degrees >= kMinFovDegrees)) {
        settings.fov_degrees = kMinFovDegrees;
    }
    settings.fov_degrees = std::min(settings.fov_degrees, kMaxFovDegrees);
    if (!(std::abs(settings.aspect) >= kMinAspect)) {
        settings.aspect = kMinAspect;
    }
    if (!std::isfinite(settings.near)) {
        settings.near = CameraComponent{}.near;
    }
    // far == near divides by zero; far below near turns depth around.
    if (!(settings.far > settings.near)) {
        settings.far = settings.near + std::max(std::abs(settings.near), 1.0f) * 1e-3f;
    }
    return settings;
}

glm::mat4 camera_projection_matrix(const CameraComponent& camera) {
    const CameraProjectionSettings s = camera_projection_settings(camera);
    const float t = 1.0f / std::tan(s.fov_degrees * kDegreesToRadians * 0.5f);
    glm::mat4 projection(0.0f);  // projection[column][row]
    projection[0][0] = t / s.aspect;
    projection[1][1] = t;
    projection[2][2] = s.far / (s.near - s.far);
    projection[3][2] = s.near * s.far / (s.near - s.far);
    projection[2][3] = -1.0f;
    return projection;
}

glm::mat4 camera_view_projection(const CameraComponent& camera,
                                 const TransformComponent& transform) {
    return camera_projection_matrix(camera) *
           camera_view_matrix(camera_basis(camera, transform), transform.position);
}

void CameraUniform::update_data(CameraUniform& data, const CameraComponent& camera,
                                const TransformComponent& transform) {
    data.position = glm::vec4(transform.position, 0.0f);
    data.view_projection = camera_view_projection(camera, transform);
}

}  // namespace zunt
