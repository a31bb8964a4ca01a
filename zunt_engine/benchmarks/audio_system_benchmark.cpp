// One frame of audio_system with 10 sinks in use (5 plain, 5 spatial, of
// pools of 10 each) and a listener, on OpenAL Soft's loopback device (nothing
// mixes it, so the sounds stay in use). Every frame the listener and the
// spatial sources move, so every ear and emitter setter reaches the library;
// the "still" variant moves nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "benchmark_skip.hpp"
#include "ecs/components/audio_listener_component.hpp"
#include "ecs/components/audio_manager_component.hpp"
#include "ecs/sound_playback.hpp"
#include "ecs/systems/audio_system.hpp"
#include "engine_test_support.hpp"
#include "resources/sound.hpp"
#include "sound_test_support.hpp"

namespace zunt {
namespace {

constexpr uint32_t kRate = 44100;

void run(benchmark::State& state, bool moving) {
    testing::EngineBuild build = testing::make_engine();
    Engine& engine = *build.engine;
    Result<audio::AudioOutput> output = audio::AudioOutput::open_loopback(20, kRate);
    if (!output) {
        benchmarks::skip_run(state, "no loopback device");
        return;
    }
    (void)engine.add_global_component(AudioManagerComponent::create_on(std::move(*output), 10, 10));
    (void)engine.resource_manager().register_resource_type<Sound>(1);
    const SoundHandle sound = *engine.add_resource_internal(Sound::create(
        "silence",
        ResourceLoader::from_bytes(testing::wav_bytes(std::vector<int16_t>(kRate), 1, kRate))));
    const SceneHandle handle = *engine.scene_manager().create_scene("audio");
    (void)engine.scene_manager().set_active_scene(handle);
    Scene& scene = **engine.scene_manager().get_scene_mut(handle);
    (void)register_audio_components(scene);
    const EntityHandle listener = *scene.spawn(TransformComponent{}, AudioListenerComponent{});
    std::vector<EntityHandle> sources;
    for (int i = 0; i < 10; ++i) {
        const EntityHandle e = *scene.spawn(TransformComponent{.position = {float(i), 0, 3}});
        (void)play_sound(engine, e, sound, i < 5 ? SoundType::Sound2D : SoundType::Sound3D);
        sources.push_back(e);
    }
    float t = 0.0f;
    for (auto _ : state) {
        if (moving) {
            t += 0.016f;
            (*scene.get_component_mut<TransformComponent>(listener))->rotation.y = 40.0f * t;
            for (const EntityHandle e : sources) {
                (*scene.get_component_mut<TransformComponent>(e))->position.x = std::sin(t);
            }
        }
        Status ran = audio_system(engine);
        benchmark::DoNotOptimize(ran);
    }
    state.counters["in_use"] = static_cast<double>(
        (*engine.get_global_component<AudioManagerComponent>())->in_use_2d.size() +
        (*engine.get_global_component<AudioManagerComponent>())->in_use_3d.size());
}

void BM_AudioSystemTenSinksMoving(benchmark::State& state) {
    run(state, true);
}
void BM_AudioSystemTenSinksStill(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(BM_AudioSystemTenSinksMoving);
BENCHMARK(BM_AudioSystemTenSinksStill);

}  // namespace
}  // namespace zunt
