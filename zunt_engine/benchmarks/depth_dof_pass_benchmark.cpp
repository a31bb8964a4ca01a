// The GPU time of the depth, ambient-occlusion and depth-of-field passes on
// the software adapter at 1280x720 and 320x180, each pass as the render
// graph builds it on the graph's own targets; beside them the ten passes in
// one submission and one plain full-screen copy of the same size.
//
// Each iteration records the pass, submits and waits for the queue, so the
// time is wall-clock time of the GPU work (milliseconds). The scene depth is
// a flat wall at distance 20: every pixel has geometry, ambient occlusion
// samples in full and the bokeh gathers about sixty samples per pixel.
//
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24" <benchmark>.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "benchmark_skip.hpp"
#include "ecs/components/camera_component.hpp"
#include "ecs/scene.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/render_graph.hpp"
#include "graphics/renderer.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"
#include "window/window.hpp"

namespace zunt {
namespace {

constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;
constexpr float kWallDistance = 20.0f;

const std::array<const char*, 10> kLabels = {
    "linearize_depth", "ssao",      "ssao_blur_h",        "ssao_blur_v",     "ssao_apply",
    "dof_downsample",  "dof_bokeh", "dof_near_prefilter", "dof_near_blur_h", "dof_near_composite",
};

constexpr std::string_view kCopyWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;

@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    return textureLoad(source, vec2<i32>(p.xy), 0);
}
)";

// One window and renderer of a size with the render graph's targets, our
// passes initialised, and a frame record.
struct Context {
    platform::WindowRef window;
    std::unique_ptr<Renderer> renderer;
    RenderGraphTargets targets;
    std::map<std::string, std::unique_ptr<Pass>> passes;
    PipelineV2 copy;
    Scene scene{"benchmark", 4};
    EntityHandle camera;
    ResourceManager resources;
    GlobalComponents globals;
    std::string error;

    PassFrame frame() const { return PassFrame{camera, resources, scene, globals, 16.0f}; }
};

