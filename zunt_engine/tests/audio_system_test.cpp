// The sound pools, audio_system and play_sound on OpenAL Soft's loopback
// device (mixed only when a test renders it), and the silent output that an
// engine falls back to without a sound card.
//
// Sections: fixture; pools and play_sound; listener and emitters; release of
// dry sinks; the fallback output.
#include "ecs/systems/audio_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec4.hpp>

#include "ecs/components/audio_listener_component.hpp"
#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/audio_source_component.hpp"
#include "ecs/components/camera_component.hpp"
#include "ecs/sound_playback.hpp"
#include "engine_test_support.hpp"
#include "graphics/camera_uniform.hpp"
#include "resources/sound.hpp"
#include "sound_test_support.hpp"
#include "startup_notes.hpp"

namespace zunt {
namespace {

using Queue = std::deque<uint64_t>;

constexpr uint32_t kRate = 48000;

struct Energy {
    double left = 0.0;
    double right = 0.0;
};

// --- Fixture ---------------------------------------------------------------

// An engine that is not initialised (no GPU work): a loopback output with
// the given pools, a Sound storage and an active scene with the audio
// component types and cameras.
class AudioSystemTest : public ::testing::Test {
  protected:
    void make(uint64_t count_2d, uint64_t count_3d) {
        Result<audio::AudioOutput> output =
            audio::AudioOutput::open_loopback(static_cast<uint32_t>(count_2d + count_3d), kRate);
        ASSERT_TRUE(output) << output.error()->display();
        ASSERT_TRUE(engine().add_global_component(
            AudioManagerComponent::create_on(std::move(*output), count_2d, count_3d)));
        ASSERT_TRUE(engine().resource_manager().register_resource_type<Sound>(10));
        Result<SceneHandle> handle = engine().scene_manager().create_scene("audio");
        ASSERT_TRUE(handle);
        ASSERT_TRUE(engine().scene_manager().set_active_scene(*handle));
        scene_ = *engine().scene_manager().get_scene_mut(*handle);
        ASSERT_TRUE(register_audio_components(*scene_));
        ASSERT_TRUE(scene_->register_component<CameraComponent>());
    }

    Engine& engine() { return *build_.engine; }
    Scene& scene() { return *scene_; }
    AudioManagerComponent& audio() {
        return **engine().get_global_component_mut<AudioManagerComponent>();
    }

    // A mono (or stereo) tone of `milliseconds` as a stored sound.
    SoundHandle sound(const std::string& name, uint32_t milliseconds, uint16_t channels = 1) {
        const size_t frames = size_t{kRate} * milliseconds / 1000;
        Result<SoundHandle> handle = engine().add_resource_internal(
            Sound::create(name, ResourceLoader::from_bytes(testing::wav_bytes(
                                    testing::tone(frames, channels, kRate), channels, kRate))));
        EXPECT_TRUE(handle) << handle.error()->display();
        return *handle;
    }

    EntityHandle entity(glm::vec3 position = {}) {
        Result<EntityHandle> e = scene().spawn(TransformComponent{.position = position});
        EXPECT_TRUE(e);
        return *e;
    }

    const AudioSourceComponent& source(EntityHandle e) {
        return **scene().get_component<AudioSourceComponent>(e);
    }

    void run_system() { ASSERT_TRUE(audio_system(engine())); }

    Energy render(uint32_t milliseconds) {
        std::vector<float> out(size_t{kRate} * milliseconds / 1000 * 2);
        EXPECT_TRUE(audio().stream->render(out));
        Energy e;
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            e.left += double{out[i]} * out[i];
            e.right += double{out[i + 1]} * out[i + 1];
        }
        return e;
    }

