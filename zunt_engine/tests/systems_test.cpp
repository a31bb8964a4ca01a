// The system manager and the rendering system's camera choice and error
// policy, driven through the engine with the recording renderer.
#include "ecs/systems/system_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "ecs/systems/rendering_system.hpp"
#include "engine_test_support.hpp"

namespace zunt {
namespace {

using testing::text_of;

// Exercises the system manager and the rendering system through an engine from make_engine, whose
// recording renderer keeps counters (render_calls, cleared_frames, last_camera) and a queue of
// render_results that the tests read and fill. The manager tests show that system names are keyed
// per update phase, and that a phase the manager lacks makes every lookup fail with
// SystemUpdatePhaseNotFound. The rendering tests share a fixture that initializes the engine,
// makes "main" the active scene, and registers the camera and transform types in it. Each test
// then calls rendering_system once per frame, and the first call only builds the render graph. The
// free function here is a system that does nothing and succeeds, registered wherever a function is
// needed.
Status nothing(Engine&) {
    return {};
}

// One name may live in several phases; only a second add in the same phase fails, and the error
// names that phase.
TEST(SystemManagerTest, NamesArePerPhase) {
    testing::NoColour no_colour;
    SystemManager manager = SystemManager::with_phases(
        {UpdatePhase::PreGame, UpdatePhase::Game, UpdatePhase::PostGame});
    ASSERT_TRUE(manager.add_system("a", &nothing, UpdatePhase::PreGame));
    ASSERT_TRUE(manager.add_system("a", &nothing, UpdatePhase::PostGame));
    Status twice = manager.add_system("a", &nothing, UpdatePhase::PreGame);
    ASSERT_FALSE(twice);
    EXPECT_EQ(text_of(twice.error()), EngineError::SystemAlreadyExists("a", "PreGame").display());

    // A newly added system comes back enabled, in the phase asked for, and already holding a
    // timer.
    Result<System*> found = manager.get_system("a", UpdatePhase::PostGame);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->phase, UpdatePhase::PostGame);
    EXPECT_TRUE((*found)->enabled);
    EXPECT_TRUE((*found)->timer);
    // The Game phase exists but holds no "a", so the error is SystemNotFound rather than a phase
    // error.
    EXPECT_EQ(text_of(manager.get_system("a", UpdatePhase::Game).error()),
              EngineError::SystemNotFound("a", "Game").display());
    EXPECT_EQ(text_of(manager.update_system_timer("b", UpdatePhase::Game, Timer()).error()),
              EngineError::SystemNotFound("b", "Game").display());

    // The timer handed over has one closed context, so after the move the PreGame system's timer
    // shows exactly one record.
    Timer handed;
    handed.begin_context("x");
    ASSERT_TRUE(handed.end_context());
    ASSERT_TRUE(manager.update_system_timer("a", UpdatePhase::PreGame, std::move(handed)));
    EXPECT_EQ((*manager.get_system("a", UpdatePhase::PreGame))->timer->records().size(), 1u);
}

// A default-constructed manager has no phases, so add, get and phase_systems_mut all fail the same
// way for Game.
TEST(SystemManagerTest, MissingPhase) {
    testing::NoColour no_colour;
    SystemManager manager;
    const std::string missing = EngineError::SystemUpdatePhaseNotFound("Game").display();
    EXPECT_EQ(text_of(manager.add_system("a", &nothing, UpdatePhase::Game).error()), missing);
    EXPECT_EQ(text_of(manager.get_system("a", UpdatePhase::Game).error()), missing);
    EXPECT_EQ(text_of(manager.phase_systems_mut(UpdatePhase::Game).error()), missing);
    EXPECT_EQ(update_phase_name(UpdatePhase::PostGame), "PostGame");
}

// --- rendering_system ---------------------------------------------------------

class RenderingSystemTest : public ::testing::Test {
  protected:
    // The types must be registered before cameras are spawned; CameraTypeNotRegistered switches to
    // a scene that lacks them.
    void SetUp() override {
        ASSERT_TRUE(build_.engine->initialize(std::nullopt));
        SceneHandle handle = *engine().scene_manager().create_scene("main");
        ASSERT_TRUE(engine().scene_manager().set_active_scene(handle));
        scene_ = *engine().scene_manager().get_scene_mut(handle);
        ASSERT_TRUE(scene_->register_component<CameraComponent>());
        ASSERT_TRUE(scene_->register_component<TransformComponent>());
    }
    Engine& engine() { return *build_.engine; }
    // Dereferences twice without checking, so call it only for entities known to carry a camera.
    const CameraComponent& camera(EntityHandle e) {
        return **scene_->get_component<CameraComponent>(e);
    }

