// The engine headless: a fake game, the recording renderer, the built-in
// systems and the frame update's policies.
#include "engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/gui_component.hpp"
#include "ecs/systems/repeat_throttle.hpp"
#include "engine_test_support.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/shader.hpp"
#include "resources/sound.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

using testing::config_from;
using testing::EngineBuild;
using testing::LogCapture;
using testing::make_engine;
using testing::text_of;

// Frame durations are passed to update as nanoseconds in its second argument, so this is 16 ms;
// the first argument counts whole seconds, as the frame-time test shows with update(1,
// 500'000'000) giving 1500 ms.
constexpr uint32_t k16ms = 16'000'000;

// Collects the names of every entry registered for one phase, in the order the system manager
// stores them; a phase with no systems gives an empty vector, which the initialisation test
// compares against for Game.
std::vector<std::string> system_names(const Engine& engine, UpdatePhase phase) {
    std::vector<std::string> names;
    for (const PhaseSystems& entry : engine.system_manager().phases()) {
        if (entry.phase == phase) {
            for (const auto& [name, system] : entry.systems) {
                names.push_back(name);
            }
        }
    }
    return names;
}

// Each test of this fixture and of the fixtures derived from it holds a NoColour member for its
// lifetime; the colouring test sets its own mode through set_colour_mode.
class EngineTest : public ::testing::Test {
  protected:
    testing::NoColour no_colour_;
};

// --- Initialisation ------------------------------------------------------

TEST_F(EngineTest, InitialisationBuildsEverythingBeforeTheGameStarts) {
    // The start callback of make_engine plays the fake game's start, so every check inside it runs
    // during initialize, after the engine's parts exist and before the game object is handed back.
    std::vector<std::string> seen_at_start;
    EngineBuild build = make_engine({}, [&](Engine& engine) -> Status {
        // Everything of the engine exists when the game starts.
        EXPECT_TRUE(engine.get_global_component<TimeComponent>());
        EXPECT_TRUE(engine.get_global_component<DeferredUpdateComponent>());
        EXPECT_TRUE(engine.get_global_component<GuiComponent>());
        EXPECT_TRUE(engine.get_global_component<InputComponent>());
        EXPECT_TRUE(engine.get_global_component<AudioManagerComponent>());
        // The lookup returns a result wrapping a const pointer, so the leading star unwraps it;
        // the two texture handles must already be real placeholders, not kNullRendererTexture.
        const RenderStateComponent* state = *engine.get_global_component<RenderStateComponent>();
        EXPECT_NE(state->environment_texture, kNullRendererTexture);
        EXPECT_NE(state->brdf_lut_texture, kNullRendererTexture);
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<RendererShader>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<RendererMaterial>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<RendererTexture>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<RendererMesh>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<Shader>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<Material>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<PBRMaterial>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<Texture>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<Mesh>());
        EXPECT_TRUE(engine.resource_manager().get_resource_storage<Sound>());
        EXPECT_EQ(engine.game(), nullptr);  // taken out while its start runs
        return {};
    });
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    Engine& engine = *build.engine;

    // Six global components: time, deferred update, GUI, input, audio manager and render state,
    // the same six the start callback checked one by one.
    EXPECT_EQ(engine.global_components().size(), 6u);
    // Input runs before the game's systems, the Game phase starts empty, and the five built-in
    // PostGame systems run in this order every frame, with rendering last.
    EXPECT_EQ(system_names(engine, UpdatePhase::PreGame), std::vector<std::string>{"input_system"});
    EXPECT_TRUE(system_names(engine, UpdatePhase::Game).empty());
    EXPECT_EQ(system_names(engine, UpdatePhase::PostGame),
              (std::vector<std::string>{"time_system", "deferred_update_system", "audio_system",
                                        "gui_system", "rendering_system"}));
    // The placeholders first (in their order), then the default shaders, the
    // game's start last.
    EXPECT_EQ(*build.journal,
              (std::vector<std::string>{"create_texture zunt_engine_default_equirect",
                                        "create_texture zunt_engine_default_ibl_diffuse",
                                        "create_texture zunt_engine_default_ibl_specular",
                                        "create_texture zunt_engine_default_brdf_lut",
                                        "create_shader_struct zunt_engine_default_lit_shader",
                                        "create_shader_struct zunt_engine_default_unlit_shader",
                                        "game start"}));
    // Once start has returned, the game object is back in the engine.
    EXPECT_NE(engine.game(), nullptr);
    // Initialising with nullopt keeps the default window size of 800 by 600, and no frame has run
    // yet, so the frame time is still zero.
    EXPECT_EQ(engine.window_size(), (Extent2D{800, 600}));
    EXPECT_EQ(engine.frame_time_ms(), 0.0f);
}

TEST_F(EngineTest, InitialisationStoresTheGivenWindowSize) {
    // A build with no configuration and the default start callback; many tests below begin this
    // way.
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(Extent2D{1280, 720}));
    EXPECT_EQ(build.engine->window_size(), (Extent2D{1280, 720}));
}

