// The GUI pass through the renderer on a small window (under Xvfb): the
// debug window drawn over a cleared stand-in for the surface, a window
// hanging off the target, frames without an interface, and the window
// events and mouse position reaching the GUI frame.
#include "graphics/pass_gui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "ecs/component_storage.hpp"
#include "ecs/components/gui_client.hpp"
#include "ecs/components/input_component.hpp"
#include "ecs/scene.hpp"
#include "engine_test_support.hpp"
#include "graphics/renderer.hpp"
#include "gui/profiler_window.hpp"
#include "renderer_test_support.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

constexpr uint32_t kGuiWidth = 320;
constexpr uint32_t kGuiHeight = 180;
// The stand-in surface's colour before the pass: the lens output.
constexpr WGPUColor kClear{0.8, 0.3, 0.1, 1.0};

// A window rectangle in pixels. A positive margin shrinks it and a negative one grows it, so the
// tests can check a strictly inner area and a strictly outer area while skipping the band at the
// edge.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y, float margin) const {
        return x >= x0 + margin && x < x1 - margin && y >= y0 + margin && y < y1 - margin;
    }
};

// What a GUI frame saw, written from inside its interface callback.
struct Seen {
    // Counts runs of the interface callback, so a frame drawn without an interface leaves it
    // unchanged.
    int frames = 0;
    ImVec2 mouse{0, 0};
    bool left_down = false;
    bool left_released = false;
    ImVec2 display{0, 0};
};