std::string make_context(Context& c, uint32_t width, uint32_t height) {
    platform::WindowSettings settings;
    settings.title = "zunt_depth_dof_pass_benchmark";
    settings.width = width;
    settings.height = height;
    settings.resizable = false;
    Result<platform::WindowRef> window = platform::Window::create(settings);
    if (!window) {
        return window.error()->display();
    }
    c.window = std::move(*window);
    Result<std::unique_ptr<Renderer>> renderer = Renderer::create(
        c.window.share(),
        EngineConfig::from_ini(fmt::format("WINDOW_WIDTH={}\nWINDOW_HEIGHT={}\n", width, height)));
    if (!renderer) {
        return renderer.error()->display();
    }
    c.renderer = std::move(*renderer);
    Result<RenderGraphTargets> targets = create_render_graph_targets(*c.renderer);
    if (!targets) {
        return targets.error()->display();
    }
    c.targets = *targets;
    for (std::unique_ptr<Pass>& pass :
         build_render_graph_passes(c.targets, c.renderer->get_surface_format())) {
        const std::string label = pass->get_label();
        for (const char* ours : kLabels) {
            if (label == ours) {
                if (Status initialised = pass->init(*c.renderer); !initialised) {
                    return initialised.error()->display();
                }
                c.passes.emplace(label, std::move(pass));
                break;
            }
        }
    }
    Result<PipelineV2> copy = c.renderer->create_pipeline_v2(
        fullscreen::pipeline_desc("plain_copy", kCopyWgsl, WGPUTextureFormat_RGBA16Float, nullptr,
                                  {fullscreen::texture_entry(0, false)}));
    if (!copy) {
        return copy.error()->display();
    }
    c.copy = std::move(*copy);

    if (!c.scene.register_component<CameraComponent>()) {
        return "no camera storage";
    }
    CameraComponent camera;
    camera.near = kNear;
    camera.far = kFar;
    camera.aspect = {AspectMode::Custom, float(width) / float(height)};
    Result<EntityHandle> entity = c.scene.spawn(camera);
    if (!entity) {
        return entity.error()->display();
    }
    c.camera = *entity;

    // The wall: the depth target cleared to its raw depth.
    const gpu::CommandEncoder encoder =
        gpu::create_command_encoder(c.renderer->get_device(), "benchmark_depth");
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = c.renderer->get_render_target_view(c.targets.scene_depth)->get();
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    depth.depthClearValue = (kFar - kNear * kFar / kWallDistance) / (kFar - kNear);
    WGPURenderPassDescriptor descriptor{};
    descriptor.depthStencilAttachment = &depth;
    {
        const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    // One run of the ten passes, so each target holds what the chain leaves
    // in it (the bokeh reads the linear depth, for one).
    const PassFrame frame = c.frame();
    for (const char* label : kLabels) {
        if (Status drawn = c.passes.at(label)->draw(encoder, *c.renderer, gpu::Texture{},
                                                    gpu::TextureView{}, frame);
            !drawn) {
            return drawn.error()->display();
        }
    }
    gpu::submit(c.renderer->get_queue(), gpu::finish_command_encoder(encoder, "benchmark_depth"));
    if (Status done = gpu::wait_for_queue(c.renderer->instance(), c.renderer->get_queue()); !done) {
        return done.error()->display();
    }
    return {};
}

// Made on first use and kept until the process ends.
Context& context(uint32_t width, uint32_t height) {
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Context>> contexts;
    std::unique_ptr<Context>& c = contexts[{width, height}];
    if (!c) {
        c = std::make_unique<Context>();
        c->error = make_context(*c, width, height);
    }
    return *c;
}

void submit_and_wait(const Context& c, const gpu::CommandEncoder& encoder) {
    gpu::submit(c.renderer->get_queue(), gpu::finish_command_encoder(encoder, "benchmark"));
    if (Status done = gpu::wait_for_queue(c.renderer->instance(), c.renderer->get_queue()); !done) {
        fatal_stop(done.error()->display());
    }
}

// `labels` drawn in one submission per iteration.
void BM_Passes(benchmark::State& state, std::vector<std::string> labels, uint32_t width,
               uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    const PassFrame frame = c.frame();
    for (auto _ : state) {
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(c.renderer->get_device(), "benchmark");
        for (const std::string& label : labels) {
            if (Status drawn = c.passes.at(label)->draw(encoder, *c.renderer, gpu::Texture{},
                                                        gpu::TextureView{}, frame);
                !drawn) {
                c.error = drawn.error()->display();
                benchmarks::skip_run(state, c.error);
                return;
            }
        }
        submit_and_wait(c, encoder);
    }
}

// A full-screen pass that only copies ssao_output into mb_output.
void BM_PlainFullScreenPass(benchmark::State& state, uint32_t width, uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    for (auto _ : state) {
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(c.renderer->get_device(), "benchmark");
        const std::optional<gpu::TextureView> output =
            c.renderer->get_texture_view(c.targets.mb_output);
        const std::array<WGPUBindGroupEntry, 1> entries{pass_helpers::texture_entry(
            0, *c.renderer->get_render_target_view(c.targets.ssao_output))};
        const gpu::BindGroup group = pass_helpers::make_bind_group(
            c.renderer->get_device(), c.copy.bind_group_layouts[0], entries, "plain_copy_bg");
        fullscreen::draw_triangle(encoder, "plain_copy", *output, WGPUColor{0, 0, 0, 1},
                                  c.copy.pipeline, group);
        submit_and_wait(c, encoder);
    }
}

const bool kRegistered = [] {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1280, 720}, {320, 180}};
    for (const auto& [width, height] : sizes) {
        const std::string size = fmt::format("{}x{}", width, height);
        benchmark::RegisterBenchmark(fmt::format("plain_full_screen_pass/{}", size).c_str(),
                                     BM_PlainFullScreenPass, width, height)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        std::vector<std::string> all;
        for (const char* label : kLabels) {
            all.emplace_back(label);
            benchmark::RegisterBenchmark(fmt::format("{}/{}", label, size).c_str(), BM_Passes,
                                         std::vector<std::string>{label}, width, height)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(fmt::format("all_ten_passes/{}", size).c_str(), BM_Passes, all,
                                     width, height)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace zunt
