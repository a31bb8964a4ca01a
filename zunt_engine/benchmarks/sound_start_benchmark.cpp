// Starting a 10-minute stereo music track (44.1 kHz, 16-bit: 101 MiB of
// samples) with play_sound on OpenAL Soft's loopback device, again and again
// on one entity, as 2D and as 3D. The counters give the heap the starts
// leave (besides the decoded sound itself) while four sinks play the track
// and after they have played it out, and how long the first start took.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <vector>

#include "ecs/components/audio_manager_component.hpp"
#include "ecs/sound_playback.hpp"
#include "ecs/systems/audio_system.hpp"
#include "engine_test_support.hpp"
#include "resources/sound.hpp"

namespace zunt {
namespace {

// The track's sample count is kSeconds * kRate * 2 channels = 52,920,000 int16 samples, or about
// 101 MiB.
constexpr uint32_t kRate = 44100;
constexpr size_t kSeconds = 600;

// Adds glibc's bytes in use in the arena to the bytes in mmap'd blocks, so large buffers that
// malloc serves through mmap are counted as well.
double heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void run(benchmark::State& state, SoundType type) {
    testing::EngineBuild build = testing::make_engine();
    Engine& engine = *build.engine;
    Result<audio::AudioOutput> output = audio::AudioOutput::open_loopback(8, kRate);
    if (!output) {
        state.SkipWithError("no loopback device");
        return;
    }
    (void)engine.add_global_component(AudioManagerComponent::create_on(std::move(*output), 4, 4));
    (void)engine.resource_manager().register_resource_type<Sound>(1);
    Sound track;
    track.name = "music";
    track.sample_rate = kRate;
    track.channels = 2;
    track.samples.resize(kSeconds * kRate * 2);
    for (size_t i = 0; i < track.samples.size(); ++i) {
        // The size_t arithmetic wraps when the remainder is below 10000, and the int16 conversion
        // brings it back. For example, i = 1 gives 7919 - 10000, which becomes -2081. Every sample
        // lands in -10000..9999.
        track.samples[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    }
    // The samples are allocated before `before` is taken at the baseline, so neither counter
    // includes them.
    const SoundHandle music = *engine.add_resource_internal(std::move(track));
    const SceneHandle handle = *engine.scene_manager().create_scene("audio");
    (void)engine.scene_manager().set_active_scene(handle);
    Scene& scene = **engine.scene_manager().get_scene_mut(handle);
    (void)register_audio_components(scene);
    std::vector<EntityHandle> players;
    for (int i = 0; i < 4; ++i) {
        // Four entities sit one unit apart along x, at z = 2.
        players.push_back(*scene.spawn(TransformComponent{.position = {float(i), 0, 2}}));
    }

    const double before = heap_bytes();
    const auto first_start = std::chrono::steady_clock::now();
    // The first start is timed on its own, outside the measured loop. If it fails, the run is
    // skipped before any counter is set.
    if (!play_sound(engine, players[0], music, type)) {
        state.SkipWithError("play_sound failed");
        return;
    }
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start)
            .count();
    // Every iteration restarts the same track on the same entity, players[0].
    for (auto _ : state) {
        Status started = play_sound(engine, players[0], music, type);
        benchmark::DoNotOptimize(started);
    }

    // Starting the other three entities leaves four sinks playing the track when `playing` is
    // measured.
    for (size_t i = 1; i < players.size(); ++i) {
        (void)play_sound(engine, players[i], music, type);
    }
    const double playing = heap_bytes() - before;
    AudioManagerComponent& audio = **engine.get_global_component_mut<AudioManagerComponent>();
    {
        // The buffer holds 10 seconds of stereo floats (44100 * 2 * 10 = 882,000). The loop
        // renders 61 times, or 610 seconds, which is 10 seconds past the track's end.
        std::vector<float> mixed(size_t{kRate} * 2 * 10);
        for (size_t second = 0; second < kSeconds + 10; second += 10) {
            (void)audio.stream->render(mixed);
        }
    }
    (void)audio_system(engine);
    const double ended = heap_bytes() - before;

    state.counters["first_start_ms"] = first_ms;
    state.counters["MiB_four_playing"] = playing / (1024.0 * 1024.0);
    state.counters["MiB_after_end"] = ended / (1024.0 * 1024.0);
    // This counts the entries left in the manager's `in_use_2d` and `in_use_3d` after the end.
    state.counters["in_use_after_end"] =
        static_cast<double>(audio.in_use_2d.size() + audio.in_use_3d.size());
}

void BM_StartTenMinuteTrack2D(benchmark::State& state) {
    run(state, SoundType::Sound2D);
}
void BM_StartTenMinuteTrack3D(benchmark::State& state) {
    run(state, SoundType::Sound3D);
}
BENCHMARK(BM_StartTenMinuteTrack2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartTenMinuteTrack3D)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zunt