    testing::NoColour no_colour_;
    testing::EngineBuild build_ = testing::make_engine();
    Scene* scene_ = nullptr;
};

// --- Pools and play_sound ----------------------------------------------------

class AudioPoolSizeTest : public AudioSystemTest, public ::testing::WithParamInterface<uint64_t> {};

// A pool of n sinks hands out n sounds at once, in index order; the next
// start is an error the game can handle and changes nothing.
TEST_P(AudioPoolSizeTest, APoolHandsOutItsSinksInOrderAndThenRefuses) {
    const uint64_t n = GetParam();
    make(n, n);
    EXPECT_EQ(audio().sinks.size(), n);
    EXPECT_EQ(audio().spatial_sinks.size(), n);
    Queue all;
    for (uint64_t i = 0; i < n; ++i) {
        all.push_back(i);
    }
    EXPECT_EQ(audio().free_2d, all);
    EXPECT_EQ(audio().free_3d, all);

    const SoundHandle beep = sound("beep", 100);
    for (const SoundType type : {SoundType::Sound2D, SoundType::Sound3D}) {
        for (uint64_t i = 0; i < n; ++i) {
            const EntityHandle e = entity();
            ASSERT_TRUE(play_sound(engine(), e, beep, type));
            EXPECT_EQ(source(e).sink_index, i);
            EXPECT_TRUE(source(e).is_playing);
            EXPECT_EQ(source(e).sound_type, type);
        }
        const EntityHandle late = entity();
        Status refused = play_sound(engine(), late, beep, type);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error()->display(),
                  std::string("No free ") + (type == SoundType::Sound3D ? "3D" : "2D") +
                      " sound sink: the pool's " + std::to_string(n) + " sinks are all in use");
        EXPECT_FALSE(source(late).sink_index);
        EXPECT_FALSE(source(late).is_playing);
    }
    EXPECT_TRUE(audio().free_2d.empty());
    EXPECT_TRUE(audio().free_3d.empty());
    EXPECT_EQ(audio().in_use_2d, all);
    EXPECT_EQ(audio().in_use_3d, all);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AudioPoolSizeTest, ::testing::Values(0u, 3u));

// Starting again on a source that still plays gives its sink back first, so
// no sink is lost to the pools, even when the new sound is of the other type.
TEST_F(AudioSystemTest, StartingAgainOnAPlayingSourceGivesItsSinkBack) {
    make(2, 2);
    const SoundHandle beep = sound("beep", 500);
    const EntityHandle e = entity();
    ASSERT_TRUE(play_sound(engine(), e, beep, SoundType::Sound2D));
    ASSERT_TRUE(play_sound(engine(), e, beep, SoundType::Sound2D));
    EXPECT_EQ(source(e).sink_index, 1u);
    EXPECT_EQ(audio().free_2d, (Queue{0}));
    EXPECT_EQ(audio().in_use_2d, (Queue{1}));
    EXPECT_EQ(audio().sinks[0].queued(), 0u);  // stopped

    ASSERT_TRUE(play_sound(engine(), e, beep, SoundType::Sound3D));
    EXPECT_EQ(source(e).sound_type, SoundType::Sound3D);
    EXPECT_EQ(source(e).sink_index, 0u);
    EXPECT_EQ(audio().free_2d, (Queue{0, 1}));
    EXPECT_TRUE(audio().in_use_2d.empty());
    EXPECT_EQ(audio().in_use_3d, (Queue{0}));
}

// Starting again in the other pool while that pool is all in use fails and
// leaves the sound that plays alone: same sink, still playing, pools as they
// were.
TEST_F(AudioSystemTest, StartingAgainInAFullPoolLeavesThePlayingSoundAlone) {
    for (const SoundType held : {SoundType::Sound3D, SoundType::Sound2D}) {
        SCOPED_TRACE(held == SoundType::Sound3D ? "3D to 2D" : "2D to 3D");
        build_ = testing::make_engine();
        make(1, 1);
        const SoundType other =
            held == SoundType::Sound3D ? SoundType::Sound2D : SoundType::Sound3D;
        const SoundHandle beep = sound("beep", 500);
        ASSERT_TRUE(play_sound(engine(), entity(), beep, other));  // the other pool's only sink
        const EntityHandle e = entity();
        ASSERT_TRUE(play_sound(engine(), e, beep, held));

        const Status refused = play_sound(engine(), e, beep, other);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error()->display(), std::string("No free ") +
                                                  (other == SoundType::Sound3D ? "3D" : "2D") +
                                                  " sound sink: the pool's 1 sinks are all in use");
        EXPECT_TRUE(source(e).is_playing);
        EXPECT_EQ(source(e).sound_type, held);
        EXPECT_EQ(source(e).sink_index, 0u);
        EXPECT_EQ(audio().in_use_2d, (Queue{0}));
        EXPECT_EQ(audio().in_use_3d, (Queue{0}));
        EXPECT_TRUE(audio().free_2d.empty());
        EXPECT_TRUE(audio().free_3d.empty());
        EXPECT_GT(held == SoundType::Sound3D ? audio().spatial_sinks[0].queued()
                                             : audio().sinks[0].queued(),
                  0u);  // not stopped
    }
}

