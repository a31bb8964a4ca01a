/*
 * Makes a GPU surface for an X11 window, keeps it configured for a device, and reads its
 * capabilities and the texture for each frame. create chains an Xlib window source into a surface
 * descriptor. configure keeps a reference to the configured device so the device outlives the
 * surface. The capabilities and frame helpers copy or wrap what the library returns.
 */
#include "webgpu/window_surface.hpp"

#include <fmt/format.h>

#include "webgpu/gpu.hpp"

namespace zunt::gpu {

Result<WindowSurface> WindowSurface::create(const Instance& instance, platform::WindowRef window) {
    if (!window) {
        return fail("No window to make a GPU surface for");
    }
    // A missing X11 handle's error is passed on unchanged.
    Result<platform::X11WindowHandle> handle = window->x11_handle();
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    WGPUSurfaceSourceXlibWindow source{};
    source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    source.display = handle->display;
    source.window = handle->window;
    WGPUSurfaceDescriptor descriptor{};
    descriptor.nextInChain = &source.chain;
    descriptor.label = to_wgpu("window_surface");
    Surface surface{wgpuInstanceCreateSurface(instance.get(), &descriptor)};
    if (!surface) {
        return fail(
            fmt::format("The GPU library made no surface for X11 window {:#x}", handle->window));
    }
    return WindowSurface(std::move(window), std::move(surface));
}

void WindowSurface::configure(const WGPUSurfaceConfiguration& config) {
    wgpuSurfaceConfigure(surface_.get(), &config);
    // Only a change of device takes a new reference, so configuring again for the same device
    // keeps the one already held.
    if (config.device != configured_device_.get()) {
        if (config.device != nullptr) {
            wgpuDeviceAddRef(config.device);
        }
        // A null device here drops the reference to the previous device.
        configured_device_ = Device(config.device);
    }
}

void WindowSurface::unconfigure() {
    wgpuSurfaceUnconfigure(surface_.get());
}

Result<SurfaceCapabilities> get_surface_capabilities(WGPUSurface surface, const Adapter& adapter) {
    WGPUSurfaceCapabilities raw{};
    if (wgpuSurfaceGetCapabilities(surface, adapter.get(), &raw) != WGPUStatus_Success) {
        return fail("The GPU library gave no capabilities for the surface with this adapter");
    }
    SurfaceCapabilities capabilities;
    capabilities.usages = raw.usages;
    capabilities.formats.assign(raw.formats, raw.formats + raw.formatCount);
    capabilities.present_modes.assign(raw.presentModes, raw.presentModes + raw.presentModeCount);
    capabilities.alpha_modes.assign(raw.alphaModes, raw.alphaModes + raw.alphaModeCount);
    // The vectors are filled first because this call frees the arrays that raw points into.
    wgpuSurfaceCapabilitiesFreeMembers(raw);
    return capabilities;
}

SurfaceFrame acquire_surface_texture(WGPUSurface surface) {
    WGPUSurfaceTexture raw{};
    wgpuSurfaceGetCurrentTexture(surface, &raw);
    SurfaceFrame frame;
    frame.status = raw.status;
    // The texture is wrapped before the status check, so on a failure status reset releases
    // whatever texture came back.
    frame.texture = Texture(raw.texture);
    if (raw.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
        raw.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal) {
        frame.texture.reset();
    }
    return frame;
}

}  // namespace zunt::gpu
