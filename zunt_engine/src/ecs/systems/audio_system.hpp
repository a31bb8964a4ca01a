// Moves the ears and emitters of the spatial sound sinks and frees sinks that
// ran dry.
#pragma once

#include <glm/vec3.hpp>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "error.hpp"

namespace zunt {

class Engine;

struct ListenerEars {
    glm::vec3 left{-1.0f, 0.0f, 0.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
};

// The ears of a listener: one unit either side of its position along the
// right vector of a camera with the same transform (so the right ear is on
// the side the camera shows on the right: -X at zero rotation). A camera on
// the listener's entity, given here, decides the direction as it does for
// drawing, its look-at point included.
ListenerEars listener_ears(const TransformComponent& transform,
                           const CameraComponent* camera = nullptr);

// Once per frame, in PostGame: every spatial sink's ears go to the first
// enabled listener of the active scene (in entity order) that has a
// transform, or stay at the default ears without one; every 3D source
// of the active scene holding a sink moves that sink's emitter to its
// transform; every in-use sink with nothing left queued stops, lets go of
// its sound and goes back to its pool, and its source, in whichever scene,
// stops playing. Sinks whose entity, source or scene is gone play out where
// they were and come back the same way.
// A scene without the audio component types counts as one without
// listeners and sources. Nothing happens without an AudioManagerComponent.
Status audio_system(Engine& engine);

}  // namespace zunt
