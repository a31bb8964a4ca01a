// A game library with its own copy of the engine code works on the test's
// engine: types are matched by name across the two copies.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "cross_library_types.hpp"
#include "engine_test_support.hpp"
#include "gui/gui_context.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

TEST(CrossLibrary, GameLibraryTypesMeetTheEnginesByName) {
    void* library = dlopen(ZUNT_TEST_GAME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make_game = reinterpret_cast<MakeTestGame>(dlsym(library, kMakeTestGameSymbol));
    ASSERT_NE(make_game, nullptr) << dlerror();
    {
        auto renderer = std::make_unique<RecordingRenderer>(make_journal());
        Engine engine(std::unique_ptr<ZuntGame>(make_game()), "/tmp", std::move(renderer),
                      EngineConfig{});
        ASSERT_TRUE(engine.initialize(std::nullopt));
        engine.update(0, 16'000'000);
        engine.update(0, 16'000'000);

        // Storages, bits and the global component made by the library's copy
        // are found by this copy's lookups.
        const LibraryFrameCounter* counter = *engine.get_global_component<LibraryFrameCounter>();
        EXPECT_EQ(counter->frames, 2);
        auto view =
            (*std::as_const(engine).active_scene())->iterate<TransformComponent, LibraryVelocity>();
        ASSERT_TRUE(view);
        std::vector<float> xs;
        for (auto [entity, transform, velocity] : *view) {
            xs.push_back(transform.position.x);
        }
        EXPECT_EQ(xs, (std::vector<float>{2.0f, 4.0f, 6.0f}));
        // The engine's own systems ran alongside the library's.
        EXPECT_FLOAT_EQ((*engine.time())->delta, 0.016f);
    }  // the game object and the library-made storages go before the library
    EXPECT_EQ(dlclose(library), 0);
}

// The game object as the runtime holds one from a game library.
class ObjectGame final : public ZuntGame {
  public:
    explicit ObjectGame(runtime::GameObjectRef ref) : ref_(ref) {}
    ~ObjectGame() override { ref_.ops->release(ref_.object); }
    ObjectGame(const ObjectGame&) = delete;
    ObjectGame& operator=(const ObjectGame&) = delete;
    Status start(Engine& engine) override { return ref_.ops->start(ref_.object, engine); }

  private:
    runtime::GameObjectRef ref_;
};

// What the library's copy of the engine code logs, from the game's start and
// from its systems, is written by this copy's logger, with its format and
// levels.
TEST(CrossLibrary, GameLibrarysLogLinesReachTheEnginesLogger) {
    void* library = dlopen(ZUNT_TEST_GAME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make_object =
        reinterpret_cast<runtime::GetGameFunction>(dlsym(library, kMakeTestGameObjectSymbol));
    ASSERT_NE(make_object, nullptr) << dlerror();
    {
        NoColour no_colour;
        LogCapture log("default: info");
        runtime::GameObjectRef* block = make_object();
        ASSERT_NE(block, nullptr);
        const runtime::GameObjectRef ref = *block;
        std::free(block);
        auto renderer = std::make_unique<RecordingRenderer>(make_journal());
        Engine engine(std::make_unique<ObjectGame>(ref), "/tmp", std::move(renderer),
                      EngineConfig{});
        ASSERT_TRUE(engine.initialize(std::nullopt));
        engine.update(0, 16'000'000);
        engine.update(0, 16'000'000);
        std::vector<std::string> game_lines;
        for (const std::string& line : log.lines) {
            if (line.find("  library ") != std::string::npos) {
                game_lines.push_back(line);
            }
        }
        EXPECT_EQ(game_lines,
                  (std::vector<std::string>{
                      "00:00:00  \u25C6  default     library game started with 3 entities\n",
                      "00:00:00  \u26A0  default     library system ran\n"}));
    }
    EXPECT_EQ(dlclose(library), 0);
}

// The game's custom_ui calls its own copy of the GUI library, which has no
// context of its own: the callback lends it the context of the GUI frame
// that runs it, for the length of the call.
TEST(CrossLibrary, GameLibrarysCustomUiDrawsIntoTheRunningGuiFrame) {
    void* library = dlopen(ZUNT_TEST_GAME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make_game = reinterpret_cast<MakeTestGame>(dlsym(library, kMakeTestGameSymbol));
    auto report =
        reinterpret_cast<LibraryGuiReportFunction>(dlsym(library, kLibraryGuiReportSymbol));
    ASSERT_NE(make_game, nullptr) << dlerror();
    ASSERT_NE(report, nullptr) << dlerror();
    {
        auto renderer = std::make_unique<RecordingRenderer>(make_journal());
        Engine engine(std::unique_ptr<ZuntGame>(make_game()), "/tmp", std::move(renderer),
                      EngineConfig{});
        ASSERT_TRUE(engine.initialize(std::nullopt));
        GuiComponent* gui = *engine.get_global_component_mut<GuiComponent>();
        GuiContext context;
        GuiFrameInput input;
        input.surface_width = 320;
        input.surface_height = 180;
        input.delta_seconds = 0.016f;
        // New windows are measured in their first frame and shown from the
        // second on.
        ImDrawData* draw = nullptr;
        for (int frame = 0; frame < 3; ++frame) {
            engine.update(0, 16'000'000);
            std::optional<GuiUiCallback> ui = gui->client->take_ui();
            ASSERT_TRUE(ui);
            draw = context.run_frame(input, {}, &*ui);
        }
        ASSERT_NE(draw, nullptr);
        EXPECT_GT(draw->TotalVtxCount, 0);
        EXPECT_EQ(report().panel_frames, 3);
        EXPECT_EQ(report().current_context, nullptr) << "the library's copy keeps no context";

        // The window lives in this copy's context, beside the debug window.
        ImGui::SetCurrentContext(context.get());
        const ImGuiWindow* panel = ImGui::FindWindowByName(kLibraryPanelTitle);
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->WasActive);
        EXPECT_NE(ImGui::FindWindowByName("Zunt Engine"), nullptr);
        ImGui::SetCurrentContext(nullptr);
    }
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace zunt::testing