// return_sink moves only an index that is in use in the source's own pool.
TEST_F(AudioSystemTest, ReturningASinkThatIsNotInUseChangesNothing) {
    make(3, 3);
    const SoundHandle beep = sound("beep", 500);
    ASSERT_TRUE(play_sound(engine(), entity(), beep, SoundType::Sound2D));  // 2D sink 0
    ASSERT_TRUE(play_sound(engine(), entity(), beep, SoundType::Sound3D));  // 3D sink 0
    struct Case {
        uint64_t index;
        SoundType type;
    };
    const Case cases[] = {
        {1, SoundType::Sound2D},   // free
        {99, SoundType::Sound2D},  // outside the pool
        {2, SoundType::Sound3D},   // free in the other pool
    };
    for (const Case& c : cases) {
        audio().return_sink(
            c.index,
            AudioSourceComponent{.sound_type = c.type, .is_playing = false, .sink_index = {}});
        EXPECT_EQ(audio().free_2d, (Queue{1, 2})) << c.index;
        EXPECT_EQ(audio().in_use_2d, (Queue{0})) << c.index;
        EXPECT_EQ(audio().free_3d, (Queue{1, 2})) << c.index;
        EXPECT_EQ(audio().in_use_3d, (Queue{0})) << c.index;
    }
}

TEST_F(AudioSystemTest, APlainSinkPlaysCentred) {
    make(1, 0);
    ASSERT_TRUE(play_sound(engine(), entity({-5, 0, 0}), sound("beep", 200), SoundType::Sound2D));
    run_system();
    const Energy e = render(100);
    ASSERT_GT(e.left, 1.0);
    EXPECT_NEAR(e.left / e.right, 1.0, 0.01);
}

// --- Listener and emitters -------------------------------------------------

enum class Side { Left, Right };

struct EarCase {
    const char* name;
    TransformComponent listener;
    std::optional<glm::vec3> look_at;  // a camera on the listener looking there
    glm::vec3 emitter;
    Side louder;
};

class ListenerEarTest : public AudioSystemTest, public ::testing::WithParamInterface<EarCase> {};

