// The SDL window, its reference count and its GPU surface. Everything but the
// no-display test needs an X server (the test command starts Xvfb).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gpu_test_support.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/window_surface.hpp"
#include "window/window.hpp"

namespace zunt::platform {
namespace {

// An unset DISPLAY and an empty one both count as no X server.
bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// GTEST_SKIP returns from the test body, so the macro must be used first in a test, before
// anything that needs a window.
#define SKIP_WITHOUT_DISPLAY()                                                           \
    if (!have_display()) {                                                               \
        GTEST_SKIP() << "no DISPLAY: window tests need an X server (xvfb-run -a ctest)"; \
    }

// Not resizable, so the window keeps the exact pixel size the tests check against.
WindowSettings small_window(uint32_t width, uint32_t height) {
    WindowSettings settings;
    settings.title = "zunt_platform_test";
    settings.width = width;
    settings.height = height;
    settings.resizable = false;
    return settings;
}

// SDL reads SDL_VIDEODRIVER only when video starts, so the test is skipped if video is already up
// in this process.
TEST(Window, SdlsOffscreenDriverIsReportedAsNoDisplay) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "SDL video is already running in this process";
    }
    // The caller's driver setting is saved and put back afterwards, so later tests in the same
    // process see the environment they started with.
    std::optional<std::string> old;
    if (const char* value = std::getenv("SDL_VIDEODRIVER")) {
        old = value;
    }
    // Both drivers give SDL video without a real display, and Window::create must refuse each of
    // them by name.
    for (const char* driver : {"offscreen", "dummy"}) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        Result<WindowRef> window = Window::create(small_window(64, 64));
        ASSERT_FALSE(window.has_value()) << driver;
        const std::string text = window.error()->display();
        EXPECT_EQ(text.rfind("No display: SDL chose its \"" + std::string(driver) + "\"", 0), 0u)
            << text;
        // After a refused creation SDL video must be shut down again, or the next driver choice
        // would not be read.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the failed creation keeps SDL running";
    }
    if (old) {
        setenv("SDL_VIDEODRIVER", old->c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

// A window lives while any counted reference to it does, and SDL video stays initialised only
// while a window exists.
TEST(Window, IsSharedByReferenceCountAcrossRawPointers) {
    SKIP_WITHOUT_DISPLAY();
    Result<WindowRef> created = Window::create(small_window(320, 180));
    ASSERT_TRUE(created.has_value()) << created.error()->display();
    WindowRef window = std::move(*created);
    EXPECT_EQ(window->reference_count(), 1u);
    EXPECT_NE(window->id(), 0u);
    const PixelSize size = window->pixel_size();
    EXPECT_EQ(size.width, 320u);
    EXPECT_EQ(size.height, 180u);

    // What a host puts into a C record: one counted reference as a raw pointer.
    Window* raw = window.share().detach();
    // share() adds one reference and detach() gives it up as a raw pointer without dropping it, so
    // the count stays at 2.
    EXPECT_EQ(window->reference_count(), 2u);
    // What the receiver does with it: take the count over.
    WindowRef received = WindowRef::adopt(raw);
    EXPECT_EQ(received.get(), window.get());
    EXPECT_EQ(window->reference_count(), 2u);

    // Moving passes the reference without changing the count; only reset drops it, back to 1.
    WindowRef moved = std::move(received);
    EXPECT_FALSE(received);  // NOLINT(bugprone-use-after-move): moved-from is empty
    moved.reset();
    EXPECT_EQ(window->reference_count(), 1u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), SDL_INIT_VIDEO);
    // Dropping the last reference destroys the window and shuts SDL video down, which SDL_WasInit
    // then reports as 0.
    window.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the last window keeps SDL video running";
}

TEST(Window, GivesItsX11DisplayAndWindow) {
    SKIP_WITHOUT_DISPLAY();
    Result<WindowRef> window = Window::create(small_window(64, 64));
    ASSERT_TRUE(window.has_value()) << window.error()->display();
    // The native handle must name a real X connection and a nonzero window id.
    Result<X11WindowHandle> handle = (*window)->x11_handle();
    ASSERT_TRUE(handle.has_value()) << handle.error()->display();
    EXPECT_NE(handle->display, nullptr);
    EXPECT_NE(handle->window, 0u);
}

// The first preferred format the surface offers wins: sRGB before linear, and RGBA before BGRA
// within each. An empty result makes the test fail, not skip.
std::optional<WGPUTextureFormat> choose_format(const gpu::SurfaceCapabilities& caps) {
    for (WGPUTextureFormat wanted :
         {WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_BGRA8UnormSrgb,
          WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
        if (std::find(caps.formats.begin(), caps.formats.end(), wanted) != caps.formats.end()) {
            return wanted;
        }
    }
    return std::nullopt;
}

// A window's surface, configured with a format its capabilities list: a few
// frames presented, the last one read back from the surface texture.
TEST(WindowSurface, PresentsFramesAndReadsOneBack) {
    SKIP_WITHOUT_DISPLAY();
    gpu::testing_support::prepare_gpu_test_process();
    constexpr uint32_t kWidth = 160;
    constexpr uint32_t kHeight = 120;
    // The size is checked exactly, because the shader splits the picture at x = 80, half of 160.
    Result<WindowRef> window = Window::create(small_window(kWidth, kHeight));
    ASSERT_TRUE(window.has_value()) << window.error()->display();
    const PixelSize size = (*window)->pixel_size();
    ASSERT_EQ(size.width, kWidth);
    ASSERT_EQ(size.height, kHeight);

    Result<gpu::Instance> instance = gpu::create_instance();
    ASSERT_TRUE(instance.has_value());
    Result<gpu::WindowSurface> surface = gpu::WindowSurface::create(*instance, window->share());
    ASSERT_TRUE(surface.has_value()) << surface.error()->display();
    // The surface keeps its own counted reference, so the window outlives it even if the test's
    // reference goes first.
    EXPECT_EQ((*window)->reference_count(), 2u) << "the surface holds its own reference";

    gpu::AdapterRequest adapter_request;
    // The adapter is asked to be able to present to this surface, so capabilities and
    // configuration are asked of a matching device.
    adapter_request.compatible_surface = surface->get();
    Result<gpu::Adapter> adapter = gpu::request_adapter(*instance, adapter_request);
    ASSERT_TRUE(adapter.has_value()) << adapter.error()->display();
    // Declared after the surface, so released before it: the surface keeps the
    // device it was configured for alive until it goes itself.
    Result<gpu::Device> device = gpu::request_device(*instance, *adapter, gpu::DeviceRequest{});
    ASSERT_TRUE(device.has_value()) << device.error()->display();
    gpu::Queue queue = gpu::get_queue(*device);

    Result<gpu::SurfaceCapabilities> caps = gpu::get_surface_capabilities(surface->get(), *adapter);
    ASSERT_TRUE(caps.has_value()) << caps.error()->display();
    std::optional<WGPUTextureFormat> format = choose_format(*caps);
    ASSERT_TRUE(format.has_value()) << "no 8-bit RGBA or BGRA format among the capabilities";
    // The formats offered are printed as numbers, to help diagnose a failed run on another driver.
    std::string listed;
    for (WGPUTextureFormat f : caps->formats) {
        listed += " " + std::to_string(static_cast<uint32_t>(f));
    }
    std::printf("surface formats:%s; chosen %u; usages %#llx\n", listed.c_str(),
                static_cast<uint32_t>(*format), static_cast<unsigned long long>(caps->usages));
    // CopySrc is needed because the last frame is copied out of the surface texture.
    ASSERT_NE(caps->usages & WGPUTextureUsage_CopySrc, 0u);
    ASSERT_NE(
        std::find(caps->present_modes.begin(), caps->present_modes.end(), WGPUPresentMode_Fifo),
        caps->present_modes.end());

    WGPUSurfaceConfiguration config{};
    config.device = device->get();
    config.format = *format;
    config.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    config.width = size.width;
    config.height = size.height;
    config.alphaMode = WGPUCompositeAlphaMode_Auto;
    config.presentMode = WGPUPresentMode_Fifo;
    Status configured =
        gpu::capture_errors(*instance, *device, [&] { surface->configure(config); });
    ASSERT_TRUE(configured.has_value()) << configured.error()->display();

    // Left half red, right half blue: shows the read-back is not mirrored.
    Result<gpu::ShaderModule> module = gpu::create_wgsl_module(*instance, *device, "halves", R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i32(i & 1u) * 4 - 1), f32(i32(i >> 1u) * 4 - 1), 0.0, 1.0);
}
@fragment fn fs_main(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    if (pos.x < 80.0) { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
    return vec4<f32>(0.0, 0.0, 1.0, 1.0);
}
)");
    ASSERT_TRUE(module.has_value()) << module.error()->display();
    WGPUColorTargetState target{};
    target.format = *format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module->get();
    fragment.entryPoint = gpu::to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor pipeline_descriptor{};
    pipeline_descriptor.label = gpu::to_wgpu("halves_pipeline");
    pipeline_descriptor.vertex.module = module->get();
    pipeline_descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
    pipeline_descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pipeline_descriptor.multisample.count = 1;
    pipeline_descriptor.multisample.mask = 0xFFFFFFFF;
    pipeline_descriptor.fragment = &fragment;
    gpu::RenderPipeline pipeline = gpu::create_render_pipeline(*device, pipeline_descriptor);

    // WebGPU requires a texture-to-buffer copy's bytesPerRow to be a multiple of 256, which 640
    // (160 × 4) is not, so rows sit at a padded stride in the buffer.
    const uint32_t padded_row = gpu::padded_bytes_per_row(kWidth * 4);
    WGPUBufferDescriptor readback_descriptor{};
    readback_descriptor.label = gpu::to_wgpu("surface_readback");
    readback_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    readback_descriptor.size = uint64_t{padded_row} * kHeight;
    gpu::Buffer readback = gpu::create_buffer(*device, readback_descriptor);

    constexpr int kFrames = 4;
    // Several frames are presented so that acquiring, presenting and re-acquiring all run before
    // the frame that is checked.
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        gpu::SurfaceFrame acquired = gpu::acquire_surface_texture(surface->get());
        ASSERT_TRUE(acquired.texture) << "surface status " << acquired.status;
        // Each acquired texture must match the configured width.
        EXPECT_EQ(wgpuTextureGetWidth(acquired.texture.get()), kWidth);
        gpu::TextureView view = gpu::create_texture_view(acquired.texture);
        gpu::CommandEncoder encoder = gpu::create_command_encoder(*device, "frame_encoder");
        WGPURenderPassColorAttachment color =
            gpu::testing_support::clear_attachment(view, WGPUColor{0, 1, 0, 1});
        WGPURenderPassDescriptor pass_descriptor{};
        pass_descriptor.colorAttachmentCount = 1;
        pass_descriptor.colorAttachments = &color;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
        // Earlier frames show the clear colour only.
        if (frame == kFrames - 1) {
            wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
            wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        }
        wgpuRenderPassEncoderEnd(pass.get());
        // The copy is recorded after the pass has ended, since the encoder takes no other commands
        // while a pass is open; it sits before submit and present, while the texture is still
        // valid.
        if (frame == kFrames - 1) {
            WGPUTexelCopyTextureInfo source{};
            source.texture = acquired.texture.get();
            WGPUTexelCopyBufferInfo destination{};
            destination.buffer = readback.get();
            destination.layout.bytesPerRow = padded_row;
            destination.layout.rowsPerImage = kHeight;
            WGPUExtent3D extent{kWidth, kHeight, 1};
            wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
        }
        gpu::submit(queue, gpu::finish_command_encoder(encoder, "frame_commands"));
        wgpuSurfacePresent(surface->get());
    }

    Result<std::vector<uint8_t>> bytes =
        gpu::read_buffer(*instance, readback, 0, size_t{padded_row} * kHeight);
    ASSERT_TRUE(bytes.has_value()) << bytes.error()->display();
    // In BGRA formats red and blue swap bytes; the sRGB variants leave 0 and 255 unchanged, so one
    // expected value serves both.
    const bool bgra =
        *format == WGPUTextureFormat_BGRA8Unorm || *format == WGPUTextureFormat_BGRA8UnormSrgb;
    const std::array<uint8_t, 4> red =
        bgra ? std::array<uint8_t, 4>{0, 0, 255, 255} : std::array<uint8_t, 4>{255, 0, 0, 255};
    const std::array<uint8_t, 4> blue =
        bgra ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 255, 255};
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = bytes->data() + size_t{y} * padded_row + size_t{x} * 4;
            const std::array<uint8_t, 4>& expected = x < 80 ? red : blue;
            // Every wrong pixel is counted, but only the first five are reported, to keep a total
            // failure readable.
            if (std::memcmp(p, expected.data(), 4) != 0 && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(p[0]) << ","
                              << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // The surface is unconfigured before the device and surface are released at the end of the
    // scope.
    surface->unconfigure();
}

}  // namespace
}  // namespace zunt::platform
