// The start-up benchmark's reference: the least a program needs before its
// first frame is on screen. Opens a 1280x720 window, makes a WebGPU surface,
// adapter and device, configures the surface as the renderer does, and then
// presents cleared frames until it is asked to quit (SIGTERM arrives as
// SDL_QUIT). Exit status 1 when any step fails.
#include <SDL.h>

#include <cstdio>

#include "webgpu/gpu.hpp"
#include "webgpu/window_surface.hpp"
#include "window/window.hpp"

namespace {

using namespace zunt;

// Prints which start-up step failed and the error's text, and returns 1 so that run() hands the
// exit status straight to main. A null error, as in the case of a surface with no formats, prints
// an empty message after the step's name.
int fail(const char* what, const BoxedError& error) {
    std::fprintf(stderr, "bare_window_present: %s: %s\n", what,
                 error ? error->display().c_str() : "");
    return 1;
}

// Drains every pending event on each call, so the queue cannot grow while frames are presented,
// and returns at the first SDL_QUIT it finds.
bool quit_requested() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            return true;
        }
    }
    return false;
}

void present_cleared_frame(const gpu::Device& device, const gpu::Queue& queue,
                           const gpu::WindowSurface& surface) {
    gpu::SurfaceFrame frame = gpu::acquire_surface_texture(surface.get());
    // With no texture (the surface could not hand one out), the frame is skipped without a present
    // and the loop in run() simply tries again.
    if (!frame.texture) {
        return;
    }
    const gpu::TextureView view = gpu::create_texture_view(frame.texture);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "bare_frame_encoder");
    // One colour attachment, cleared to opaque black by its load operation. A depth slice is
    // undefined because the target is a plain 2D texture.
    WGPURenderPassColorAttachment attachment{};
    attachment.view = view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 1.0};
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("bare_frame");
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    // The pass is begun and ended with no draws in between: the clear alone fills the frame.
    wgpuRenderPassEncoderEnd(gpu::begin_render_pass(encoder, descriptor).get());
    // The commands are submitted before the present, so the frame shown is the cleared one.
    gpu::submit(queue, gpu::finish_command_encoder(encoder, "bare_frame_commands"));
    wgpuSurfacePresent(surface.get());
}

int run() {
    platform::WindowSettings settings;
    settings.title = "bare window";
    Result<platform::WindowRef> window = platform::Window::create(settings);
    if (!window) {
        return fail("window", window.error());
    }
    Result<gpu::Instance> instance = gpu::create_instance();
    if (!instance) {
        return fail("instance", instance.error());
    }
    Result<gpu::WindowSurface> surface = gpu::WindowSurface::create(*instance, window->share());
    if (!surface) {
        return fail("surface", surface.error());
    }
    gpu::AdapterRequest adapter_request;
    // The surface exists before the adapter is asked for, so that the adapter can be required to
    // present to it.
    adapter_request.compatible_surface = surface->get();
    Result<gpu::Adapter> adapter = gpu::request_adapter(*instance, adapter_request);
    if (!adapter) {
        return fail("adapter", adapter.error());
    }
    Result<gpu::Device> device = gpu::request_device(*instance, *adapter, gpu::DeviceRequest{});
    if (!device) {
        return fail("device", device.error());
    }
    const gpu::Queue queue = gpu::get_queue(*device);
    Result<gpu::SurfaceCapabilities> capabilities =
        gpu::get_surface_capabilities(surface->get(), *adapter);
    // A failed query and an empty format list both end the program. Only the first carries an
    // error.
    if (!capabilities || capabilities->formats.empty()) {
        return fail("surface capabilities",
                    capabilities ? nullptr : std::move(capabilities.error()));
    }
    // Pixel size rather than window coordinates, so the surface matches the drawable's real
    // pixels.
    const platform::PixelSize size = (*window)->pixel_size();
    WGPUSurfaceConfiguration config{};
    config.device = device->get();
    config.format = capabilities->formats.front();
    config.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    config.width = size.width;
    config.height = size.height;
    config.alphaMode = WGPUCompositeAlphaMode_Auto;
    // With Fifo, presents wait for the display, so the loop runs at the display's rate rather than
    // spinning.
    config.presentMode = WGPUPresentMode_Fifo;
    surface->configure(config);

    while (!quit_requested()) {
        present_cleared_frame(*device, queue, *surface);
    }
    return 0;
}

}  // namespace

int main() {
    return run();
}