// The listener hears an emitter louder on the side where a camera with the
// listener's transform draws it: the right ear is the camera's right.
TEST_P(ListenerEarTest, TheEmitterIsLouderOnTheSideTheCameraShowsItOn) {
    const EarCase& c = GetParam();
    make(0, 1);
    CameraComponent camera;
    camera.look_at = c.look_at ? LookAt{1, c.look_at->x, c.look_at->y, c.look_at->z} : LookAt{};
    const EntityHandle listener = entity();
    *(*scene().get_component_mut<TransformComponent>(listener)) = c.listener;
    ASSERT_TRUE(scene().add_component(listener, AudioListenerComponent{}));
    if (c.look_at) {
        ASSERT_TRUE(scene().add_component(listener, camera));
    }
    ASSERT_TRUE(play_sound(engine(), entity(c.emitter), sound("beep", 300), SoundType::Sound3D));
    run_system();
    const Energy e = render(100);
    ASSERT_GT(e.left + e.right, 0.01);
    const Side heard = e.right > e.left ? Side::Right : Side::Left;
    EXPECT_EQ(heard, c.louder) << "left " << e.left << ", right " << e.right;
    EXPECT_GT(std::max(e.left, e.right), 2.0 * std::min(e.left, e.right));

    // Where the camera draws it: in front, on the expected half.
    const glm::vec4 clip = camera_view_projection(camera, c.listener) * glm::vec4(c.emitter, 1.0f);
    ASSERT_GT(clip.w, 0.0f);
    EXPECT_EQ(clip.x / clip.w > 0.0f ? Side::Right : Side::Left, c.louder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerEarTest,
    ::testing::Values(
        // At zero rotation the camera looks along +Z and its right is -X.
        EarCase{"ZeroRotation_MinusX", {}, std::nullopt, {-3, 0, 5}, Side::Right},
        EarCase{"ZeroRotation_PlusX", {}, std::nullopt, {3, 0, 5}, Side::Left},
        // Turned 90 degrees about Y: looking along +X, right is +Z.
        EarCase{"Yaw90_PlusZ",
                {.position = {1, 0, 0}, .rotation = {0, 90, 0}},
                std::nullopt,
                {6, 0, 3},
                Side::Right},
        // A camera with a look-at point decides the listener's direction.
        EarCase{
            "LookAt_PlusX", {.position = {0, 1, 8}}, glm::vec3(0, 0, 0), {2, 0, 0}, Side::Right},
        EarCase{
            "LookAt_MinusX", {.position = {0, 1, 8}}, glm::vec3(0, 0, 0), {-2, 0, 0}, Side::Left}),
    [](const auto& info) { return std::string(info.param.name); });

// The first enabled listener in entity order counts; with none the ears are
// the defaults.
TEST_F(AudioSystemTest, TheFirstEnabledListenerInEntityOrderGivesTheEars) {
    make(0, 2);
    const EntityHandle disabled = entity({50, 0, 0});
    const EntityHandle first = entity({0, 2, 0});
    const EntityHandle second = entity({100, 0, 0});
    ASSERT_TRUE(scene().add_component(disabled, AudioListenerComponent{.enabled = false}));
    ASSERT_TRUE(scene().add_component(first, AudioListenerComponent{}));
    ASSERT_TRUE(scene().add_component(second, AudioListenerComponent{}));
    run_system();
    for (const audio::SpatialSink& sink : audio().spatial_sinks) {
        EXPECT_EQ(sink.left_ear(), glm::vec3(1, 2, 0));
        EXPECT_EQ(sink.right_ear(), glm::vec3(-1, 2, 0));
    }

    ASSERT_TRUE(scene().remove_entity(first));
    ASSERT_TRUE(scene().remove_entity(second));
    run_system();
    for (const audio::SpatialSink& sink : audio().spatial_sinks) {
        EXPECT_EQ(sink.left_ear(), glm::vec3(-1, 0, 0));
        EXPECT_EQ(sink.right_ear(), glm::vec3(1, 0, 0));
    }
}

// A 3D source's sink follows its entity; a 2D source moves no emitter.
TEST_F(AudioSystemTest, EmittersFollowTheirEntitiesAnd2DSourcesMoveNone) {
    make(2, 2);
    const SoundHandle beep = sound("beep", 500);
    const EntityHandle plain_0 = entity({7, 7, 7});
    const EntityHandle plain_1 = entity({8, 8, 8});
    const EntityHandle spatial = entity({1, 2, 3});
    ASSERT_TRUE(play_sound(engine(), plain_0, beep, SoundType::Sound2D));
    ASSERT_TRUE(play_sound(engine(), plain_1, beep, SoundType::Sound2D));  // holds 2D sink 1
    ASSERT_TRUE(play_sound(engine(), spatial, beep, SoundType::Sound3D));
    EXPECT_EQ(audio().spatial_sinks[0].emitter(), glm::vec3(1, 2, 3));  // placed at the start

    (*scene().get_component_mut<TransformComponent>(spatial))->position = {4, 5, 6};
    run_system();
    EXPECT_EQ(audio().spatial_sinks[0].emitter(), glm::vec3(4, 5, 6));
    EXPECT_EQ(audio().spatial_sinks[1].emitter(), glm::vec3(0, 0, 0));
}

// --- Release of dry sinks ----------------------------------------------------

// A sink keeps its source while anything is queued; the frame after the
// sound has played out the source stops playing and the sink goes to the
// back of its free queue.
TEST_F(AudioSystemTest, ASinkThatRanDryGoesToTheBackOfItsFreeQueue) {
    make(3, 0);
    const EntityHandle brief = entity();
    const EntityHandle longer = entity();
    ASSERT_TRUE(play_sound(engine(), brief, sound("brief", 50), SoundType::Sound2D));
    ASSERT_TRUE(play_sound(engine(), longer, sound("longer", 150), SoundType::Sound2D));
    run_system();
    EXPECT_EQ(source(brief).sink_index, 0u);
    EXPECT_EQ(audio().free_2d, (Queue{2}));

    render(100);
    run_system();
    EXPECT_FALSE(source(brief).is_playing);
    EXPECT_FALSE(source(brief).sink_index);
    EXPECT_TRUE(source(longer).is_playing);
    EXPECT_EQ(source(longer).sink_index, 1u);
    EXPECT_EQ(audio().free_2d, (Queue{2, 0}));
    EXPECT_EQ(audio().in_use_2d, (Queue{1}));

    render(100);
    run_system();
    EXPECT_EQ(audio().free_2d, (Queue{2, 0, 1}));
    EXPECT_TRUE(audio().in_use_2d.empty());
    const Energy after = render(50);
    EXPECT_EQ(after.left + after.right, 0.0);  // both sources stopped
}

// Whatever becomes of the emitter or its scene while it plays, its sound
// plays out where it was and the sink comes back to its pool; a source still
// there stops playing, in whichever scene it is.
TEST_F(AudioSystemTest, ASinkComesBackWhenItsEmitterOrSceneGoesWhileItPlays) {
    enum class Gone { Entity, Component, Scene, SceneSwitch };
    struct Case {
        const char* name;
        Gone gone;
    };
    const Case cases[] = {{"entity removed", Gone::Entity},
                          {"component removed", Gone::Component},
                          {"scene removed", Gone::Scene},
                          {"scene switched", Gone::SceneSwitch}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_ = testing::make_engine();
        make(1, 1);
        const SceneHandle first = engine().scene_manager().active_scene_handle();
        const SoundHandle beep = sound("beep", 50);
        const EntityHandle spatial = entity({3, 0, 0});
        const EntityHandle plain = entity();
        ASSERT_TRUE(play_sound(engine(), spatial, beep, SoundType::Sound3D));
        ASSERT_TRUE(play_sound(engine(), plain, beep, SoundType::Sound2D));
        Result<SceneHandle> second = engine().scene_manager().create_scene("second");
        ASSERT_TRUE(second);
        switch (c.gone) {
            case Gone::Entity:
                ASSERT_TRUE(scene().remove_entity(spatial));
                ASSERT_TRUE(scene().remove_entity(plain));
                break;
            case Gone::Component:
                ASSERT_TRUE(scene().remove_component<AudioSourceComponent>(spatial));
                ASSERT_TRUE(scene().remove_component<AudioSourceComponent>(plain));
                break;
            case Gone::Scene:
                ASSERT_TRUE(engine().scene_manager().set_active_scene(*second));
                ASSERT_TRUE(engine().scene_manager().remove_scene(first));
                break;
            case Gone::SceneSwitch:
                ASSERT_TRUE(engine().scene_manager().set_active_scene(*second));
                break;
        }
        run_system();
        EXPECT_EQ(audio().in_use_3d, (Queue{0}));  // still playing out
        EXPECT_EQ(audio().spatial_sinks[0].emitter(), glm::vec3(3, 0, 0));
        EXPECT_GT(render(20).left, 0.0);

        render(100);
        run_system();
        EXPECT_EQ(audio().free_2d, (Queue{0}));
        EXPECT_EQ(audio().free_3d, (Queue{0}));
        EXPECT_TRUE(audio().in_use_2d.empty());
        EXPECT_TRUE(audio().in_use_3d.empty());
        if (c.gone == Gone::SceneSwitch) {
            for (const EntityHandle e : {spatial, plain}) {
                EXPECT_FALSE(source(e).is_playing);
                EXPECT_FALSE(source(e).sink_index);
            }
        }
    }
}

// A game that plays a 3D sound on each of 1,000 entities it removes right
// after, switching scenes as it goes, never runs out of sinks.
TEST_F(AudioSystemTest, AThousandVanishingEmittersAcrossSceneSwitchesNeverRunOutOfSinks) {
    make(3, 3);
    const SoundHandle blip = sound("blip", 5);
    std::vector<SceneHandle> scenes = {engine().scene_manager().active_scene_handle()};
    for (const char* name : {"b", "c"}) {
        Result<SceneHandle> made = engine().scene_manager().create_scene(name);
        ASSERT_TRUE(made);
        ASSERT_TRUE(register_audio_components(**engine().scene_manager().get_scene_mut(*made)));
        scenes.push_back(*made);
    }
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 0) {
            ASSERT_TRUE(engine().scene_manager().set_active_scene(scenes[(i / 100) % 3]));
        }
        Scene& active = **engine().active_scene();
        const EntityHandle e = *active.spawn(TransformComponent{.position = {1, 0, 0}});
        ASSERT_TRUE(play_sound(engine(), e, blip, SoundType::Sound3D)) << "sound " << i;
        ASSERT_TRUE(active.remove_entity(e));
        render(10);
        run_system();
    }
    EXPECT_EQ(audio().free_3d.size(), 3u);
    EXPECT_TRUE(audio().in_use_3d.empty());
}

