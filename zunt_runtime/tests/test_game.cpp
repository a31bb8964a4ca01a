// A small game for the runtime's and the host's tests: one scene with a
// camera, a frame counter, and a journal of what happened to it.
//
// Driven by config.ini keys:
//   TEST_JOURNAL        file that gets one line per event: "start",
//                       "presented <monotonic ns>" once the first frame was
//                       drawn, "shutdown <frames>", "released", "unloaded"
//   TEST_START_ERROR    start fails with this text
//   TEST_REQUEST_WIDTH, TEST_REQUEST_HEIGHT
//                       window size asked for in start
//   TEST_SYSTEM_ERROR   a system of the Game phase fails with this text in its
//                       first frame
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game_object_ref.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

// Plain storage: this library must not keep itself loaded after dlclose.
char g_journal_path[4096] = {};

void journal(const std::string& line) {
    if (g_journal_path[0] == '\0') {
        return;
    }
    if (std::FILE* file = std::fopen(g_journal_path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

struct TestGameFrames {
    uint64_t count = 0;
};

// Runs after the rendering system: the first frame builds the render graph,
// the second is the first one drawn and presented.
Status after_render_system(Engine& engine) {
    Result<TestGameFrames*> frames = engine.get_global_component_mut<TestGameFrames>();
    if (!frames) {
        return std::unexpected(std::move(frames.error()));
    }
    if (++(*frames)->count == 2) {
        journal("presented " + std::to_string(monotonic_ns()));
    }
    return {};
}

Status failing_once_system(Engine& engine) {
    Result<TestGameFrames*> frames = engine.get_global_component_mut<TestGameFrames>();
    if (frames && (*frames)->count == 0) {
        if (const std::string* error = engine.config().get_text("TEST_SYSTEM_ERROR")) {
            return fail(*error);
        }
    }
    return {};
}

class TestGame final : public ZuntGame {
  public:
    ~TestGame() override { journal("released"); }

    Status start(Engine& engine) override {
        if (const std::string* path = engine.config().get_text("TEST_JOURNAL")) {
            std::snprintf(g_journal_path, sizeof g_journal_path, "%s", path->c_str());
        }
        journal("start");
        if (const std::string* error = engine.config().get_text("TEST_START_ERROR")) {
            return fail(*error);
        }
        Result<int64_t> width = engine.config().get_int("TEST_REQUEST_WIDTH");
        Result<int64_t> height = engine.config().get_int("TEST_REQUEST_HEIGHT");
        if (width && height) {
            engine.request_window_size(static_cast<uint32_t>(*width),
                                       static_cast<uint32_t>(*height));
        }

        Result<SceneHandle> scene = engine.scene_manager().create_scene("test");
        if (!scene) {
            return std::unexpected(std::move(scene.error()));
        }
        if (Status active = engine.scene_manager().set_active_scene(*scene); !active) {
            return active;
        }
        Scene& s = **engine.scene_manager().get_scene_mut(*scene);
        if (Status ok = s.register_component<TransformComponent>(); !ok) {
            return ok;
        }
        if (Status ok = s.register_component<CameraComponent>(); !ok) {
            return ok;
        }
        if (Status ok = s.register_component<PbrRenderableComponent>(); !ok) {
            return ok;
        }
        TransformComponent eye;
        eye.position = {0.0f, 1.0f, -5.0f};
        if (Result<EntityHandle> camera = s.spawn(eye, CameraComponent{}); !camera) {
            return std::unexpected(std::move(camera.error()));
        }
        if (Status ok = engine.add_global_component(TestGameFrames{}); !ok) {
            return ok;
        }
        engine.add_shutdown_callback([](Engine& e) {
            Result<const TestGameFrames*> frames = e.get_global_component<TestGameFrames>();
            journal("shutdown " + std::to_string(frames ? (*frames)->count : 0));
        });
        if (Status ok =
                engine.add_system("test_failing_once", &failing_once_system, UpdatePhase::Game);
            !ok) {
            return ok;
        }
        return engine.add_system("test_after_render", &after_render_system, UpdatePhase::PostGame);
    }
};

__attribute__((destructor)) void on_unload() {
    journal("unloaded");
}

}  // namespace
}  // namespace zunt::testing

ZUNT_EXPORT_GAME(zunt::testing::TestGame)