// Carries only a position; button events below carry none, so the pointer position comes from
// motion events or from the engine's mouse.
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Leaves the position at zero; only the button and its state matter to the GUI here.
SDL_Event left_button(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Three phases, each with one system whose timer has a nested child, so the profiler window has
// header and record rows to draw.
ProfilerWindowState busy_state() {
    ProfilerWindowState state;
    state.frame_time_ms = 16.0f;
    state.entity_count = 3;
    for (UpdatePhase phase : {UpdatePhase::PreGame, UpdatePhase::Game, UpdatePhase::PostGame}) {
        PhaseSnapshot snapshot{phase, {}};
        snapshot.systems.push_back(SystemTimerSnapshot{
            "system", {TimerRecord{"update", {TimerRecord{"inner", {}, 0.5f}}, 1.0f}}, 1.0f});
        state.phases.push_back(std::move(snapshot));
        state.system_count += 1;
    }
    return state;
}

// Each test gets a window, renderer and surface of kGuiWidth by kGuiHeight, plus a scene with
// CameraComponent registered and one entity handed to PassFrame as the camera.
class PassGuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        window_ = testing::make_test_window(kGuiWidth, kGuiHeight);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), testing::window_config(kGuiWidth, kGuiHeight));
        // The rest of the fixture relies on the surface size matching the window, so a mismatch
        // stops the test here.
        ASSERT_TRUE(renderer.has_value()) << renderer.error()->display();
        renderer_ = std::move(*renderer);
        ASSERT_EQ(renderer_->get_surface_size().width, kGuiWidth);
        ASSERT_EQ(renderer_->get_surface_size().height, kGuiHeight);
        ASSERT_TRUE(scene_.register_component<CameraComponent>().has_value());
        Result<EntityHandle> camera = scene_.add_entity();
        ASSERT_TRUE(camera.has_value());
        camera_ = *camera;
    }

    // Drops any InputComponent stored under its type key before adding the new one, so after each
    // call the globals hold the one given position.
    void set_mouse(glm::vec2 position) {
        globals_.erase(std::string(type_key<InputComponent>()));
        InputComponent input;
        input.mouse_position = position;
        ASSERT_TRUE(
            component_storage::add_global_component_to(globals_, std::move(input)).has_value());
    }

    // A texture like the surface's, cleared to kClear; then one pass draw
    // onto it, submitted, inside error scopes (a GPU error fails the test).
    std::vector<uint8_t> draw(PassGui& pass, float frame_time_ms = 16.0f) {
        const gpu::Device& device = renderer_->get_device();
        // Balanced by the pop after submission, so any error from texture creation, the passes or
        // the submit is reported by that pop.
        gpu::push_error_scopes(device);
        WGPUTextureDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu("pass_gui_test_surface");
        // CopySrc lets read_texture copy the result back; RenderAttachment lets both the clear and
        // the GUI pass draw into it.
        descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        descriptor.dimension = WGPUTextureDimension_2D;
        descriptor.size = WGPUExtent3D{kGuiWidth, kGuiHeight, 1};
        // The same format as the real surface, so the pass builds its pipeline for the texture it
        // will meet in the engine.
        descriptor.format = renderer_->get_surface_format();
        descriptor.mipLevelCount = 1;
        descriptor.sampleCount = 1;
        const gpu::Texture surface = gpu::create_texture(device, descriptor);
        const gpu::TextureView view = gpu::create_texture_view(surface);

        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "render_encoder");
        {
            const WGPURenderPassColorAttachment clear =
                gpu::testing_support::clear_attachment(view, kClear);
            WGPURenderPassDescriptor pass_descriptor{};
            pass_descriptor.colorAttachmentCount = 1;
            pass_descriptor.colorAttachments = &clear;
            const gpu::RenderPassEncoder lens = gpu::begin_render_pass(encoder, pass_descriptor);
            wgpuRenderPassEncoderEnd(lens.get());
        }
        // frame_time_ms reaches the GUI frame through PassFrame; the first engine frame passes 0.
        const PassFrame frame{camera_, resources_, scene_, globals_, frame_time_ms};
        Status drawn = pass.draw(encoder, *renderer_, surface, view, frame);
        EXPECT_TRUE(drawn.has_value()) << drawn.error()->display();
        // Submitted before the error scopes are popped so that submission errors fall inside them
        // too.
        gpu::submit(renderer_->get_queue(), gpu::finish_command_encoder(encoder, "render"));
        Status clean = gpu::pop_error_scopes(renderer_->instance(), device);
        EXPECT_TRUE(clean.has_value()) << clean.error()->display();

        // read_texture wants a context, built here from shared references to the renderer's
        // instance, device and queue.
        gpu::GpuContext context;
        context.instance = renderer_->instance().share();
        context.device = device.share();
        context.queue = renderer_->get_queue().share();
        return gpu::testing_support::read_texture(context, surface, kGuiWidth, kGuiHeight, 4);
    }

    // The texel of a frame that draw() returned, as read (its channel
    // order is the surface format's).
    static const uint8_t* texel(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) {
        // Row-major, 4 bytes a texel: for example (2, 1) starts at byte (320 + 2) × 4 = 1288.
        return pixels.data() + (size_t{y} * kGuiWidth + x) * 4;
    }
    // What the pass left where it drew nothing.
    std::vector<uint8_t> cleared_texel() {
        // A pass whose client never had an interface set draws nothing, so texel (0, 0) is kClear
        // as the surface format stores it, with no conversion of kClear done by hand.
        PassGui nothing(std::make_shared<GuiClient>());
        const std::vector<uint8_t> pixels = draw(nothing);
        return {texel(pixels, 0, 0), texel(pixels, 0, 0) + 4};
    }
    static bool same(const uint8_t* texel, const std::vector<uint8_t>& expected) {
        return std::equal(expected.begin(), expected.end(), texel);
    }

    platform::WindowRef window_;
    std::unique_ptr<Renderer> renderer_;
    Scene scene_{"pass_gui_test", 16};
    EntityHandle camera_;
    ResourceManager resources_;
    // Empty until set_mouse adds an InputComponent; each draw passes these to the pass through
    // PassFrame.
    GlobalComponents globals_;
};