// A sound goes to the audio library once for each form it plays in; the
// sinks share that buffer and let go of it once they are done.
TEST_F(AudioSystemTest, SinksShareOneBufferOfASoundAndLetGoOfItWhenDone) {
    make(2, 2);
    const SoundHandle stereo = sound("stereo", 50, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(play_sound(engine(), entity(), stereo, SoundType::Sound2D));
        ASSERT_TRUE(play_sound(engine(), entity(), stereo, SoundType::Sound3D));
    }
    ASSERT_EQ(audio().sound_buffers.size(), 1u);
    const AudioManagerComponent::SoundBuffers& buffers = audio().sound_buffers.begin()->second;
    ASSERT_TRUE(buffers.as_is && buffers.mono);
    EXPECT_EQ(buffers.as_is->channels(), 2u);
    EXPECT_EQ(buffers.mono->channels(), 1u);
    EXPECT_EQ(buffers.mono->bytes() * 2, buffers.as_is->bytes());
    EXPECT_EQ(buffers.as_is.use_count(), 3);  // the pools and two sinks
    EXPECT_EQ(buffers.mono.use_count(), 3);

    render(100);
    run_system();
    EXPECT_EQ(buffers.as_is.use_count(), 1);
    EXPECT_EQ(buffers.mono.use_count(), 1);
}