    testing::NoColour no_colour_;
    // Initialised before SetUp runs, so engine() can be used there.
    testing::EngineBuild build_ = testing::make_engine();
    Scene* scene_ = nullptr;
};

// Traced at 1280 x 720: e2 is 0.5 wide, giving 0.5 * 1280 / 720 ≈ 0.889; e3 keeps its custom 2.5;
// e4 has zero height, so the divisor becomes 0.000001 * 720 and the ratio is about 1.78e6, hence
// the tolerance of 1.0.
TEST_F(RenderingSystemTest, FirstRunBuildsTheGraphThenTheFirstActiveCameraIsDrawn) {
    CameraComponent inactive;
    inactive.active = false;
    CameraComponent half;
    half.viewport = Viewport{0.0f, 0.0f, 0.5f, 1.0f};
    CameraComponent custom;
    custom.aspect = CameraAspect{AspectMode::Custom, 2.5f};
    CameraComponent flat;
    flat.viewport = Viewport{0.0f, 0.0f, 1.0f, 0.0f};
    EntityHandle e1 = *scene_->spawn(inactive, TransformComponent{});
    EntityHandle e2 = *scene_->spawn(half, TransformComponent{});
    EntityHandle e3 = *scene_->spawn(custom, TransformComponent{});
    EntityHandle e4 = *scene_->spawn(flat, TransformComponent{});

    // This first call builds the graph and renders nothing.
    ASSERT_TRUE(rendering_system(engine()));
    EXPECT_EQ(build_.renderer->render_calls, 0);
    EXPECT_TRUE((*engine().get_global_component<RenderStateComponent>())->render_graph_built);

    ASSERT_TRUE(rendering_system(engine()));
    EXPECT_EQ(build_.renderer->render_calls, 1);
    // e1 is inactive, so the first active camera in entity order is e2.
    EXPECT_EQ(build_.renderer->last_camera, e2);
    EXPECT_NEAR(camera(e2).aspect.ratio, 0.5f * 1280.0f / 720.0f, 1e-5f);
    EXPECT_EQ(camera(e3).aspect.ratio, 2.5f);
    // Inactive and later cameras are updated too; a zero height divides by
    // 0.000001 instead.
    EXPECT_NEAR(camera(e1).aspect.ratio, 1280.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(camera(e4).aspect.ratio, 1280.0f / (0.000001f * 720.0f), 1.0f);

    // The override replaces every viewport.
    build_.renderer->viewport_override = Viewport{0.0f, 0.0f, 1.0f, 0.5f};
    // With the override at 1 wide and 0.5 high, every camera's own viewport is ignored: e2 gets 1
    // / 0.5 * 1280 / 720 ≈ 3.556.
    ASSERT_TRUE(rendering_system(engine()));
    EXPECT_NEAR(camera(e2).aspect.ratio, 2.0f * 1280.0f / 720.0f, 1e-4f);

    // The timer went back to the system manager with both contexts closed.
    const System* system =
        *engine().system_manager().get_system("rendering_system", UpdatePhase::PostGame);
    // After three calls the timer holds exactly one record, named "rendering_system update", and
    // has no context left open.
    ASSERT_EQ(system->timer->records().size(), 1u);
    EXPECT_EQ(system->timer->records()[0].name, "rendering_system update");
    EXPECT_EQ(system->timer->open_contexts(), 0u);
}

// Cameras coming and going among many other entities, frame after frame:
// the one drawn is always the first active camera in entity order, whatever
// order the cameras were added in and whichever slots they reuse.
TEST_F(RenderingSystemTest, TheFirstActiveCameraAsCamerasComeAndGo) {
    // The 300 fillers put the cameras at indices 9, 49 and 199 among many entities without
    // cameras.
    std::vector<EntityHandle> fillers;
    for (int i = 0; i < 300; ++i) {
        fillers.push_back(*scene_->spawn(TransformComponent{}));
    }
    std::map<std::string, EntityHandle> cameras;
    // Adds a camera to an existing entity rather than spawning one, so a camera's position in
    // entity order is chosen by the filler picked.
    auto camera_on = [&](EntityHandle entity, bool active) {
        CameraComponent camera;
        camera.active = active;
        return scene_->add_component(entity, camera);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        // The camera drawn, or none (NoActiveCamera).
        const char* drawn;
    };
    // The steps run in order, and each builds on the state left by the ones before it.
    const Step steps[] = {
        {"no camera yet", [] {}, nullptr},
        {"an active camera on entity 200",
         [&] {
             cameras["c200"] = fillers[199];
             ASSERT_TRUE(camera_on(fillers[199], true));
         },
         "c200"},
        {"an inactive one before it",
         [&] {
             cameras["c50"] = fillers[49];
             ASSERT_TRUE(camera_on(fillers[49], false));
         },
         "c200"},
        {"an active one before both",
         [&] {
             cameras["c10"] = fillers[9];
             ASSERT_TRUE(camera_on(fillers[9], true));
         },
         "c10"},
        {"the first active one loses its camera",
         [&] { ASSERT_TRUE(scene_->remove_component<CameraComponent>(cameras["c10"])); }, "c200"},
        {"the inactive one becomes active",
         [&] { (*scene_->get_component_mut<CameraComponent>(cameras["c50"]))->active = true; },
         "c50"},
        {"its entity goes", [&] { ASSERT_TRUE(scene_->remove_entity(cameras["c50"])); }, "c200"},
        {"a new entity takes its slot, with an active camera",
         [&] {
             // The next spawn must take the slot just freed; only the index is checked, since the
             // version may differ.
             EntityHandle reused = *scene_->spawn(TransformComponent{});
             ASSERT_EQ(reused.index, cameras["c50"].index);
             cameras["c50 again"] = reused;
             ASSERT_TRUE(camera_on(reused, true));
         },
         "c50 again"},
        {"all cameras go",
         [&] {
             ASSERT_TRUE(scene_->remove_entity(cameras["c50 again"]));
             ASSERT_TRUE(scene_->remove_component<CameraComponent>(cameras["c200"]));
         },
         nullptr},
        {"an active camera on a new last entity",
         [&] {
             cameras["last"] = *scene_->spawn(TransformComponent{});
             ASSERT_TRUE(camera_on(cameras["last"], true));
         },
         "last"},
    };
    // Spent outside the loop so that every step's call is a drawing frame.
    ASSERT_TRUE(rendering_system(engine()));  // builds the graph
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Snapshot taken so each frame is checked for at most one render call.
        const int calls = build_.renderer->render_calls;
        Status frame = rendering_system(engine());
        // A null drawn means the frame must fail with NoActiveCamera and leave render_calls
        // unchanged.
        if (step.drawn == nullptr) {
            ASSERT_FALSE(frame);
            EXPECT_EQ(text_of(frame.error()), EngineError::NoActiveCamera().display());
            EXPECT_EQ(build_.renderer->render_calls, calls);
        } else {
            ASSERT_TRUE(frame);
            EXPECT_EQ(build_.renderer->render_calls, calls + 1);
            EXPECT_EQ(build_.renderer->last_camera, cameras[step.drawn]);
        }
    }
}

// Each pushed render_result is the outcome of a later render call: a lost surface passes silently,
// another surface error is returned, and out of memory ends the process with code 1, which
// EXPECT_EXIT checks in a child process so the test goes on.
TEST_F(RenderingSystemTest, ErrorsOfTheFrame) {
    ASSERT_TRUE(rendering_system(engine()));  // builds the graph
    Status no_camera = rendering_system(engine());
    EXPECT_EQ(text_of(no_camera.error()), EngineError::NoActiveCamera().display());
    // The window still gets a (cleared) frame.
    EXPECT_EQ(build_.renderer->cleared_frames, 1);
    EXPECT_EQ(build_.renderer->render_calls, 0);

    ASSERT_TRUE(scene_->spawn(CameraComponent{}, TransformComponent{}));
    build_.renderer->render_results.push_back(fail(RendererError::SurfaceLost()));
    EXPECT_TRUE(rendering_system(engine()));  // skipped quietly
    build_.renderer->render_results.push_back(fail(RendererError::SurfaceOther()));
    EXPECT_EQ(text_of(rendering_system(engine()).error()), RendererError::SurfaceOther().display());
    build_.renderer->render_results.push_back(fail(RendererError::SurfaceOutOfMemory()));
    EXPECT_EXIT((void)rendering_system(engine()), ::testing::ExitedWithCode(1),
                "Critical: Renderer error, system out of memory");

    // Without a RenderStateComponent nothing is drawn.
    engine().global_components().erase(std::string(type_key<RenderStateComponent>()));
    const int calls = build_.renderer->render_calls;
    EXPECT_EQ(text_of(rendering_system(engine()).error()),
              EngineError::GlobalComponentNotFound("RenderStateComponent").display());
    // The missing component stops the frame before any render call.
    EXPECT_EQ(build_.renderer->render_calls, calls);
}

// An active camera without a transform is never drawn from (the passes place
// the view at the camera's transform): the next active camera with one is,
// and the frame's error names the camera passed over.
TEST_F(RenderingSystemTest, AnActiveCameraWithoutATransformIsNotChosen) {
    ASSERT_TRUE(rendering_system(engine()));  // builds the graph
    // Spawned with a camera only, so it is active but cannot be drawn from.
    const EntityHandle bare = *scene_->spawn(CameraComponent{});
    const std::string passed_over = fmt::format(
        "Camera entity (version {}, index {}) is active but has no TransformComponent, so it "
        "cannot be drawn from",
        bare.version, bare.index);

    Status alone = rendering_system(engine());
    ASSERT_FALSE(alone);
    // With no other camera, the passed-over message and NoActiveCamera are joined by ". ".
    EXPECT_EQ(text_of(alone.error()), passed_over + ". " + EngineError::NoActiveCamera().display());
    EXPECT_EQ(build_.renderer->render_calls, 0);
    EXPECT_EQ(build_.renderer->cleared_frames, 1);

    const EntityHandle placed = *scene_->spawn(CameraComponent{}, TransformComponent{});
    // A fallback camera is drawn, yet the frame still returns an error naming both entities.
    Status instead = rendering_system(engine());
    ASSERT_FALSE(instead);
    EXPECT_EQ(text_of(instead.error()),
              passed_over + fmt::format("; drawing from camera entity (version {}, index {}) "
                                        "instead",
                                        placed.version, placed.index));
    EXPECT_EQ(build_.renderer->render_calls, 1);
    EXPECT_EQ(build_.renderer->last_camera, placed);
    const System* system =
        *engine().system_manager().get_system("rendering_system", UpdatePhase::PostGame);
    // Both timer contexts are closed even on this error path.
    EXPECT_EQ(system->timer->open_contexts(), 0u);

    // Given a transform, it is the first active camera again.
    ASSERT_TRUE(scene_->add_component(bare, TransformComponent{}));
    ASSERT_TRUE(rendering_system(engine()));
    EXPECT_EQ(build_.renderer->last_camera, bare);
}

// In a scene with nothing registered the first call still builds the graph, and the second fails
// naming CameraComponent and the scene "bare".
TEST_F(RenderingSystemTest, CameraTypeNotRegistered) {
    SceneHandle bare = *engine().scene_manager().create_scene("bare");
    ASSERT_TRUE(engine().scene_manager().set_active_scene(bare));
    ASSERT_TRUE(rendering_system(engine()));
    EXPECT_EQ(text_of(rendering_system(engine()).error()),
              EngineError::ComponentNotRegistered("CameraComponent", "bare").display());
    EXPECT_EQ(build_.renderer->render_calls, 0);
}

}  // namespace
}  // namespace zunt
