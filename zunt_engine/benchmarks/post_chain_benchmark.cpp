// The GPU time of the render chain on the software adapter at 1280x720 and
// 320x180, on the test scene with its lamp (see tests/post_chain_scene.hpp):
//   <pass>/<size>                each of the seventeen passes alone
//   motion_blur_moving/<size>    motion blur with every pixel moving fast
//                                enough for the full 16 samples
//   last_four/<size>             motion blur, bloom, tone mapping and lens in
//                                one submission
//   whole_chain/<size>           all seventeen passes in one submission
//   chain_to/<k>_<pass>/<size>   the passes 1 to k in one submission: the
//                                step from k - 1 to k is pass k's cost
//                                inside the chain, where it meets the
//                                caches and the waits the chain leaves it
//   render/<size>                ZuntRenderer::render: acquiring the surface,
//                                the chain, submitting and presenting
//   plain_full_screen_pass/<size> one full-screen triangle that copies a
//                                Rgba16Float target of the same size
// Each iteration records, submits and waits for the queue: wall-clock time
// of the GPU's work, in milliseconds. The lens pass draws into an offscreen
// texture of the surface's format except in render.
//
// Every benchmark but the plain pass itself also draws one plain pass per
// iteration, outside the timed part, and reports plain_passes: its own time
// over the plain pass's, summed over the iterations. Measured side by side,
// the ratio keeps its meaning while the machine's load changes. Each
// repetition's figures are aggregated with min beside mean and median.
//
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24" <benchmark>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "benchmark_skip.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "post_chain_scene.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

constexpr std::string_view kCopyWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;

@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    return textureLoad(source, vec2<i32>(p.xy), 0);
}
)";

const std::array<const char*, 17> kLabels = {"skybox",
                                             "pass_pbr_opaque",
                                             "pass_pbr_translucent",
                                             "linearize_depth",
                                             "ssao",
                                             "ssao_blur_h",
                                             "ssao_blur_v",
                                             "ssao_apply",
                                             "dof_downsample",
                                             "dof_bokeh",
                                             "dof_near_prefilter",
                                             "dof_near_blur_h",
                                             "dof_near_composite",
                                             "motion_blur",
                                             "bloom",
                                             "compose",
                                             "lens"};

struct Context {
    testing::Journal journal = testing::make_journal();
    testing::ChainScene chain;
    gpu::Texture surface;  // stands in for the window's surface texture
    gpu::TextureView surface_view;
    RendererTextureHandle copy_target;
    PipelineV2 copy;
    std::string error;

    PassFrame frame() const {
        return PassFrame{chain.camera, chain.engine->resource_manager(), *chain.scene,
                         chain.engine->global_components(), 16.0f};
    }
};

void submit_and_wait(const Context& c, const gpu::CommandEncoder& encoder) {
    const Renderer& renderer = *c.chain.renderer;
    gpu::submit(renderer.get_queue(), gpu::finish_command_encoder(encoder, "benchmark"));
    if (Status done = gpu::wait_for_queue(renderer.instance(), renderer.get_queue()); !done) {
        fatal_stop(done.error()->display());
    }
}

// Draws the passes [first, last) into one encoder and waits for them.
Status draw_passes(const Context& c, size_t first, size_t last) {
    Renderer& renderer = *c.chain.renderer;
    const gpu::CommandEncoder encoder =
        gpu::create_command_encoder(renderer.get_device(), "benchmark");
    const PassFrame frame = c.frame();
    for (size_t i = first; i < last; ++i) {
        if (Status drawn =
                c.chain.passes[i]->draw(encoder, renderer, c.surface, c.surface_view, frame);
            !drawn) {
            return drawn;
        }
    }
    submit_and_wait(c, encoder);
    return {};
}

// A full-screen triangle that copies ldr_output into a target of its size.
void draw_plain_pass(const Context& c) {
    Renderer& renderer = *c.chain.renderer;
    const gpu::CommandEncoder encoder =
        gpu::create_command_encoder(renderer.get_device(), "benchmark");
    const std::array<WGPUBindGroupEntry, 1> entries{pass_helpers::texture_entry(
        0, *renderer.get_render_target_view(c.chain.targets.ldr_output))};
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), c.copy.bind_group_layouts[0], entries, "plain_copy_bg");
    fullscreen::draw_triangle(encoder, "plain_copy",
                              *renderer.get_render_target_view(c.copy_target),
                              WGPUColor{0, 0, 0, 1}, c.copy.pipeline, group);
    submit_and_wait(c, encoder);
}