// Initialising twice is refused rather than rebuilding the engine.
TEST_F(EngineTest, ASecondInitialisationIsRefusedByTheFirstGlobalComponent) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    Status again = build.engine->initialize(std::nullopt);
    ASSERT_FALSE(again);
    // The error names TimeComponent, which shows it is the first global component initialize adds;
    // the second call stops there.
    EXPECT_EQ(text_of(again.error()),
              EngineError::GlobalComponentAlreadyExists("TimeComponent").display());
}

// The audio pools and the entity limit are both read from the configuration text when initialize
// runs.
TEST_F(EngineTest, AudioPoolsAndEntityLimitComeFromTheConfiguration) {
    EngineBuild build =
        make_engine(config_from("MAX_CONCURRENT_2D_SOUNDS=3\n"
                                "MAX_CONCURRENT_3D_SOUNDS=0\n"
                                "MAX_ENTITIES=7\n"));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    const AudioManagerComponent* audio =
        *build.engine->get_global_component<AudioManagerComponent>();
    // Three 2D sounds give free slots 0, 1 and 2 in order; a limit of zero leaves the 3D pool
    // empty rather than failing.
    EXPECT_EQ(audio->free_2d, (std::deque<uint64_t>{0, 1, 2}));
    EXPECT_TRUE(audio->free_3d.empty());
    EXPECT_EQ(build.engine->scene_manager().entity_limit(), 7u);
}

// --- Starting the game -------------------------------------------------------

struct GameErrorCase {
    // Configuration text handed to config_from; the empty string means no PANIC_ON_GAME_ERRORS
    // line at all.
    const char* config;
    // True when the failing start makes initialize return an error, false when the error is only
    // logged and initialisation goes on.
    bool initialisation_fails;
};

// Runs FailingStart once for each GameErrorCase of the instantiation below.
class GameErrorPolicy : public EngineTest, public ::testing::WithParamInterface<GameErrorCase> {};

