// The debug window through whole engine frames with the real renderer and
// the full pass chain (under Xvfb): its place in the screenshot, and a click
// on "[C]" delivered as window events that ends in the timer JSON on a
// stand-in pbcopy.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecs/components/gui_component.hpp"
#include "ecs/pbr_objects.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "frame_test_support.hpp"
#include "graphics/renderer.hpp"
#include "gui_test_support.hpp"
#include "renderer/state/screenshot_settings.hpp"
#include "renderer_test_support.hpp"

namespace zunt {
namespace {

constexpr uint32_t k16ms = 16'000'000;

// An engine with the real renderer on a window, initialised, with an active
// scene holding one camera.
class PassGuiFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
    }
    void TearDown() override {
        stop();
        unsetenv(kScreenshotVariable);
        unsetenv(kScreenshotFrameVariable);
    }

    void start(uint32_t width, uint32_t height) {
        window_ = testing::make_test_window(width, height);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), testing::window_config(width, height));
        ASSERT_TRUE(renderer) << renderer.error()->display();
        engine_ = std::make_unique<Engine>(
            std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), folder_.path(),
            std::move(*renderer), testing::window_config(width, height));
        Status initialised = engine_->initialize(Extent2D{width, height});
        ASSERT_TRUE(initialised) << initialised.error()->display();
        const SceneHandle handle = *engine_->scene_manager().create_scene("gui_frame_test");
        ASSERT_TRUE(engine_->scene_manager().set_active_scene(handle));
        Scene& scene = **engine_->scene_manager().get_scene_mut(handle);
        ASSERT_TRUE(register_render_components(scene));
        ASSERT_TRUE(spawn_camera(scene, TransformComponent{}, CameraComponent{}));
    }
    void stop() {
        engine_.reset();
        window_.reset();
    }

    GuiComponent& gui() { return **engine_->get_global_component_mut<GuiComponent>(); }

    testing::TempFolder folder_;
    platform::WindowRef window_;
    std::unique_ptr<Engine> engine_;
};

// The same frames with the debug window hidden and shown: they differ only
// where the window is, anchored at (4, H / 2 + 4).
TEST_F(PassGuiFrameTest, TheScreenshotShowsTheDebugWindowInTheLowerHalf) {
    constexpr uint32_t kWidth = 320;
    constexpr uint32_t kHeight = 180;
    std::optional<testing::DecodedPng> shots[2];
    for (int shown = 0; shown < 2; ++shown) {
        const std::filesystem::path path =
            folder_.path() / (shown != 0 ? "shown.png" : "hidden.png");
        setenv(kScreenshotVariable, path.c_str(), 1);
        setenv(kScreenshotFrameVariable, "3", 1);
        start(kWidth, kHeight);
        ASSERT_FALSE(HasFatalFailure());
        gui().hide_debug_window = shown == 0;
        // The first update builds the graph; frames 1 to 3 follow (a new
        // GUI window shows from its second frame).
        engine_->update(0, 0);
        for (int frame = 0; frame < 3; ++frame) {
            engine_->update(0, k16ms);
        }
        stop();
        shots[shown] = testing::read_png_file(path);
        ASSERT_TRUE(shots[shown]) << "no screenshot at " << path;
    }
    ASSERT_EQ(shots[0]->width, kWidth);
    ASSERT_EQ(shots[1]->height, kHeight);

    uint32_t min_x = kWidth, min_y = kHeight, max_x = 0, max_y = 0;
    size_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (!std::equal(shots[0]->pixel(x, y), shots[0]->pixel(x, y) + 4,
                            shots[1]->pixel(x, y))) {
                ++differing;
                min_x = std::min(min_x, x);
                min_y = std::min(min_y, y);
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
        }
    }
    ASSERT_GT(differing, 2000u);
    // Anchored at (4, 94), give or take the edge's anti-aliasing.
    EXPECT_GE(min_x, 3u);
    EXPECT_LE(min_x, 5u);
    EXPECT_GE(min_y, kHeight / 2 + 3);
    EXPECT_LE(min_y, kHeight / 2 + 5);
    // Kept inside the lower half.
    EXPECT_LE(max_y, kHeight - 1);
    EXPECT_GT(max_x, 100u);
}