TEST_F(PassGuiTest, DrawsTheDebugWindowOverTheFrameAndNothingBesideIt) {
    const std::vector<uint8_t> clear = cleared_texel();
    auto client = std::make_shared<GuiClient>();
    PassGui pass(client);
    EXPECT_EQ(pass.get_label(), "pass_gui");
    // The only test here that calls init before draw.
    ASSERT_TRUE(pass.init(*renderer_).has_value());

    const ProfilerWindowState state = busy_state();
    std::optional<Rect> window;
    // Records the window's rectangle after draw_profiler_window lays it out, so the last frame's
    // position is what the checks below use.
    const GuiUiCallback ui = [&](ImGuiContext*) {
        draw_profiler_window(state, {});
        if (const ImGuiWindow* w = ImGui::FindWindowByName("Zunt Engine")) {
            window = Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        }
    };
    std::vector<uint8_t> pixels;
    // The engine's first frame takes no time; a new window shows from its
    // second frame.
    for (float frame_time : {0.0f, 16.0f, 16.0f}) {
        // Set before every draw because a callback is used once; a frame without a new one draws
        // nothing.
        client->set_ui(ui);
        pixels = draw(pass, frame_time);
    }
    ASSERT_TRUE(window);
    EXPECT_FLOAT_EQ(window->x0, 4.0f);
    // With kGuiHeight 180 the window's top-left corner is (4, 94).
    EXPECT_FLOAT_EQ(window->y0, kGuiHeight * 0.5f + 4.0f);

    size_t inside = 0;
    for (uint32_t y = 0; y < kGuiHeight; ++y) {
        for (uint32_t x = 0; x < kGuiWidth; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            // Pixel centres at least 3 pixels inside the window must have changed; border and
            // rounding are left out.
            if (window->contains(px, py, 3.0f)) {
                ++inside;
                ASSERT_FALSE(same(texel(pixels, x, y), clear))
                    << "unchanged inside at " << x << "," << y;
            } else if (!window->contains(px, py, -2.0f)) {
                ASSERT_TRUE(same(texel(pixels, x, y), clear))
                    << "changed outside at " << x << "," << y;
            }
        }
    }
    // Guards against a window so small that the checks above pass trivially.
    EXPECT_GT(inside, 1000u);
}

TEST_F(PassGuiTest, WithoutAnInterfaceTheFrameStaysAsItWas) {
    const std::vector<uint8_t> clear = cleared_texel();
    auto client = std::make_shared<GuiClient>();
    PassGui pass(client);
    // A frame with the window, then frames whose interface was not set: the
    // callback was consumed, so they draw nothing.
    const ProfilerWindowState state = busy_state();
    // Two frames with the window, so it is past its first frame and would be visible.
    for (int i = 0; i < 2; ++i) {
        client->set_ui([&](ImGuiContext*) { draw_profiler_window(state, {}); });
        draw(pass);
    }
    // No set_ui before these draws: every texel of each frame must match the clear colour even
    // though the GUI still knows the window.
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> pixels = draw(pass);
        for (uint32_t y = 0; y < kGuiHeight; ++y) {
            for (uint32_t x = 0; x < kGuiWidth; ++x) {
                ASSERT_TRUE(same(texel(pixels, x, y), clear)) << x << "," << y;
            }
        }
    }
}

TEST_F(PassGuiTest, WindowsHangingOffEveryEdgeAreDrawnWhereTheyOverlap) {
    const std::vector<uint8_t> clear = cleared_texel();
    auto client = std::make_shared<GuiClient>();
    PassGui pass(client);
    // The first window spans (-40, -30) to (80, 50); the second starts at (260, 140) and reaches
    // past the surface's (319, 179) corner.
    const GuiUiCallback ui = [](ImGuiContext*) {
        ImGui::SetNextWindowPos({-40, -30});
        ImGui::SetNextWindowSize({120, 80});
        ImGui::Begin("top left");
        ImGui::Text("a line of text that is wider than what shows");
        ImGui::End();
        ImGui::SetNextWindowPos({kGuiWidth - 60.0f, kGuiHeight - 40.0f});
        ImGui::SetNextWindowSize({200, 200});
        ImGui::Begin("bottom right");
        for (int i = 0; i < 20; ++i) {
            ImGui::Text("row %d", i);
        }
        ImGui::End();
    };
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 2; ++i) {
        client->set_ui(ui);
        pixels = draw(pass);
    }
    // (0, 0) lies inside the first window, (319, 179) inside the second, and the centre (160, 90)
    // inside neither.
    EXPECT_FALSE(same(texel(pixels, 0, 0), clear));
    EXPECT_FALSE(same(texel(pixels, kGuiWidth - 1, kGuiHeight - 1), clear));
    EXPECT_TRUE(same(texel(pixels, kGuiWidth / 2, kGuiHeight / 2), clear));
}

