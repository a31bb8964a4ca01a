#include "ecs/sound_playback.hpp"

#include <fmt/format.h>

#include "audio/audio_output.hpp"
#include "debug_text.hpp"
#include "ecs/components/audio_listener_component.hpp"
#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "engine.hpp"
#include "resources/sound.hpp"

namespace zunt {
namespace {

template <class T>
Status register_unless_registered(Scene& scene) {
    if (scene.is_component_registered<T>()) {
        return {};
    }
    return scene.register_component<T>();
}

}  // namespace

Status register_audio_components(Scene& scene) {
    if (Status ok = register_unless_registered<TransformComponent>(scene); !ok) {
        return ok;
    }
    if (Status ok = register_unless_registered<AudioSourceComponent>(scene); !ok) {
        return ok;
    }
    return register_unless_registered<AudioListenerComponent>(scene);
}

Status play_sound(Engine& engine, EntityHandle entity, SoundHandle sound, SoundType type) {
    Result<AudioManagerComponent*> found = engine.get_global_component_mut<AudioManagerComponent>();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    AudioManagerComponent& audio = **found;
    Result<const Sound*> samples = engine.resource_manager().get_resource<Sound>(sound);
    if (!samples) {
        return std::unexpected(std::move(samples.error()));
    }
    Result<Scene*> active = engine.active_scene();
    if (!active) {
        return std::unexpected(std::move(active.error()));
    }
    Scene& scene = **active;
    const bool spatial = type == SoundType::Sound3D;
    const std::string what = "Cannot play sound " + zunt::quoted((*samples)->name);
    // A 3D sound is placed from the first frame on: without a transform
    // there is nowhere to place it.
    const TransformComponent* place = nullptr;
    if (spatial) {
        if (scene.has_component<TransformComponent>(entity)) {
            if (Result<const TransformComponent*> transform =
                    scene.get_component<TransformComponent>(entity)) {
                place = *transform;
            }
        }
        if (place == nullptr) {
            return fail(what + " in 3D: the entity has no TransformComponent to place it");
        }
    }
    if (!scene.has_component<AudioSourceComponent>(entity)) {
        if (Status added = scene.add_component(entity, AudioSourceComponent{}); !added) {
            return added;
        }
    }
    Result<AudioSourceComponent*> source_found =
        scene.get_component_mut<AudioSourceComponent>(entity);
    if (!source_found) {
        return std::unexpected(std::move(source_found.error()));
    }
    AudioSourceComponent& source = **source_found;

    std::deque<uint64_t>& free = spatial ? audio.free_3d : audio.free_2d;
    std::deque<uint64_t>& in_use = spatial ? audio.in_use_3d : audio.in_use_2d;
    const auto no_free_sink = [&] {
        return fail(fmt::format("No free {} sound sink: the pool's {} sinks are all in use",
                                spatial ? "3D" : "2D", in_use.size()));
    };
    // The pool is checked before anything stops: a sink the source holds in
    // the same pool is given back below and counts as free.
    const bool holds_one_of_the_pool = source.sink_index && source.sound_type == type;
    if (free.empty() && !holds_one_of_the_pool) {
        return no_free_sink();
    }
    // Made (the first time) before anything stops, so that a sound the
    // library refuses leaves the one that plays alone.
    Result<audio::SharedSoundBuffer> buffer = audio.buffer_for(**samples, spatial);
    if (!buffer) {
        return context(Status(std::unexpected(std::move(buffer.error()))), what);
    }

    // A sound already playing on the source ends here.
    if (source.sink_index) {
        const uint64_t held = *source.sink_index;
        audio.stop_sink(source.sound_type, held);
        source.is_playing = false;
        source.sink_index.reset();
        audio.return_sink(held, source);
    }
    if (free.empty()) {
        return no_free_sink();
    }

    const uint64_t index = free.front();
    Status queued;
    if (spatial) {
        audio::SpatialSink& sink = audio.spatial_sink(index);
        // Heard from its place at once, not from the sink's last one.
        sink.set_emitter(place->position);
        queued = sink.append(*buffer);
    } else {
        queued = audio.plain_sink(index).append(*buffer);
    }
    if (!queued) {
        return context(std::move(queued), what);
    }
    free.pop_front();
    in_use.push_back(index);
    std::vector<SinkUser>& users = spatial ? audio.users_3d : audio.users_2d;
    if (users.size() <= index) {
        users.resize(index + 1);
    }
    users[index] = SinkUser{engine.scene_manager().active_scene_handle(), entity};
    source.sound_type = type;
    source.sink_index = index;
    source.is_playing = true;
    return {};
}

}  // namespace zunt
