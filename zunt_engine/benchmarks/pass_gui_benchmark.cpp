// The GUI pass at 1280x720 on the software adapter: the debug window of a
// frame with three phases and seven systems, the pass with no interface
// (an empty GUI frame and a pass that only loads and stores the surface),
// and beside them a load-and-store render pass alone.
//
// Each iteration runs the pass's draw (the GUI frame, the buffer writes,
// the recording), submits and waits for the queue: wall time is CPU and GPU
// together (milliseconds); CPU time is the main thread's part.
//
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24" <benchmark>.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "benchmark_skip.hpp"
#include "ecs/components/gui_client.hpp"
#include "ecs/scene.hpp"
#include "graphics/pass_gui.hpp"
#include "graphics/renderer.hpp"
#include "gui/profiler_window.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"
#include "window/window.hpp"

namespace zunt {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

struct Context {
    platform::WindowRef window;
    std::unique_ptr<Renderer> renderer;
    gpu::Texture surface;
    gpu::TextureView surface_view;
    std::shared_ptr<GuiClient> client = std::make_shared<GuiClient>();
    std::unique_ptr<PassGui> pass;
    ProfilerWindowState state;
    Scene scene{"benchmark", 4};
    ResourceManager resources;
    GlobalComponents globals;
    std::string error;

    PassFrame frame() const { return PassFrame{EntityHandle{}, resources, scene, globals, 16.0f}; }
};

// What the engine's window shows on a frame of a small game: the built-in
// systems and two of the game's, with a few nested records.
ProfilerWindowState window_state() {
    ProfilerWindowState state;
    state.frame_time_ms = 16.6f;
    state.entity_count = 120;
    const auto add = [&](UpdatePhase phase, std::initializer_list<const char*> systems) {
        PhaseSnapshot snapshot{phase, {}};
        for (const char* name : systems) {
            SystemTimerSnapshot system{name, {}, 0.0f};
            system.records.push_back(
                TimerRecord{fmt::format("{} update", name),
                            {TimerRecord{"first", {}, 0.2f}, TimerRecord{"second", {}, 0.3f}},
                            0.6f});
            system.total_ms = 0.6f;
            snapshot.systems.push_back(std::move(system));
            ++state.system_count;
        }
        state.phases.push_back(std::move(snapshot));
    };
    add(UpdatePhase::PreGame, {"input_system"});
    add(UpdatePhase::Game, {"player_system", "enemy_system"});
    add(UpdatePhase::PostGame, {"time_system", "deferred_update_system", "audio_system",
                                "gui_system", "rendering_system"});
    return state;
}

std::string make_context(Context& c) {
    platform::WindowSettings settings;
    settings.title = "zunt_pass_gui_benchmark";
    settings.width = kWidth;
    settings.height = kHeight;
    settings.resizable = false;
    Result<platform::WindowRef> window = platform::Window::create(settings);
    if (!window) {
        return window.error()->display();
    }
    c.window = std::move(*window);
    Result<std::unique_ptr<Renderer>> renderer = Renderer::create(
        c.window.share(), EngineConfig::from_ini(
                              fmt::format("WINDOW_WIDTH={}\nWINDOW_HEIGHT={}\n", kWidth, kHeight)));
    if (!renderer) {
        return renderer.error()->display();
    }
    c.renderer = std::move(*renderer);
    // A texture like the surface's stands in for it.
    WGPUTextureDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("benchmark_surface");
    descriptor.usage = WGPUTextureUsage_RenderAttachment;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{kWidth, kHeight, 1};
    descriptor.format = c.renderer->get_surface_format();
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    c.surface = gpu::create_texture(c.renderer->get_device(), descriptor);
    c.surface_view = gpu::create_texture_view(c.surface);
    c.pass = std::make_unique<PassGui>(c.client);
    c.state = window_state();
    return {};
}

Context& context() {
    static std::unique_ptr<Context> c;
    if (!c) {
        c = std::make_unique<Context>();
        c->error = make_context(*c);
    }
    return *c;
}

void submit_and_wait(const Context& c, const gpu::CommandEncoder& encoder) {
    gpu::submit(c.renderer->get_queue(), gpu::finish_command_encoder(encoder, "benchmark"));
    if (Status done = gpu::wait_for_queue(c.renderer->instance(), c.renderer->get_queue()); !done) {
        fatal_stop(done.error()->display());
    }
}

void BM_PassGui(benchmark::State& state, bool debug_window) {
    Context& c = context();
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    const PassFrame frame = c.frame();
    const GuiUiCallback ui = [&c](ImGuiContext*) { draw_profiler_window(c.state, {}); };
    for (auto _ : state) {
        if (debug_window) {
            c.client->set_ui(ui);
        }
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(c.renderer->get_device(), "benchmark");
        if (Status drawn = c.pass->draw(encoder, *c.renderer, c.surface, c.surface_view, frame);
            !drawn) {
            c.error = drawn.error()->display();
            benchmarks::skip_run(state, c.error);
            return;
        }
        submit_and_wait(c, encoder);
    }
}

void BM_LoadStoreOnly(benchmark::State& state) {
    Context& c = context();
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    for (auto _ : state) {
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(c.renderer->get_device(), "benchmark");
        WGPURenderPassColorAttachment attachment{};
        attachment.view = c.surface_view.get();
        attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        attachment.loadOp = WGPULoadOp_Load;
        attachment.storeOp = WGPUStoreOp_Store;
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        {
            const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
            wgpuRenderPassEncoderEnd(pass.get());
        }
        submit_and_wait(c, encoder);
    }
}

BENCHMARK_CAPTURE(BM_PassGui, debug_window_1280x720, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PassGui, no_interface_1280x720, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStoreOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zunt
