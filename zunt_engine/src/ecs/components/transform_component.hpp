// Where an entity is: read by the camera, PBR and sky passes and by the audio
// system.
#pragma once

#include <glm/vec3.hpp>

namespace zunt {

struct TransformComponent {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    // Euler angles about X, Y and Z in degrees.
    glm::vec3 rotation{0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
};

static_assert(sizeof(TransformComponent) == 36);

}  // namespace zunt