// Lines under "engine" other than the warning of a machine without a sound
// device, which every engine there logs once.
std::vector<std::string> engine_lines_besides_audio(const LogCapture& log) {
    // The filter matches the logger column with its two leading spaces, so text that merely
    // mentions the word engine elsewhere in a line is not counted.
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
        if (line.find("  engine") != std::string::npos &&
            line.find("No audio output device") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// One start that always fails with the same text, checked under each configuration of the
// game-error policy.
TEST_P(GameErrorPolicy, FailingStart) {
    LogCapture log;
    EngineBuild build = make_engine(config_from(GetParam().config),
                                    [](Engine&) -> Status { return fail("no level file"); });
    Status result = build.engine->initialize(std::nullopt);
    if (GetParam().initialisation_fails) {
        // Under the fatal policy the start's error comes back from initialize itself instead of
        // being logged, and no game object is kept.
        ASSERT_FALSE(result);
        EXPECT_EQ(text_of(result.error()), "Game error: no level file");
        EXPECT_EQ(build.engine->game(), nullptr);
        EXPECT_TRUE(engine_lines_besides_audio(log).empty());
        // The game object was released right away, before the renderer.
        EXPECT_EQ(build.journal->back(), "game destroyed");
    } else {
        // Under the non-fatal policy initialisation succeeds, the game stays, and the error
        // appears as exactly one engine log line.
        ASSERT_TRUE(result);
        EXPECT_NE(build.engine->game(), nullptr);
        const std::vector<std::string> lines = engine_lines_besides_audio(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Game error: no level file"), std::string::npos);
    }
}

// Empty configuration and an unrecognised word such as maybe both count as fatal; only the three
// spellings false, No and 0 listed here switch the policy off.
INSTANTIATE_TEST_SUITE_P(PanicOnGameErrors, GameErrorPolicy,
                         ::testing::Values(GameErrorCase{"", true},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=true", true},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=1", true},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=maybe", true},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=false", false},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=No", false},
                                           GameErrorCase{"PANIC_ON_GAME_ERRORS=0", false}));

TEST_F(EngineTest, GameErrorTextColoursTheWordGame) {
    // Colours are switched on for this test only, overriding the fixture's NoColour member.
    set_colour_mode(ColourMode::TrueColour);
    EngineBuild build = make_engine({}, [](Engine&) -> Status { return fail("boom"); });
    Status result = build.engine->initialize(std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(text_of(result.error()), ZuntStyle::module_object_style("Game") + " error: boom");
    // Without this check the previous comparison would also pass if styling left the word
    // unchanged.
    EXPECT_NE(ZuntStyle::module_object_style("Game"), "Game");
}

// A started engine is replaced by a new one built with a null game, so start_game has nothing to
// start.
TEST_F(EngineTest, StartGameWithoutAGameFails) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    // The replacement shares the same journal through its own recording renderer; the old engine
    // is destroyed by this assignment.
    build.engine = std::make_unique<Engine>(
        nullptr, "/tmp", std::make_unique<testing::RecordingRenderer>(build.journal),
        EngineConfig{});
    // start_game is called directly, without initialize, on the game-less engine.
    Status result = build.engine->start_game();
    ASSERT_FALSE(result);
    EXPECT_EQ(text_of(result.error()), EngineError::Other("Cannot get game").display());
}

// --- The frame update --------------------------------------------------------

// Systems of the tests below report through these counters.
int g_game_system_runs = 0;
// File-scope counters persist across tests, so FrameUpdateTest resets both in SetUp.
int g_later_system_runs = 0;

// Counts into g_game_system_runs whatever phase it is registered in, so the PreGame and PostGame
// tests also read that counter.
Status failing_system(Engine&) {
    ++g_game_system_runs;
    return fail("out of bananas");
}
// Always succeeds; its runs are counted separately from failing_system's.
Status counting_system(Engine&) {
    ++g_later_system_runs;
    return {};
}

class FrameUpdateTest : public EngineTest {
  protected:
    // Resets the shared counters before each test so earlier tests leave no runs behind.
    void SetUp() override {
        g_game_system_runs = 0;
        g_later_system_runs = 0;
    }
    // Uses EXPECT rather than ASSERT because ASSERT macros only work in functions returning void,
    // and this one returns the build.
    EngineBuild started(std::string_view config = "") {
        EngineBuild build = make_engine(config_from(config));
        EXPECT_TRUE(build.engine->initialize(std::nullopt));
        return build;
    }
};

// A Game system fails every frame under the non-fatal policy; the system registered after it must
// still run, and the error must be throttled.
TEST_F(FrameUpdateTest, ARepeatingGameSystemFailureIsLoggedOnceInABurstWhenNotFatal) {
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=false");
    ASSERT_TRUE(build.engine->add_system("bananas", &failing_system, UpdatePhase::Game));
    ASSERT_TRUE(build.engine->add_system("after", &counting_system, UpdatePhase::Game));
    LogCapture log;
    for (int frame = 0; frame < 50; ++frame) {
        build.engine->update(0, k16ms);
    }
    // Fifty frames, fifty runs each: a failure in a system does not skip the systems after it in
    // the same phase.
    EXPECT_EQ(g_game_system_runs, 50);
    EXPECT_EQ(g_later_system_runs, 50);
    // The scene-less rendering system fails too (NoActiveScene, PostGame).
    std::vector<std::string> bananas;
    for (const std::string& line : log.lines) {
        if (line.find("out of bananas") != std::string::npos) {
            bananas.push_back(line);
        }
    }
    // 50 frames in well under a second: the first line only.
    ASSERT_EQ(bananas.size(), 1u);
    // Game errors are logged under the default logger, padded to its column, not under engine.
    EXPECT_NE(bananas[0].find("  default     "), std::string::npos) << bananas[0];
    EXPECT_NE(bananas[0].find(
                  "Game error: " + EngineError::SystemUpdateFailed("bananas", "Game").display() +
                  ": out of bananas  ("),
              std::string::npos)
        << bananas[0];
    // One record, one line.
    EXPECT_EQ(std::count(bananas[0].begin(), bananas[0].end(), '\n'), 1) << bananas[0];
}

// No active scene (a start that failed without stopping the program): the
// game's systems and the rendering system fail every frame. Each failure is
// logged once in a burst, and every frame still presents a cleared window,
// which is what paces the loop to the display.
TEST_F(FrameUpdateTest, WithoutAnActiveSceneEveryFrameIsPresentedAndLoggedOnce) {
    // Registers a Game system that fails whenever there is no active scene, passing the scene
    // lookup's error through unchanged.
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=false");
    ASSERT_TRUE(build.engine->add_system(
        "needs_scene",
        [](Engine& engine) -> Status {
            Result<Scene*> scene = engine.active_scene();
            if (!scene) {
                return std::unexpected(std::move(scene.error()));
            }
            return {};
        },
        UpdatePhase::Game));
    LogCapture log;
    // The first frame is left out of the count by taking cleared_before after it.
    build.engine->update(0, k16ms);  // builds the render graph, draws nothing
    // Frames cleared by the recording renderer so far, the baseline for the next 200 frames.
    const int cleared_before = build.renderer->cleared_frames;
    for (int frame = 0; frame < 200; ++frame) {
        build.engine->update(0, k16ms);
    }
    // Each of the 200 frames presents a cleared window even though the rendering system fails, and
    // no frame renders a scene.
    EXPECT_EQ(build.renderer->cleared_frames - cleared_before, 200);
    EXPECT_EQ(build.renderer->render_calls, 0);
    size_t no_scene = 0;
    for (const std::string& line : log.lines) {
        no_scene += line.find(EngineError::NoActiveScene().display()) != std::string::npos ? 1 : 0;
    }
    // One line for the game's system, one for the rendering system.
    EXPECT_EQ(no_scene, 2u) << ::testing::PrintToString(log.lines);
}

// Both the missing policy line and yes are fatal; each configuration runs in its own child process
// through EXPECT_EXIT.
TEST_F(FrameUpdateTest, FailingGameSystemStopsTheProgramWhenFatal) {
    for (const char* config : {"", "PANIC_ON_GAME_ERRORS=yes"}) {
        // The message is matched as a regular expression against the child's error output, and the
        // child must exit with code 1.
        EXPECT_EXIT(
            {
                EngineBuild build = started(config);
                (void)build.engine->add_system("bananas", &failing_system, UpdatePhase::Game);
                build.engine->update(0, k16ms);
            },
            ::testing::ExitedWithCode(1),
            "Failed to update System bananas in UpdatePhase \"Game\": out of bananas")
            << config;
    }
}

// Game code that throws: the exception becomes the game error of the system
// (or start) that threw it, with the exception's type and text.
Status throwing_system(Engine&) {
    // The counter rises before the throw, so a count shows the system was entered even though it
    // never returns.
    ++g_game_system_runs;
    const std::vector<int> lives{1, 2, 3};
    // at(5) on a three-element vector throws std::out_of_range before the comparison completes, so
    // neither branch of the conditional is reached.
    return lives.at(5) > 0 ? Status{} : fail("no lives");
}

Status throwing_other_system(Engine&) {
    // Throws a value that is not a std::exception, to check the engine's catch-all wording.
    throw 42;
}

// A throwing Game system and a throwing PostGame system under the non-fatal policy; both are
// logged and neither stops later systems.
TEST_F(FrameUpdateTest, AnExceptionFromASystemIsAGameError) {
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=false");
    ASSERT_TRUE(build.engine->add_system("thrower", &throwing_system, UpdatePhase::Game));
    ASSERT_TRUE(build.engine->add_system("late", &throwing_other_system, UpdatePhase::PostGame));
    // Registered after late in PostGame, so its runs show that the PostGame phase continues past a
    // thrown exception.
    ASSERT_TRUE(build.engine->add_system("after", &counting_system, UpdatePhase::PostGame));
    LogCapture log;
    build.engine->update(0, k16ms);
    build.engine->update(0, k16ms);
    // Two frames, two runs: the thrower is called again in the second frame rather than being
    // disabled after the first exception.
    EXPECT_EQ(g_game_system_runs, 2);
    EXPECT_EQ(g_later_system_runs, 2);  // the systems after it still ran
    const std::string all = ::testing::PrintToString(log.lines);
    EXPECT_NE(all.find(EngineError::SystemUpdateFailed("thrower", "Game").display() +
                       ": the system threw std::out_of_range: vector::_M_range_check"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(EngineError::SystemUpdateFailed("late", "PostGame").display() +
                       ": the system threw int (not a std::exception)"),
              std::string::npos)
        << all;
}

// With the policy fatal, an exception in a Game system stops the child process the same way a
// returned failure does.
TEST_F(FrameUpdateTest, AnExceptionFromAGameSystemStopsTheProgramWhenFatal) {
    EXPECT_EXIT(
        {
            EngineBuild build = started("PANIC_ON_GAME_ERRORS=true");
            (void)build.engine->add_system("thrower", &throwing_system, UpdatePhase::Game);
            build.engine->update(0, k16ms);
        },
        ::testing::ExitedWithCode(1),
        "Failed to update System thrower in UpdatePhase \"Game\": the system threw "
        "std::out_of_range");
}

// A start that throws becomes a game error returned from initialize under the fatal policy, not a
// process exit.
TEST_F(EngineTest, AnExceptionFromStartIsAGameError) {
    const auto start = [](Engine&) -> Status { throw std::runtime_error("no level file"); };
    {
        // The inner block destroys this first engine before the second one is built.
        EngineBuild build = make_engine(config_from("PANIC_ON_GAME_ERRORS=true"), start);
        Status started = build.engine->initialize(std::nullopt);
        ASSERT_FALSE(started);
        EXPECT_EQ(text_of(started.error()),
                  "Game error: start threw std::runtime_error: no level file");
    }
    // Under the non-fatal policy the same exception is only logged, and initialize still succeeds.
    EngineBuild build = make_engine(config_from("PANIC_ON_GAME_ERRORS=false"), start);
    LogCapture log;
    EXPECT_TRUE(build.engine->initialize(std::nullopt));
    const std::string all = ::testing::PrintToString(log.lines);
    EXPECT_NE(all.find("Game error: start threw std::runtime_error: no level file"),
              std::string::npos)
        << all;
}

// The first callback throws; the second must still run, and the exception is logged with its type
// and text.
TEST_F(EngineTest, AnExceptionFromAShutdownCallbackIsLoggedAndTheRestRun) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    int ran = 0;
    build.engine->add_shutdown_callback([](Engine&) { throw std::logic_error("bye"); });
    build.engine->add_shutdown_callback([&ran](Engine&) { ++ran; });
    LogCapture log;
    build.engine->shutdown();
    EXPECT_EQ(ran, 1);
    EXPECT_NE(::testing::PrintToString(log.lines)
                  .find("a shutdown callback threw std::logic_error: bye"),
              std::string::npos);
}

// Even with the policy fatal, failures in PreGame and PostGame are logged and the frame goes on.
TEST_F(FrameUpdateTest, PreGameAndPostGameFailuresAreNeverFatal) {
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=true");
    ASSERT_TRUE(build.engine->add_system("early", &failing_system, UpdatePhase::PreGame));
    ASSERT_TRUE(build.engine->add_system("late", &failing_system, UpdatePhase::PostGame));
    ASSERT_TRUE(build.engine->add_system("last", &counting_system, UpdatePhase::PostGame));
    LogCapture log;
    build.engine->update(0, k16ms);
    // Two failing runs, early and late, and one counted run, last, which follows late in PostGame.
    EXPECT_EQ(g_game_system_runs, 2);
    EXPECT_EQ(g_later_system_runs, 1);
    // At least two default-logger lines, one per failed system; more lines, such as the scene-less
    // rendering system's, are allowed.
    EXPECT_GE(log.count("default"), 2u);
}

// The throttling seen for Game errors holds for a PostGame system too.
TEST_F(FrameUpdateTest, APostGameFailureEveryFrameIsLoggedOnceInABurst) {
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=false");
    ASSERT_TRUE(build.engine->add_system("late", &failing_system, UpdatePhase::PostGame));
    LogCapture log;
    for (int frame = 0; frame < 50; ++frame) {
        build.engine->update(0, k16ms);
    }
    size_t late = 0;
    for (const std::string& line : log.lines) {
        late += line.find("System late") != std::string::npos ? 1 : 0;
    }
    // 50 frames in well under a second: the first line only.
    EXPECT_EQ(late, 1u);
}

// Drives RepeatThrottle with explicit time points, so the one-second window depends only on the
// times listed here.
TEST(RepeatThrottle, FirstLineThenOnceASecondWithTheCount) {
    using namespace std::chrono_literals;
    // A default-constructed time point is the clock's epoch; each step's offset is added to it.
    const RepeatThrottle::Clock::time_point t0{};
    struct Step {
        std::chrono::milliseconds at;
        const char* text;
        std::optional<std::string> logged;
    };
    // Trace: 0 ms logs; 16 and 500 ms are held; at 1000 ms the window has passed, so the held
    // repeats plus this one (16, 500, 1000 gives 3) are reported over 1.0 s. A different text logs
    // at once and restarts counting, so the 1116 ms line logs plainly; 1200 and 2500 give 2
    // repeats over 2500 - 1116 = 1384 ms, shown as 1.4 s.
    const Step steps[] = {
        {0ms, "no camera", "no camera"},
        {16ms, "no camera", std::nullopt},
        {500ms, "no camera", std::nullopt},
        {1000ms, "no camera", "no camera (repeated 3 times in 1.0 s)"},
        {1016ms, "no camera", std::nullopt},
        {1100ms, "other", "other"},  // a different text at once
        {1116ms, "no camera", "no camera"},
        {1200ms, "no camera", std::nullopt},
        {2500ms, "no camera", "no camera (repeated 2 times in 1.4 s)"},
        // A text's own trailing line feed stays last.
        {2600ms, "Game error: no scene\n", "Game error: no scene\n"},
        {3600ms, "Game error: no scene\n", "Game error: no scene (repeated 1 times in 1.0 s)\n"},
    };
    // One throttle carries its state through all the steps, so each step's result depends on those
    // before it.
    RepeatThrottle throttle;
    for (const Step& step : steps) {
        // next returns the line to log, or nullopt when the text is held back.
        EXPECT_EQ(throttle.next(step.text, t0 + step.at), step.logged) << step.at.count() << " ms";
    }
}

// A line whose figures change from frame to frame (how many records are
// past a capacity, say) is one kind: counted, and the newest text logged.
TEST(RepeatThrottle, ALineOfOneKindIsCountedWhateverItsFigures) {
    using namespace std::chrono_literals;
    // Same epoch-based time points as the test above.
    const RepeatThrottle::Clock::time_point t0{};
    RepeatThrottle throttle;
    // Texts that differ only in their figures count as one kind: 6, 7 and 8 make 3 repeats by 1000
    // ms, and the newest text, needed=8, is the one logged.
    EXPECT_EQ(throttle.next_of_kind("needed=5", t0), "needed=5");
    EXPECT_EQ(throttle.next_of_kind("needed=6", t0 + 16ms), std::nullopt);
    EXPECT_EQ(throttle.next_of_kind("needed=7", t0 + 32ms), std::nullopt);
    EXPECT_EQ(throttle.next_of_kind("needed=8", t0 + 1000ms),
              "needed=8 (repeated 3 times in 1.0 s)");
}

// Adds "same_phase" to Game and "later_phase" to PostGame while Game runs.
Status adding_system(Engine& engine) {
    (void)engine.add_system("same_phase", &counting_system, UpdatePhase::Game);
    (void)engine.add_system("later_phase", &failing_system, UpdatePhase::PostGame);
    // Many more in the running phase, so its vector reallocates under the
    // loop that walks it.
    for (int i = 0; i < 64; ++i) {
        (void)engine.add_system("filler_" + std::to_string(i), &counting_system, UpdatePhase::Game);
    }
    // Every add_system result is discarded, so a repeat call of this system in later frames cannot
    // fail the frame.
    return {};
}

// Checks which systems added during a frame run in that frame, and that the running phase survives
// its vector growing.
TEST_F(FrameUpdateTest, SystemsAddedDuringAFrame) {
    EngineBuild build = started("PANIC_ON_GAME_ERRORS=false");
    ASSERT_TRUE(build.engine->add_system("adder", &adding_system, UpdatePhase::Game));
    // Frame one: adder runs, adds to Game and PostGame, then PostGame runs later_phase.
    build.engine->update(0, k16ms);
    // The later phase's new system ran this frame; the same phase's did not.
    EXPECT_EQ(g_game_system_runs, 1);
    EXPECT_EQ(g_later_system_runs, 0);
    build.engine->update(0, k16ms);
    // Next frame: same_phase and the 64 fillers, then later_phase.
    EXPECT_EQ(g_later_system_runs, 65);
    EXPECT_EQ(g_game_system_runs, 2);
}

// Removes every Game system after itself.
Status pruner(Engine& engine) {
    // phase_systems_mut yields a pointer to the phase's vector of entries; the star unwraps its
    // result.
    auto systems = *engine.system_manager().phase_systems_mut(UpdatePhase::Game);
    // Keeps only the first entry, which is the pruner only because it is registered first in a
    // Game phase that starts empty.
    systems->resize(1);
    return {};
}

// Systems registered after the pruner are removed while the phase is running and must not be
// called.
TEST_F(FrameUpdateTest, SystemsRemovedDuringAFrameAreNotRun) {
    EngineBuild build = started();
    ASSERT_TRUE(build.engine->add_system("pruner", &pruner, UpdatePhase::Game));
    ASSERT_TRUE(build.engine->add_system("gone", &counting_system, UpdatePhase::Game));
    ASSERT_TRUE(build.engine->add_system("gone too", &counting_system, UpdatePhase::Game));
    build.engine->update(0, k16ms);
    // Neither removed system ran, and only the pruner remains in the Game phase.
    EXPECT_EQ(g_later_system_runs, 0);
    EXPECT_EQ(system_names(*build.engine, UpdatePhase::Game), std::vector<std::string>{"pruner"});
}

// A disabled system still has its timer, but the engine neither calls it nor opens a timing
// context for it.
TEST_F(FrameUpdateTest, DisabledSystemGetsNoCallAndNoTimer) {
    EngineBuild build = started();
    ASSERT_TRUE(build.engine->add_system("counter", &counting_system, UpdatePhase::Game));
    // Disabling is addressed by name and phase, the same key as registration.
    ASSERT_TRUE(build.engine->set_system_enabled("counter", UpdatePhase::Game, false));
    build.engine->update(0, k16ms);
    EXPECT_EQ(g_later_system_runs, 0);
    const System* system = *build.engine->system_manager().get_system("counter", UpdatePhase::Game);
    ASSERT_TRUE(system->timer);
    EXPECT_TRUE(system->timer->records().empty());
    EXPECT_EQ(system->timer->open_contexts(), 0u);

    // Once re-enabled it runs the next frame, leaves one record named after the system, and closes
    // its context.
    ASSERT_TRUE(build.engine->set_system_enabled("counter", UpdatePhase::Game, true));
    build.engine->update(0, k16ms);
    EXPECT_EQ(g_later_system_runs, 1);
    ASSERT_EQ(system->timer->records().size(), 1u);
    EXPECT_EQ(system->timer->records()[0].name, "counter system update");
    EXPECT_EQ(system->timer->open_contexts(), 0u);
}

// The timer keeps only the latest frame's record; after three frames it holds one, not three.
TEST_F(FrameUpdateTest, EachTimerHoldsOnlyTheMostRecentRun) {
    EngineBuild build = started();
    for (int frame = 0; frame < 3; ++frame) {
        build.engine->update(0, k16ms);
    }
    const System* time =
        *build.engine->system_manager().get_system("time_system", UpdatePhase::PostGame);
    ASSERT_EQ(time->timer->records().size(), 1u);
    EXPECT_EQ(time->timer->records()[0].name, "time_system system update");
}

// Starts at -1 so a probe that never ran cannot pass for the expected zero.
float g_seen_frame_time = -1.0f;
Status frame_time_probe(Engine& engine) {
    g_seen_frame_time = engine.frame_time_ms();
    return {};
}

// Trace: frame one, (0, 16 ms), the probe sees 0 and delta is 0; afterwards frame_time_ms is 16.
// Frame two, (1 s, 500 ms), the probe sees 16 and delta is 0.016 s; afterwards frame_time_ms is
// 1500.
TEST_F(FrameUpdateTest, FrameTimeIsThePreviousFramesDuration) {
    EngineBuild build = started();
    ASSERT_TRUE(build.engine->add_system("probe", &frame_time_probe, UpdatePhase::Game));
    build.engine->update(0, k16ms);
    EXPECT_EQ(g_seen_frame_time, 0.0f);
    EXPECT_EQ((*build.engine->time())->delta, 0.0f);
    EXPECT_EQ(build.engine->frame_time_ms(), 16.0f);
    build.engine->update(1, 500'000'000);
    EXPECT_EQ(g_seen_frame_time, 16.0f);
    EXPECT_FLOAT_EQ((*build.engine->time())->delta, 0.016f);
    EXPECT_EQ(build.engine->frame_time_ms(), 1500.0f);
}

// Each frame's delta is the previous frame's duration: frames of 10, 20, 30 and 0 ms give deltas
// 0, 10, 20 and 30 ms, summing to 0.06 s, with the last delta 0.03 s.
TEST_F(FrameUpdateTest, TimeAddsEachFramesPredecessor) {
    EngineBuild build = started();
    for (uint32_t ms : {10u, 20u, 30u, 0u}) {
        build.engine->update(0, ms * 1'000'000);
    }
    const TimeComponent* time = *build.engine->time();
    EXPECT_NEAR(time->time, 0.06f, 1e-6f);
    EXPECT_NEAR(time->delta, 0.03f, 1e-6f);
}

// --- Fatal stops of the frame update ---------------------------------------

Status timer_thief(Engine& engine) {
    (*engine.system_manager().get_system("thief", UpdatePhase::Game))->timer.reset();
    // The engine finds the timer gone when it ends the system's timing, which stops the program.
    return {};
}
Status self_remover(Engine& engine) {
    (*engine.system_manager().phase_systems_mut(UpdatePhase::Game))->clear();
    return {};
}
Status context_closer(Engine& engine) {
    // Looks itself up by the registered name closer; the name in the case table must match.
    System* self = *engine.system_manager().get_system("closer", UpdatePhase::Game);
    (void)self->timer->end_context();
    return {};
}

// Each case breaks the engine's bookkeeping for the running system in a different way, and each
// must stop the child with code 1 and the listed message.
TEST_F(FrameUpdateTest, BrokenSystemEntriesStopTheProgram) {
    struct Case {
        const char* name;
        SystemFunction function;
        const char* message;
    };
    const Case cases[] = {
        {"thief", &timer_thief, "System timer was used in the system \"thief\" but it wasn't"},
        {"remover", &self_remover, "System \"remover\" is not registered for UpdatePhase"},
        {"closer", &context_closer, "Failed to end timer context for closer: No context to end"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                EngineBuild build = started();
                (void)build.engine->add_system(c.name, c.function, UpdatePhase::Game);
                build.engine->update(0, k16ms);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// --- Shutdown, resize, global components ----------------------------------

TEST_F(EngineTest, ShutdownRunsEachCallbackOnceInOrder) {
    // Callbacks run in the order added, and a second shutdown calls none of them again.
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    std::vector<int> calls;
    for (int i = 1; i <= 3; ++i) {
        build.engine->add_shutdown_callback([&calls, i](Engine&) { calls.push_back(i); });
    }
    build.engine->shutdown();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    // The second shutdown adds no calls, so callbacks are not kept for another run.
    build.engine->shutdown();
    EXPECT_EQ(calls.size(), 3u);
}

// A zero size is neither rejected nor skipped: it is stored and forwarded to the renderer, which
// journals it.
TEST_F(EngineTest, ResizeStoresAndForwardsEvenAZeroSize) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    build.engine->resize(0, 0);
    EXPECT_EQ(build.engine->window_size(), (Extent2D{0, 0}));
    EXPECT_EQ(build.journal->back(), "resize 0x0");
}

// Needs no initialize; a request is handed out once and then cleared.
TEST_F(EngineTest, WindowSizeRequestIsTakenOnce) {
    EngineBuild build = make_engine();
    build.engine->request_window_size(1024, 768);
    EXPECT_EQ(build.engine->take_window_size_request(), (Extent2D{1024, 768}));
    EXPECT_EQ(build.engine->take_window_size_request(), std::nullopt);
}

// An empty type never registered as a global component, used only as a lookup key.
struct NeverRegistered {};

// Looking up a missing global component returns an error instead of stopping the program.
TEST_F(EngineTest, GlobalComponentLookupFailsWithoutStopping) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    auto absent = build.engine->get_global_component_mut<NeverRegistered>();
    ASSERT_FALSE(absent);
    EXPECT_EQ(text_of(absent.error()),
              EngineError::GlobalComponentNotFound("NeverRegistered").display());

    // A storage whose component was taken out answers like an absent one
    // (the mutable lookup used to stop the program here).
    auto& storage = build.engine->global_components().at(std::string(type_key<TimeComponent>()));
    // The cast matches the storage to TimeComponent, the type whose key was looked up.
    static_cast<GlobalComponentStorage<TimeComponent>&>(*storage).component.reset();
    auto taken = build.engine->get_global_component_mut<TimeComponent>();
    ASSERT_FALSE(taken);
    EXPECT_EQ(text_of(taken.error()),
              EngineError::GlobalComponentNotFound("TimeComponent").display());
    // The const lookup also fails for the emptied storage.
    EXPECT_FALSE(build.engine->get_global_component<TimeComponent>());
    // time_system reports it as a failed PostGame system; nothing stops.
    LogCapture log;
    // time_system then fails as a PostGame system, which is only logged.
    build.engine->update(0, k16ms);
    bool reported = false;
    for (const std::string& line : log.lines) {
        reported |= line.find("Failed to update System time_system") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

// --- Deferred updates --------------------------------------------------------

TEST_F(EngineTest, EveryDeferredRequestRunsAndEachFailureIsReported) {
    // Under the non-fatal policy, twelve deferred requests: one failing, one throwing, ten
    // succeeding.
    EngineBuild build = make_engine(config_from("PANIC_ON_GAME_ERRORS=false"));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    std::vector<std::string> ran;
    ASSERT_TRUE(build.engine->queue_deferred_update([&ran](Engine&) -> Status {
        ran.push_back("failing");
        return fail("first failed");
    }));
    ASSERT_TRUE(build.engine->queue_deferred_update([&ran](Engine&) -> Status {
        ran.push_back("throwing");
        throw std::runtime_error("second threw");
    }));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(build.engine->queue_deferred_update([&ran](Engine&) -> Status {
            ran.push_back("counter");
            return {};
        }));
    }
    LogCapture log;
    build.engine->update(0, k16ms);
    // All twelve ran in one frame although the first two failed.
    EXPECT_EQ(ran.size(), 12u);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "counter"), 10);
    const std::string all = ::testing::PrintToString(log.lines);
    // Both failures are reported together in one line, with the count, joined by a semicolon.
    EXPECT_NE(all.find("2 deferred updates failed: first failed; a deferred update threw "
                       "std::runtime_error: second threw"),
              std::string::npos)
        << all;
    // A second frame runs nothing, so the queue was emptied in the first.
    build.engine->update(0, k16ms);
    EXPECT_EQ(ran.size(), 12u);  // the queue was left empty
}

// A request that queues another request during the deferred update.
TEST_F(EngineTest, ARequestQueuedByARequestRunsNextFrame) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    int inner_runs = 0;
    ASSERT_TRUE(build.engine->queue_deferred_update([&inner_runs](Engine& engine) -> Status {
        // The inner request is queued while the queue is being processed.
        return engine.queue_deferred_update([&inner_runs](Engine&) -> Status {
            ++inner_runs;
            return {};
        });
    }));
    build.engine->update(0, k16ms);
    // Frame one runs only the outer request; the inner one waits a frame.
    EXPECT_EQ(inner_runs, 0);
    build.engine->update(0, k16ms);
    EXPECT_EQ(inner_runs, 1);
}

