#include "ecs/systems/audio_system.hpp"

#include "ecs/components/audio_listener_component.hpp"
#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/audio_source_component.hpp"
#include "engine.hpp"
#include "graphics/camera_uniform.hpp"

namespace zunt {
namespace {

// The ears of the first enabled listener with a transform, in entity order.
ListenerEars find_listener(const Scene& scene) {
    auto view = scene.iterate_if_registered<AudioListenerComponent, TransformComponent>();
    if (!view) {
        return {};
    }
    for (auto [entity, listener, transform] : *view) {
        if (!listener.enabled) {
            continue;
        }
        const CameraComponent* camera = nullptr;
        if (scene.has_component<CameraComponent>(entity)) {
            if (Result<const CameraComponent*> found =
                    scene.get_component<CameraComponent>(entity)) {
                camera = *found;
            }
        }
        return listener_ears(transform, camera);
    }
    return {};
}

}  // namespace

ListenerEars listener_ears(const TransformComponent& transform, const CameraComponent* camera) {
    CameraComponent plain;
    plain.look_at.present = 0;
    const glm::vec3 right = camera_basis(camera != nullptr ? *camera : plain, transform).right;
    return ListenerEars{transform.position - right, transform.position + right};
}

Status audio_system(Engine& engine) {
    Result<AudioManagerComponent*> found = engine.get_global_component_mut<AudioManagerComponent>();
    if (!found) {
        return {};
    }
    AudioManagerComponent& audio = **found;
    Result<Scene*> scene = engine.active_scene();

    const ListenerEars ears = scene ? find_listener(**scene) : ListenerEars{};
    for (audio::SpatialSink& sink : audio.spatial_sinks) {
        sink.set_ears(ears.left, ears.right);
    }
    if (!scene) {
        return {};
    }

    if (auto emitters =
            (*scene)->iterate_if_registered<AudioSourceComponent, TransformComponent>()) {
        for (auto [entity, source, transform] : *emitters) {
            if (source.sound_type == SoundType::Sound3D && source.sink_index) {
                audio.spatial_sink(*source.sink_index).set_emitter(transform.position);
            }
        }
    }

    if (auto sources = (*scene)->iterate_mut_if_registered<AudioSourceComponent>()) {
        for (auto [entity, source] : *sources) {
            if (!source.sink_index || audio.queued_on(source.sound_type, *source.sink_index) > 0) {
                continue;
            }
            const uint64_t index = *source.sink_index;
            source.is_playing = false;
            source.sink_index.reset();
            audio.return_sink(index, source);
        }
    }
    return {};
}

}  // namespace zunt