// A 3D sound needs a place to come from: without a TransformComponent it is
// refused, and nothing changes.
TEST_F(AudioSystemTest, A3DSoundOnAnEntityWithoutATransformIsRefused) {
    make(1, 1);
    const SoundHandle beep = sound("beep", 100);
    const EntityHandle placed = entity({5, 0, 0});
    ASSERT_TRUE(play_sound(engine(), placed, beep, SoundType::Sound3D));
    render(200);
    run_system();  // the sink is free again, its emitter left at (5, 0, 0)

    const EntityHandle nowhere = *scene().add_entity();
    const Status refused = play_sound(engine(), nowhere, beep, SoundType::Sound3D);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->display(),
              "Cannot play sound \"beep\" in 3D: the entity has no TransformComponent to place it");
    EXPECT_FALSE(scene().has_component<AudioSourceComponent>(nowhere));
    EXPECT_EQ(audio().free_3d, (Queue{0}));
    EXPECT_TRUE(play_sound(engine(), nowhere, beep, SoundType::Sound2D));  // 2D needs no place
}

using AudioSystemDeathTest = AudioSystemTest;

TEST_F(AudioSystemDeathTest, ASourceNamingASinkOutsideItsPoolStopsTheProgram) {
    make(3, 1);
    const EntityHandle e = entity();
    ASSERT_TRUE(scene().add_component(
        e, AudioSourceComponent{
               .sound_type = SoundType::Sound2D, .is_playing = true, .sink_index = 7}));
    EXPECT_DEATH((void)audio_system(engine()),
                 "Critical: Plain sound sink index 7 is outside its pool of 3 sinks");
    (*scene().get_component_mut<AudioSourceComponent>(e))->sound_type = SoundType::Sound3D;
    EXPECT_DEATH((void)audio_system(engine()),
                 "Critical: Spatial sound sink index 7 is outside its pool of 1 sinks");
}