// Removing the deferred-update component makes its system stop the program with a critical
// message, unlike the missing TimeComponent above.
TEST_F(EngineTest, DeferredUpdateSystemStopsWithoutItsComponent) {
    EXPECT_EXIT(
        {
            EngineBuild build = make_engine();
            (void)build.engine->initialize(std::nullopt);
            build.engine->global_components().erase(
                std::string(type_key<DeferredUpdateComponent>()));
            build.engine->update(0, k16ms);
        },
        ::testing::ExitedWithCode(1), "Critical: No DeferredUpdateComponent");
}

// --- The GUI bridge ------------------------------------------------------------

TEST_F(EngineTest, GuiSystemReplacesAnUntakenCallback) {
    // The GUI system swaps the client's callback for the component's custom one when the client's
    // callback has not been taken yet.
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    GuiComponent* gui = *build.engine->get_global_component_mut<GuiComponent>();
    int custom_calls = 0;
    // A shared pointer to a const callback; the GUI system hands the client a callback that calls
    // it.
    gui->custom_ui = std::make_shared<const GuiUiCallback>([&](ImGuiContext*) { ++custom_calls; });
    // The callback set here must be replaced before anything runs it.
    gui->client->set_ui([](ImGuiContext*) { FAIL() << "a replaced callback ran"; });
    build.engine->update(0, k16ms);
    std::optional<GuiUiCallback> ui = gui->client->take_ui();
    ASSERT_TRUE(ui);
    (*ui)(nullptr);
    EXPECT_EQ(custom_calls, 1);
    // take_ui hands the callback out once; the next call finds none.
    EXPECT_FALSE(gui->client->take_ui());
}

