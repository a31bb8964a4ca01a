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
//   TEST_INPUT_JOURNAL  file that gets one line per input a system of the Game
//                       phase saw: "<frame> key_pressed <key number>",
//                       "<frame> key_released <n>", "<frame> mouse_pressed
//                       <button index> <x> <y>" (x, y the cursor position),
//                       "<frame> mouse_released <i> <x> <y>", "<frame> wheel
//                       <x> <y>" (the frame's mouse movement, which is where
//                       the host's wheel lines go); <frame> counts from 0
//   TEST_HIDE_DEBUG_WINDOW
//                       true: the debug window is not drawn
//   TEST_LOG_LINE       start logs this text at info under the target "default"
//   TEST_CUSTOM_UI      true: the game draws a window of its own through the
//                       GUI component's custom_ui; the journal gets
//                       "custom_ui 3" once the window was drawn three times
//   TEST_SYSTEM_THROWS  true: a system of the Game phase reads past the end of
//                       a vector with at() in its first frame
//   TEST_GUI_SLIPS      true: the custom_ui makes one mistake a frame in its
//                       first four frames (PushID without PopID, BeginChild
//                       closed by End, one End too many, PopStyleVar without
//                       a push), then draws a whole window
//   TEST_CRASH_IN_START "null_write" or "stack_overflow": start crashes so
//                       (before it makes its scene)
//   TEST_JOURNAL_DEVICE true: start journals "device <address>", the GPU
//                       device the engine's renderer draws with
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "game_object_ref.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

// Plain storage: this library must not keep itself loaded after dlclose.
char g_journal_path[4096] = {};
char g_input_journal_path[4096] = {};

