// Frames per second of one full-screen pass at 1280 x 720: into an offscreen
// RGBA8 target, and into a window's surface with present (needs DISPLAY; run
// under xvfb-run). Each frame waits for the GPU, so items_per_second is the
// frame rate the pass allows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "benchmark_skip.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/window_surface.hpp"
#include "window/window.hpp"

namespace zunt::gpu {
namespace {

// These must match the 1280 x 720 that the shader divides by to get uv. Change both together.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// A tone-mapping-like pass: a little arithmetic per pixel, no texture reads.
constexpr const char* kShader = R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i32(i & 1u) * 4 - 1), f32(i32(i >> 1u) * 4 - 1), 0.0, 1.0);
}
@fragment fn fs_main(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = pos.xy / vec2<f32>(1280.0, 720.0);
    let hdr = vec3<f32>(uv.x * 4.0, uv.y * 2.0, 1.0 - uv.x) * (1.0 + 0.5 * sin(uv.x * 40.0));
    let mapped = hdr / (hdr + vec3<f32>(1.0));
    return vec4<f32>(pow(mapped, vec3<f32>(1.0 / 2.2)), 1.0);
}
)";

// The last argument 0 keeps an MESA_SHADER_CACHE_DIR that is already set. Each benchmark calls
// this before it creates any GPU object.
void use_build_shader_cache() {
    setenv("MESA_SHADER_CACHE_DIR", ZUNT_BENCHMARK_MESA_SHADER_CACHE_DIR, 0);
}

// Both stages come from one module, and there are no vertex buffers. The target format is a
// parameter so the same shader serves the RGBA8 offscreen texture and whatever format the surface
// lists first. Callers skip the run when this returns an error.
Result<RenderPipeline> make_pipeline(const Instance& instance, const Device& device,
                                     WGPUTextureFormat format) {
    Result<ShaderModule> module = create_wgsl_module(instance, device, "fullscreen", kShader);
    if (!module) {
        return std::unexpected(std::move(module.error()));
    }
    // There is no blend state, so each fragment replaces the pixel. writeMask All writes all four
    // channels.
    WGPUColorTargetState target{};
    target.format = format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module->get();
    fragment.entryPoint = to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.label = to_wgpu("fullscreen_pipeline");
    descriptor.vertex.module = module->get();
    descriptor.vertex.entryPoint = to_wgpu("vs_main");
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.multisample.count = 1;
    // One sample per pixel, and a mask with every bit set, so that sample is always covered.
    descriptor.multisample.mask = 0xFFFFFFFF;
    descriptor.fragment = &fragment;
    return capture_errors(instance, device,
                          [&] { return create_render_pipeline(device, descriptor); });
}

