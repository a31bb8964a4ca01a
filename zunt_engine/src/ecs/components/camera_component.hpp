// A camera of a scene. `rendering_system` recomputes automatic aspects every
// frame and draws the first camera, in entity order, whose `active` is set.
#pragma once

#include <cstdint>

namespace zunt {

enum class AspectMode : uint32_t {
    Automatic = 0,  // the ratio follows the render size and the viewport
    Custom = 1,     // the ratio stays as the game set it
};

// Width over height of the projection.
struct CameraAspect {
    AspectMode mode = AspectMode::Automatic;
    float ratio = 1.0f;
};

// A point the camera looks at from its transform's position; when absent the
// camera's orientation is its transform's rotation.
struct LookAt {
    uint32_t present = 0;  // 1 present, 0 absent
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A rectangle as fractions of the render size.
struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

struct CameraComponent {
    CameraAspect aspect;
    LookAt look_at;
    float fov = 60.0f;  // vertical field of view in degrees
    float near = 0.1f;  // near plane distance
    float far = 1000.0f;
    Viewport viewport;
    bool active = true;  // whether the camera may be the one rendered
};

}  // namespace zunt