// A scene that registers no audio component types has neither listeners nor
// sources; the system still succeeds.
TEST_F(AudioSystemTest, ASceneWithoutAudioComponentTypesIsQuiet) {
    make(1, 1);
    Result<SceneHandle> bare = engine().scene_manager().create_scene("bare");
    ASSERT_TRUE(bare);
    ASSERT_TRUE(engine().scene_manager().set_active_scene(*bare));
    EXPECT_TRUE(audio_system(engine()));
}

// --- The fallback output -----------------------------------------------------

// This machine has no sound card: the pools come up on the silent output
// with exactly one warning, and sounds still play out in real time.
TEST(AudioFallbackTest, WithoutADeviceThePoolsWorkOnTheSilentOutput) {
    forget_startup_notes();
    testing::NoColour no_colour;
    testing::LogCapture log;
    AudioManagerComponent audio = AudioManagerComponent::create(2, 3);
    ASSERT_TRUE(audio.stream);
    if (audio.stream->kind() == audio::OutputKind::Device) {
        GTEST_SKIP() << "this machine has a sound device";
    }
    EXPECT_EQ(audio.stream->kind(), audio::OutputKind::Silent);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("No audio output device, sounds play silently"), std::string::npos)
        << log.lines[0];
    EXPECT_EQ(audio.free_2d, (Queue{0, 1}));
    EXPECT_EQ(audio.free_3d, (Queue{0, 1, 2}));

    const std::vector<int16_t> samples = testing::tone(kRate / 20, 1, kRate);  // 50 ms
    ASSERT_TRUE(audio.spatial_sinks[2].append({samples, 1, kRate}));
    const auto start = std::chrono::steady_clock::now();
    while (audio.spatial_sinks[2].queued() > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(audio.spatial_sinks[2].queued(), 0u);
}

// Opened on a thread of its own, the output says nothing until the
// component is made from it, so the engine's messages keep their order; the
// pools are the same as when it opens in place.
TEST(AudioFallbackTest, AnOutputOpenedAheadReportsOnlyWhenTheComponentIsMade) {
    forget_startup_notes();
    testing::NoColour no_colour;
    testing::LogCapture log;
    AudioManagerComponent::OpeningOutput opening = AudioManagerComponent::start_opening(2, 3);
    opening.wait();
    EXPECT_TRUE(log.lines.empty());
    AudioManagerComponent audio = AudioManagerComponent::create(std::move(opening), 2, 3);
    ASSERT_TRUE(audio.stream);
    EXPECT_EQ(audio.free_2d, (Queue{0, 1}));
    EXPECT_EQ(audio.free_3d, (Queue{0, 1, 2}));
    EXPECT_EQ(audio.sinks.size(), 2u);
    EXPECT_EQ(audio.spatial_sinks.size(), 3u);
    if (audio.stream->kind() == audio::OutputKind::Device) {
        EXPECT_TRUE(log.lines.empty());
        return;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("No audio output device, sounds play silently"), std::string::npos)
        << log.lines[0];
}

// An engine made again (a hot reload) opens its output again: a missing
// device is told the first time only, and again only when its reason changes.
TEST(AudioFallbackTest, AMissingDeviceIsToldOnceOverEnginesMadeAgain) {
    forget_startup_notes();
    testing::NoColour no_colour;
    testing::LogCapture log;
    const auto without_device = [](std::string reason) {
        return AudioManagerComponent::from_opened(
            {.output = fail("no output either"), .device_error = make_text_error(std::move(reason))},
            2, 3);
    };
    for (int reload = 0; reload < 3; ++reload) {
        without_device("the device is gone");
    }
    without_device("the device is busy");
    std::vector<std::string> told;
    for (const std::string& line : log.lines) {
        if (line.find("No audio output device") != std::string::npos) {
            const size_t from = line.find("sounds play silently: ");
            told.push_back(line.substr(from, line.find('\n', from) - from));
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"sounds play silently: the device is gone",
                                              "sounds play silently: the device is busy"}));
}

}  // namespace
}  // namespace zunt
