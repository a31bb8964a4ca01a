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

// The source of the sink's user when it still holds that sink; none when the
// entity, its AudioSourceComponent or its scene is gone.
AudioSourceComponent* holder_of(Engine& engine, const AudioManagerComponent& audio, SoundType type,
                                uint64_t index) {
    const std::vector<SinkUser>& users =
        type == SoundType::Sound3D ? audio.users_3d : audio.users_2d;
    if (index >= users.size()) {
        return nullptr;
    }
    Result<Scene*> scene = engine.scene_manager().get_scene_mut(users[index].scene);
    if (!scene || !(*scene)->is_component_registered<AudioSourceComponent>() ||
        !(*scene)->has_component<AudioSourceComponent>(users[index].entity)) {
        return nullptr;
    }
    Result<AudioSourceComponent*> source =
        (*scene)->get_component_mut<AudioSourceComponent>(users[index].entity);
    if (!source || (*source)->sound_type != type || (*source)->sink_index != index) {
        return nullptr;
    }
    return *source;
}

// Every in-use sink of the pool that ran dry stops, lets go of its sound
// and goes back, its source (wherever it is) no longer playing.
void release_dry_sinks(Engine& engine, AudioManagerComponent& audio, SoundType type) {
    const std::deque<uint64_t> in_use =
        type == SoundType::Sound3D ? audio.in_use_3d : audio.in_use_2d;
    for (const uint64_t index : in_use) {
        if (audio.queued_on(type, index) > 0) {
            continue;
        }
        audio.stop_sink(type, index);
        AudioSourceComponent gone{.sound_type = type, .is_playing = false, .sink_index = {}};
        AudioSourceComponent* source = holder_of(engine, audio, type, index);
        if (source != nullptr) {
            source->is_playing = false;
            source->sink_index.reset();
        }
        audio.return_sink(index, source != nullptr ? *source : gone);
    }
}

// The active scene's 3D sources move their emitters; its sources whose
// sinks ran dry stop playing and give them back.
void follow_active_scene(AudioManagerComponent& audio, Scene& scene) {
    if (auto emitters = scene.iterate_if_registered<AudioSourceComponent, TransformComponent>()) {
        for (auto [entity, source, transform] : *emitters) {
            if (source.sound_type == SoundType::Sound3D && source.sink_index) {
                audio.spatial_sink(*source.sink_index).set_emitter(transform.position);
            }
        }
    }

    if (auto sources = scene.iterate_mut_if_registered<AudioSourceComponent>()) {
        for (auto [entity, source] : *sources) {
            if (!source.sink_index || audio.queued_on(source.sound_type, *source.sink_index) > 0) {
                continue;
            }
            const uint64_t index = *source.sink_index;
            audio.stop_sink(source.sound_type, index);
            source.is_playing = false;
            source.sink_index.reset();
            audio.return_sink(index, source);
        }
    }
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
    if (scene) {
        follow_active_scene(audio, **scene);
    }
    // The sounds of removed emitters and of other scenes play out too.
    release_dry_sinks(engine, audio, SoundType::Sound2D);
    release_dry_sinks(engine, audio, SoundType::Sound3D);
    audio.forget_gone_sounds();
    return {};
}

}  // namespace zunt