TEST_F(PassGuiTest, EventsReachTheFrameOnceFromTheEnginesMousePosition) {
    auto client = std::make_shared<GuiClient>();
    PassGui pass(client);
    Seen seen;
    const GuiUiCallback ui = [&seen](ImGuiContext*) {
        ++seen.frames;
        seen.mouse = ImGui::GetIO().MousePos;
        seen.left_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
        seen.left_released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        seen.display = ImGui::GetIO().DisplaySize;
    };

    // Without an InputComponent the pointer starts at (0, 0).
    client->set_ui(ui);
    // Frame time 0, as the engine's first frame; with no InputComponent the pointer is (0, 0) and
    // the display size is the surface's.
    draw(pass, 0.0f);
    EXPECT_EQ(seen.frames, 1);
    EXPECT_EQ(seen.mouse.x, 0.0f);
    EXPECT_EQ(seen.mouse.y, 0.0f);
    EXPECT_EQ(seen.display.x, float(kGuiWidth));
    EXPECT_EQ(seen.display.y, float(kGuiHeight));

    set_mouse({30.0f, 40.0f});
    // The engine's mouse says (30, 40) but a queued motion to (100, 50) arrives in the same frame;
    // the event's position wins for that frame.
    client->handle_input(motion(100, 50));
    client->handle_input(left_button(true));
    client->set_ui(ui);
    draw(pass);
    // The pass has taken every queued event, so a later frame cannot replay them.
    EXPECT_TRUE(client->take_events().empty());
    EXPECT_EQ(seen.mouse.x, 100.0f);
    EXPECT_EQ(seen.mouse.y, 50.0f);
    EXPECT_TRUE(seen.left_down);

    // No events: the frame starts where the engine's mouse is, the button
    // still held.
    client->set_ui(ui);
    // With no events the frame takes the engine's mouse (30, 40), and the left button stays down
    // because no release has arrived.
    draw(pass);
    EXPECT_EQ(seen.mouse.x, 30.0f);
    EXPECT_EQ(seen.mouse.y, 40.0f);
    EXPECT_TRUE(seen.left_down);

    // A frame without an interface still takes the events.
    client->handle_input(left_button(false));
    // No interface this frame, yet the release is still consumed: frames stays at 3 and the next
    // frame sees the button up.
    draw(pass);
    client->set_ui(ui);
    draw(pass);
    // Four callback runs: the first, second, third and last draws; the draw without an interface
    // does not count.
    EXPECT_EQ(seen.frames, 4);
    EXPECT_FALSE(seen.left_down);
}

TEST_F(PassGuiTest, PointsArePixelsOverPixelsPerPoint) {
    auto client = std::make_shared<GuiClient>();
    // Two pixels per point: the motion (100, 50) becomes (50, 25) and the 320 by 180 display
    // becomes 160 by 90.
    PassGui pass(client, 2.0f);
    Seen seen;
    client->handle_input(motion(100, 50));
    client->set_ui([&seen](ImGuiContext*) {
        seen.mouse = ImGui::GetIO().MousePos;
        seen.display = ImGui::GetIO().DisplaySize;
    });
    draw(pass);
    EXPECT_EQ(seen.mouse.x, 50.0f);
    EXPECT_EQ(seen.mouse.y, 25.0f);
    EXPECT_EQ(seen.display.x, kGuiWidth / 2.0f);
    EXPECT_EQ(seen.display.y, kGuiHeight / 2.0f);
}

TEST(PassGuiDeathTest, DrawingWithoutASurfaceViewStops) {
    // The threadsafe style re-runs the test binary for the death statement, so it does not depend
    // on state this process set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::RecordingRenderer renderer(testing::make_journal());
    Scene scene("pass_gui_death_test", 4);
    ResourceManager resources;
    GlobalComponents globals;
    PassGui pass(std::make_shared<GuiClient>());
    // The frame's camera is a default handle; the pass stops on the empty texture view before
    // anything else is used.
    const PassFrame frame{EntityHandle{}, resources, scene, globals, 16.0f};
    EXPECT_DEATH(
        (void)pass.draw(gpu::CommandEncoder{}, renderer, gpu::Texture{}, gpu::TextureView{}, frame),
        "PassGui: surface view missing");
}

}  // namespace
}  // namespace zunt