// Where the headless copy of the window puts "[C]": the same layout as the
// engine's own window for the same screen size.
std::optional<ImVec2> copy_button_position(const GuiUiCallback& ui) {
    testing::HeadlessGui gui;
    gui.frame(ui);
    gui.frame(ui);
    const std::vector<testing::HeadlessGui::Item> column =
        gui.items_along(ui, "Zunt Engine", 30.0f);
    const ImGuiWindow* window = ImGui::FindWindowByName("Zunt Engine");
    if (column.size() < 2 || window == nullptr) {
        return std::nullopt;
    }
    // The row just above the first phase header.
    const float row_y = column[1].y - 12.0f;
    const ImGuiID copy_id = ImHashStr("[C]", 0, window->ID);
    for (float x = window->Pos.x + 30.0f; x < window->Pos.x + window->Size.x; x += 2.0f) {
        gui.frame(ui, ImVec2(x, row_y));
        if (GImGui->HoveredId == copy_id) {
            return ImVec2(x + 4.0f, row_y);
        }
    }
    return std::nullopt;
}

// The first record labelled `label` among `records` and their descendants.
const nlohmann::json* find_record(const nlohmann::json& records, const std::string& label) {
    for (const nlohmann::json& record : records) {
        if (record["label"] == label) {
            return &record;
        }
        if (record.contains("children")) {
            if (const nlohmann::json* found = find_record(record["children"], label)) {
                return found;
            }
        }
    }
    return nullptr;
}

SDL_Event mouse_event(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

TEST_F(PassGuiFrameTest, ClickingTheCopyButtonSendsTheTimersToTheClipboardTool) {
    const auto copied = folder_.path() / "clipboard.json";
    testing::write_script(folder_.path() / "pbcopy", "/bin/cat > '" + copied.string() + "'");
    // The headless window's screen size.
    start(testing::HeadlessGui::kWidth, testing::HeadlessGui::kHeight);
    ASSERT_FALSE(HasFatalFailure());
    engine_->update(0, 0);
    engine_->update(0, k16ms);
    engine_->update(0, k16ms);

    const std::optional<ImVec2> button = copy_button_position(GuiComponent::get_ui(*engine_));
    ASSERT_TRUE(button) << "no [C] button found";
    const int x = static_cast<int>(button->x);
    const int y = static_cast<int>(button->y);
    {
        testing::ScopedPath path(folder_.path().string());
        // As the runtime passes them: every window event to the GUI, and the
        // cursor to the engine's input.
        engine_->pass_input_to_gui(mouse_event(SDL_MOUSEMOTION, x, y));
        engine_->pass_mouse_position_input(x, y);
        engine_->pass_input_to_gui(mouse_event(SDL_MOUSEBUTTONDOWN, x, y));
        engine_->update(0, k16ms);
        EXPECT_FALSE(std::filesystem::exists(copied));
        engine_->pass_input_to_gui(mouse_event(SDL_MOUSEBUTTONUP, x, y));
        engine_->update(0, k16ms);
        engine_->update(0, k16ms);
        // The engine's going waits for the copy.
        stop();
    }
    std::optional<std::string> text = testing::read_text(copied);
    ASSERT_TRUE(text) << "pbcopy never ran";
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(*text)) << *text;
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["phase"], "PreGame");
    EXPECT_EQ(json[1]["phase"], "Game");
    EXPECT_EQ(json[2]["phase"], "PostGame");
    // The GUI pass is the chain's last lap, the eighteenth.
    const nlohmann::json* passes = nullptr;
    for (const nlohmann::json& system : json[2]["systems"]) {
        if (system["name"] == "rendering_system") {
            passes = find_record(system["records"], "Scene Passes");
        }
    }
    ASSERT_NE(passes, nullptr) << *text;
    ASSERT_EQ((*passes)["children"].size(), 18u) << *text;
    EXPECT_EQ((*passes)["children"][17]["label"], "pass_gui");
    EXPECT_EQ((*passes)["children"][16]["label"], "lens");
}

}  // namespace
}  // namespace zunt