// A fresh encoder is used on each call. The pass is submitted but not waited on, so the caller
// decides when the GPU must finish.
void record_pass(const Device& device, const Queue& queue, const RenderPipeline& pipeline,
                 const TextureView& view) {
    CommandEncoder encoder = create_command_encoder(device, "fullscreen_encoder");
    WGPURenderPassColorAttachment color{};
    color.view = view.get();
    // The view is 2D, so no depth slice applies.
    color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    // Clear on load means nothing from an earlier frame is read back, so each frame does the same
    // work.
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.label = to_wgpu("fullscreen_pass");
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &color;
    RenderPassEncoder pass = begin_render_pass(encoder, pass_descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    // Three vertices and no buffers. vs_main turns indices 0, 1 and 2 into (-1,-1), (3,-1) and
    // (-1,3), one triangle that covers the whole clip square, so every pixel runs fs_main once.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    submit(queue, finish_command_encoder(encoder, "fullscreen_commands"));
}

// The label names the adapter. When its info cannot be read, the label is left unset and the run
// goes on.
void report_adapter(benchmark::State& state, const Adapter& adapter) {
    if (Result<AdapterInfo> info = get_adapter_info(adapter)) {
        state.SetLabel(fmt::format("{} ({}, {})", info->device, backend_type_name(info->backend),
                                   info->description));
    }
}

void BM_FullscreenPassOffscreen(benchmark::State& state) {
    use_build_shader_cache();
    Result<GpuContext> gpu = open_headless_gpu(AdapterRequest{}, DeviceRequest{});
    if (!gpu) {
        zunt::benchmarks::skip_run(state, gpu.error()->display());
        return;
    }
    Result<RenderPipeline> pipeline =
        make_pipeline(gpu->instance, gpu->device, WGPUTextureFormat_RGBA8Unorm);
    if (!pipeline) {
        zunt::benchmarks::skip_run(state, pipeline.error()->display());
        return;
    }
    WGPUTextureDescriptor descriptor{};
    descriptor.label = to_wgpu("fullscreen_target");
    descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{kWidth, kHeight, 1};
    descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    // The texture and its view are made once, and every iteration renders into the same target.
    Texture target = create_texture(gpu->device, descriptor);
    TextureView view = create_texture_view(target);
    report_adapter(state, gpu->adapter);

    for (auto _ : state) {
        record_pass(gpu->device, gpu->queue, *pipeline, view);
        // Waiting every frame makes one iteration cover the GPU's work on the pass, not just the
        // recording of it.
        if (Status done = wait_for_queue(gpu->instance, gpu->queue); !done) {
            zunt::benchmarks::skip_run(state, done.error()->display());
            return;
        }
    }
    // One item per frame, so items_per_second reads as frames per second.
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because waiting on the GPU would barely show in this thread's CPU time.
BENCHMARK(BM_FullscreenPassOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullscreenPassWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    // A set but empty DISPLAY is treated like a missing one.
    if (display == nullptr || *display == '\0') {
        zunt::benchmarks::skip_run(state, "no DISPLAY: run under an X server (xvfb-run -a ...)");
        return;
    }
    use_build_shader_cache();
    platform::WindowSettings settings;
    settings.title = "zunt_platform_benchmark";
    settings.width = kWidth;
    settings.height = kHeight;
    settings.resizable = false;
    Result<platform::WindowRef> window = platform::Window::create(settings);
    if (!window) {
        zunt::benchmarks::skip_run(state, window.error()->display());
        return;
    }
    Result<Instance> instance = create_instance();
    if (!instance) {
        zunt::benchmarks::skip_run(state, instance.error()->display());
        return;
    }
    Result<WindowSurface> surface = WindowSurface::create(*instance, window->share());
    if (!surface) {
        zunt::benchmarks::skip_run(state, surface.error()->display());
        return;
    }
    AdapterRequest adapter_request;
    // Asking for an adapter compatible with the surface makes the chosen adapter one that can
    // present to this window.
    adapter_request.compatible_surface = surface->get();
    Result<Adapter> adapter = request_adapter(*instance, adapter_request);
    if (!adapter) {
        zunt::benchmarks::skip_run(state, adapter.error()->display());
        return;
    }
    Result<Device> device = request_device(*instance, *adapter, DeviceRequest{});
    if (!device) {
        zunt::benchmarks::skip_run(state, device.error()->display());
        return;
    }
    Queue queue = get_queue(*device);
    Result<SurfaceCapabilities> caps = get_surface_capabilities(surface->get(), *adapter);
    if (!caps || caps->formats.empty()) {
        zunt::benchmarks::skip_run(state, "the surface lists no format");
        return;
    }
    // The surface is sized from the window's pixel size, which may differ from the 1280 x 720 in
    // the settings.
    const platform::PixelSize size = (*window)->pixel_size();
    WGPUSurfaceConfiguration config{};
    config.device = device->get();
    config.format = caps->formats.front();
    config.usage = WGPUTextureUsage_RenderAttachment;
    config.width = size.width;
    config.height = size.height;
    config.alphaMode = WGPUCompositeAlphaMode_Auto;
    // Fifo presents in step with the display's vertical blank, so on a real display the frame rate
    // can be capped by its refresh rate.
    config.presentMode = WGPUPresentMode_Fifo;
    surface->configure(config);
    Result<RenderPipeline> pipeline = make_pipeline(*instance, *device, config.format);
    if (!pipeline) {
        zunt::benchmarks::skip_run(state, pipeline.error()->display());
        return;
    }
    report_adapter(state, *adapter);

    for (auto _ : state) {
        // Each frame needs a new surface texture, so its view is made inside the loop, unlike the
        // offscreen case.
        SurfaceFrame frame = acquire_surface_texture(surface->get());
        if (!frame.texture) {
            // break rather than return, so the code after the loop still runs and the surface is
            // unconfigured.
            state.SkipWithError("the surface gave no texture");
            break;
        }
        TextureView view = create_texture_view(frame.texture);
        record_pass(*device, queue, *pipeline, view);
        wgpuSurfacePresent(surface->get());
        if (Status done = wait_for_queue(*instance, queue); !done) {
            state.SkipWithError(done.error()->display().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Unconfigure before the surface, device and window go out of scope.
    surface->unconfigure();
}
BENCHMARK(BM_FullscreenPassWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zunt::gpu