void append_line(const char* path, const std::string& line) {
    if (path[0] == '\0') {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void journal(const std::string& line) {
    append_line(g_journal_path, line);
}

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

struct TestGameFrames {
    uint64_t count = 0;
};

// Frames in which the game's own window was drawn; main thread only.
uint64_t g_custom_ui_frames = 0;

// The game's window, drawn with plain calls into this library's copy of the
// GUI library.
void draw_game_window(ImGuiContext*) {
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - 4.0f, 4.0f), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    if (ImGui::Begin("Test Game", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("frame %llu", static_cast<unsigned long long>(g_custom_ui_frames));
        if (ImGui::Button("Does nothing")) {
        }
        if (++g_custom_ui_frames == 3) {
            journal("custom_ui 3");
        }
    }
    ImGui::End();
}

// One GUI mistake a frame, then a whole window.
uint64_t g_slip_frames = 0;

void draw_slipping_window(ImGuiContext* context) {
    switch (g_slip_frames++) {
        case 0:
            ImGui::Begin("Slips");
            ImGui::PushID("row");
            ImGui::End();
            break;
        case 1:
            ImGui::Begin("Slips");
            ImGui::BeginChild("list", ImVec2(50, 50));
            ImGui::End();
            ImGui::End();
            break;
        case 2:
            ImGui::Begin("Slips");
            ImGui::End();
            ImGui::End();
            break;
        case 3:
            ImGui::PopStyleVar();
            break;
        default:
            draw_game_window(context);
            break;
    }
}

volatile int* g_nowhere = nullptr;

// Deep enough for any stack; each call keeps a frame the compiler cannot drop.
int recurse(uint64_t depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? frame[0] : recurse(depth - 1) + frame[0];
}

void crash(const std::string& how) {
    if (how == "null_write") {
        *g_nowhere = 1;
    } else if (how == "stack_overflow") {
        (void)recurse(uint64_t{1} << 40);
    }
}

Status throwing_once_system(Engine& engine) {
    Result<TestGameFrames*> frames = engine.get_global_component_mut<TestGameFrames>();
    if (frames && (*frames)->count == 0) {
        const std::vector<int> lives{3, 2, 1};
        return lives.at(7) > 0 ? Status{} : fail("no lives");
    }
    return {};
}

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

// Writes down the frame's just-pressed and just-released keys and mouse
// buttons and its wheel movement, as the game's systems see them.
Status record_input_system(Engine& engine) {
    Result<const InputComponent*> found = engine.get_global_component<InputComponent>();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    const InputComponent& input = **found;
    Result<const TestGameFrames*> frames = engine.get_global_component<TestGameFrames>();
    const std::string frame = std::to_string(frames ? (*frames)->count : 0) + " ";
    for (size_t key = 0; key < input.keys_just_pressed.size(); ++key) {
        if (input.keys_just_pressed[key]) {
            append_line(g_input_journal_path, frame + "key_pressed " + std::to_string(key));
        }
        if (input.keys_just_released[key]) {
            append_line(g_input_journal_path, frame + "key_released " + std::to_string(key));
        }
    }
    const std::string at = " " + std::to_string(static_cast<int>(input.mouse_position.x)) + " " +
                           std::to_string(static_cast<int>(input.mouse_position.y));
    for (size_t button = 0; button < input.mouse_buttons_just_pressed.size(); ++button) {
        if (input.mouse_buttons_just_pressed[button]) {
            append_line(g_input_journal_path,
                        frame + "mouse_pressed " + std::to_string(button) + at);
        }
        if (input.mouse_buttons_just_released[button]) {
            append_line(g_input_journal_path,
                        frame + "mouse_released " + std::to_string(button) + at);
        }
    }
    // The host's wheel lines arrive as mouse movement, the only movement it
    // sends.
    if (input.mouse_delta.x != 0.0f || input.mouse_delta.y != 0.0f) {
        append_line(g_input_journal_path, frame + "wheel " + std::to_string(input.mouse_delta.x) +
                                              " " + std::to_string(input.mouse_delta.y));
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
        if (Result<bool> device = engine.config().get_bool("TEST_JOURNAL_DEVICE");
            device && *device) {
            char line[64];
            std::snprintf(line, sizeof line, "device %p",
                          static_cast<void*>(engine.renderer().get_device().get()));
            journal(line);
        }
        if (const std::string* line = engine.config().get_text("TEST_LOG_LINE")) {
            ZUNT_LOG_INFO("default", "{}", *line);
        }
        if (const std::string* path = engine.config().get_text("TEST_INPUT_JOURNAL")) {
            std::snprintf(g_input_journal_path, sizeof g_input_journal_path, "%s", path->c_str());
        }
        if (Result<bool> hide = engine.config().get_bool("TEST_HIDE_DEBUG_WINDOW"); hide && *hide) {
            Result<GuiComponent*> gui = engine.get_global_component_mut<GuiComponent>();
            if (!gui) {
                return std::unexpected(std::move(gui.error()));
            }
            (*gui)->hide_debug_window = true;
        }
        if (Result<bool> custom = engine.config().get_bool("TEST_CUSTOM_UI"); custom && *custom) {
            Result<GuiComponent*> gui = engine.get_global_component_mut<GuiComponent>();
            if (!gui) {
                return std::unexpected(std::move(gui.error()));
            }
            (*gui)->custom_ui = std::make_shared<const GuiUiCallback>(&draw_game_window);
        }
        if (Result<bool> slips = engine.config().get_bool("TEST_GUI_SLIPS"); slips && *slips) {
            Result<GuiComponent*> gui = engine.get_global_component_mut<GuiComponent>();
            if (!gui) {
                return std::unexpected(std::move(gui.error()));
            }
            (*gui)->custom_ui = std::make_shared<const GuiUiCallback>(&draw_slipping_window);
        }
        if (const std::string* how = engine.config().get_text("TEST_CRASH_IN_START")) {
            crash(*how);
        }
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
        if (Result<bool> throws = engine.config().get_bool("TEST_SYSTEM_THROWS");
            throws && *throws) {
            if (Status ok =
                    engine.add_system("test_throwing_once", &throwing_once_system, UpdatePhase::Game);
                !ok) {
                return ok;
            }
        }
        if (g_input_journal_path[0] != '\0') {
            if (Status ok =
                    engine.add_system("test_record_input", &record_input_system, UpdatePhase::Game);
                !ok) {
                return ok;
            }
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