// --- Release order -------------------------------------------------------------

struct Journaled {
    // Tested for truth in the destructor; the expected journal has one line per object, which
    // relies on a moved-from Journaled logging nothing.
    testing::Journal journal;
    std::string what;
    Journaled(testing::Journal j, std::string w) : journal(std::move(j)), what(std::move(w)) {}
    // Moves the journal and label out of the other object, so only the last owner writes the
    // destroyed line.
    Journaled(Journaled&& other) noexcept
        : journal(std::move(other.journal)), what(std::move(other.what)) {}
    ~Journaled() {
        if (journal) {
            journal->push_back(what + " destroyed");
        }
    }
};
struct JournaledResource {
    using Handle = MeshHandle;
    std::string name;
    Journaled tracker;
};

// Each kind of owned object writes one line when destroyed, and the engine's reset must destroy
// them in the listed order.
TEST_F(EngineTest, ReleaseOrderIsDeclarationOrder) {
    EngineBuild build = make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    Engine& engine = *build.engine;
    // A scene is created here so a scene component exists for the release check.
    SceneHandle scene = *engine.scene_manager().create_scene("main");
    Scene& s = **engine.scene_manager().get_scene_mut(scene);
    ASSERT_TRUE(s.register_component<Journaled>());
    ASSERT_TRUE(s.spawn(Journaled(build.journal, "scene component")));
    ASSERT_TRUE(engine.resource_manager().register_resource_type<JournaledResource>(1));
    ASSERT_TRUE(engine.resource_manager().add_resource(
        JournaledResource{"r", Journaled(build.journal, "resource")}));
    // The engine's global components must accept a user type as well as the built-in ones.
    ASSERT_TRUE(engine.add_global_component(Journaled(build.journal, "global component")));
    // The callback captures a Journaled by move, so destroying the callback list writes the
    // callback line.
    engine.add_shutdown_callback([keep = Journaled(build.journal, "callback")](Engine&) {});
    // Clears the setup lines so only lines written during destruction remain.
    build.journal->clear();
    build.engine.reset();
    // Destruction order: game, renderer, scene components, resources, global components, shutdown
    // callbacks.
    EXPECT_EQ(*build.journal,
              (std::vector<std::string>{"game destroyed", "renderer destroyed",
                                        "scene component destroyed", "resource destroyed",
                                        "global component destroyed", "callback destroyed"}));
}

}  // namespace
}  // namespace zunt