std::string make_context(Context& c, uint32_t width, uint32_t height) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / fmt::format("zunt_post_chain_{}", width);
    std::filesystem::create_directories(root);
    if (std::string failed = c.chain.build(width, height, root, c.journal); !failed.empty()) {
        return failed;
    }
    Renderer& renderer = *c.chain.renderer;
    for (size_t i = 0; i < kLabels.size(); ++i) {
        if (c.chain.passes.size() != kLabels.size() ||
            c.chain.passes[i]->get_label() != kLabels[i]) {
            return "the chain is not the one of seventeen passes";
        }
    }
    WGPUTextureDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("benchmark_surface");
    descriptor.usage = WGPUTextureUsage_RenderAttachment;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{width, height, 1};
    descriptor.format = renderer.get_surface_format();
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    c.surface = gpu::create_texture(renderer.get_device(), descriptor);
    c.surface_view = gpu::create_texture_view(c.surface);

    Result<RendererTextureHandle> copy_target =
        renderer.create_render_target(PassTextureDesc{"benchmark_copy",
                                                      {PassTextureSizeKind::Fixed, width, height},
                                                      WGPUTextureFormat_RGBA16Float});
    if (!copy_target) {
        return copy_target.error()->display();
    }
    c.copy_target = *copy_target;
    Result<PipelineV2> copy = renderer.create_pipeline_v2(
        fullscreen::pipeline_desc("plain_copy", kCopyWgsl, WGPUTextureFormat_RGBA16Float, nullptr,
                                  {fullscreen::texture_entry(0, false)}));
    if (!copy) {
        return copy.error()->display();
    }
    c.copy = std::move(*copy);

    // Two frames, so every target holds what the chain leaves in it and the
    // opaque pass has a previous view-projection.
    for (int frame = 0; frame < 2; ++frame) {
        if (Status drawn = draw_passes(c, 0, kLabels.size()); !drawn) {
            return drawn.error()->display();
        }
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

// Seconds of CPU time used by every thread of the process: the software
// adapter's rasteriser threads included.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The time of the measured work and of one plain pass after each
// iteration; report() sets the counters plain_passes (wall-clock time) and
// plain_passes_cpu (the process's CPU time, which other programs' load on
// the machine changes much less).
struct PlainPassRatio {
    using Clock = std::chrono::steady_clock;
    Clock::duration work{};
    Clock::duration plain{};
    double work_cpu = 0.0;
    double plain_cpu = 0.0;
    Clock::time_point started = Clock::now();
    double started_cpu = 0.0;

    void begin() {
        started = Clock::now();
        started_cpu = process_cpu_seconds();
    }
    // Ends the measured work and times one plain pass outside the benchmark's
    // own timing.
    void end(benchmark::State& state, const Context& c);
    void report(benchmark::State& state) const {
        if (plain.count() > 0 && plain_cpu > 0.0) {
            state.counters["plain_passes"] =
                std::chrono::duration<double>(work) / std::chrono::duration<double>(plain);
            state.counters["plain_passes_cpu"] = work_cpu / plain_cpu;
        }
    }
};

void PlainPassRatio::end(benchmark::State& state, const Context& c) {
    work += Clock::now() - started;
    work_cpu += process_cpu_seconds() - started_cpu;
    state.PauseTiming();
    const Clock::time_point plain_started = Clock::now();
    const double plain_started_cpu = process_cpu_seconds();
    draw_plain_pass(c);
    plain += Clock::now() - plain_started;
    plain_cpu += process_cpu_seconds() - plain_started_cpu;
    state.ResumeTiming();
}

void BM_Passes(benchmark::State& state, size_t first, size_t last, uint32_t width,
               uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    PlainPassRatio ratio;
    for (auto _ : state) {
        ratio.begin();
        if (Status drawn = draw_passes(c, first, last); !drawn) {
            c.error = drawn.error()->display();
            benchmarks::skip_run(state, c.error);
            return;
        }
        ratio.end(state, c);
    }
    ratio.report(state);
}

// Motion blur alone with the velocity target cleared to half the screen's
// width per frame: every pixel takes the full 16 samples.
void BM_MotionBlurMoving(benchmark::State& state, uint32_t width, uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    Renderer& renderer = *c.chain.renderer;
    {
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(renderer.get_device(), "benchmark_velocity");
        WGPURenderPassColorAttachment attachment{};
        attachment.view = renderer.get_render_target_view(c.chain.targets.velocity)->get();
        attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        attachment.loadOp = WGPULoadOp_Clear;
        attachment.storeOp = WGPUStoreOp_Store;
        attachment.clearValue = WGPUColor{0.5, 0.0, 0.0, 1.0};
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderEnd(pass.get());
        submit_and_wait(c, encoder);
    }
    PlainPassRatio ratio;
    for (auto _ : state) {
        ratio.begin();
        if (Status drawn = draw_passes(c, 13, 14); !drawn) {
            c.error = drawn.error()->display();
            benchmarks::skip_run(state, c.error);
            return;
        }
        ratio.end(state, c);
    }
    ratio.report(state);
}

void BM_Render(benchmark::State& state, uint32_t width, uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    Renderer& renderer = *c.chain.renderer;
    PlainPassRatio ratio;
    for (auto _ : state) {
        ratio.begin();
        if (Status rendered = c.chain.render(); !rendered) {
            c.error = rendered.error()->display();
            benchmarks::skip_run(state, c.error);
            return;
        }
        if (Status done = gpu::wait_for_queue(renderer.instance(), renderer.get_queue()); !done) {
            c.error = done.error()->display();
            benchmarks::skip_run(state, c.error);
            return;
        }
        ratio.end(state, c);
    }
    ratio.report(state);
}

void BM_PlainFullScreenPass(benchmark::State& state, uint32_t width, uint32_t height) {
    Context& c = context(width, height);
    if (!c.error.empty()) {
        benchmarks::skip_run(state, c.error);
        return;
    }
    for (auto _ : state) {
        draw_plain_pass(c);
    }
}

const bool kRegistered = [] {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1280, 720}, {320, 180}};
    auto in_ms = [](benchmark::internal::Benchmark* b) {
        b->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::ranges::min_element(v); });
    };
    for (const auto& [width, height] : sizes) {
        const std::string size = fmt::format("{}x{}", width, height);
        in_ms(benchmark::RegisterBenchmark(fmt::format("plain_full_screen_pass/{}", size).c_str(),
                                           BM_PlainFullScreenPass, width, height));
        for (size_t i = 0; i < kLabels.size(); ++i) {
            in_ms(benchmark::RegisterBenchmark(fmt::format("{}/{}", kLabels[i], size).c_str(),
                                               BM_Passes, i, i + 1, width, height));
            if (std::string_view(kLabels[i]) == "motion_blur") {
                in_ms(
                    benchmark::RegisterBenchmark(fmt::format("motion_blur_moving/{}", size).c_str(),
                                                 BM_MotionBlurMoving, width, height));
            }
        }
        // The whole chain first: its opaque pass writes the scene's (still)
        // velocities back, which the last four then see.
        in_ms(benchmark::RegisterBenchmark(fmt::format("whole_chain/{}", size).c_str(), BM_Passes,
                                           size_t{0}, kLabels.size(), width, height));
        in_ms(benchmark::RegisterBenchmark(fmt::format("last_four/{}", size).c_str(), BM_Passes,
                                           size_t{13}, size_t{17}, width, height));
        for (size_t k = 1; k < kLabels.size(); ++k) {
            in_ms(benchmark::RegisterBenchmark(
                fmt::format("chain_to/{:02}_{}/{}", k, kLabels[k - 1], size).c_str(), BM_Passes,
                size_t{0}, k, width, height));
        }
        in_ms(benchmark::RegisterBenchmark(fmt::format("render/{}", size).c_str(), BM_Render, width,
                                           height));
    }
    return true;
}();

}  // namespace
}  // namespace zunt
