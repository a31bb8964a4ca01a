#include "showcase_audio.hpp"

namespace showcase {
namespace {

using namespace zunt;

// The sounds and who plays them (a global component of the game).
struct ShowcaseAudio {
    EntityHandle orb;
    EntityHandle blip_source;  // an entity of its own: no position needed
    SoundHandle chime;
    SoundHandle blip;
};

// Starts the chime again whenever it has played out, and the blip on B. A
// busy pool only means this frame's sound is skipped.
Status audio_demo_system(Engine& engine) {
    ZUNT_TRY(state, engine.get_global_component_mut<ShowcaseAudio>());
    const ShowcaseAudio& audio = *state;
    ZUNT_TRY(scene, engine.active_scene());
    const AudioSourceComponent* orb =
        scene->get_component<AudioSourceComponent>(audio.orb).value_or(nullptr);
    if (!orb || !orb->is_playing) {
        (void)play_sound(engine, audio.orb, audio.chime, SoundType::Sound3D);
    }
    const InputComponent* input = engine.input().value_or(nullptr);
    if (input && input->key_just_pressed(KeyCode::KeyB)) {
        (void)play_sound(engine, audio.blip_source, audio.blip, SoundType::Sound2D);
    }
    return {};
}

}  // namespace

Status add_showcase_audio(Engine& engine, Scene& scene, EntityHandle orb, EntityHandle camera) {
    if (Status ok = register_audio_components(scene); !ok) {
        return ok;
    }
    Result<SoundHandle> chime = load_sound(engine, "chime", "sounds/chime.wav");
    if (!chime) {
        return std::unexpected(std::move(chime.error()));
    }
    Result<SoundHandle> blip = load_sound(engine, "blip", "sounds/blip.wav");
    if (!blip) {
        return std::unexpected(std::move(blip.error()));
    }
    if (Status ok = scene.add_component(camera, AudioListenerComponent{}); !ok) {
        return ok;
    }
    Result<EntityHandle> blip_source = scene.add_entity();
    if (!blip_source) {
        return std::unexpected(std::move(blip_source.error()));
    }
    if (Status ok = engine.add_global_component(
            ShowcaseAudio{.orb = orb, .blip_source = *blip_source, .chime = *chime, .blip = *blip});
        !ok) {
        return ok;
    }
    return engine.add_system("showcase_audio", &audio_demo_system, UpdatePhase::Game);
}

}  // namespace showcase
