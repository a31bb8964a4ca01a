// The GPU surface of a window, and the calls around presenting to it.
#pragma once

#include <vector>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"
#include "window/window.hpp"

namespace zunt::gpu {

// A surface with its own references to the window it draws into and to the
// device it is configured for. Both outlive the surface, which is released
// first: the library crashes when a configured surface is released after its
// device is gone.
class WindowSurface {
  public:
    // Fails when the window has no X11 handles (no display, another window
    // system) and when the library makes no surface.
    static Result<WindowSurface> create(const Instance& instance, platform::WindowRef window);
    // An owner of a surface made elsewhere for `window`.
    static WindowSurface adopt(platform::WindowRef window, Surface surface) {
        return WindowSurface(std::move(window), std::move(surface));
    }

    WindowSurface(WindowSurface&&) = default;
    // Assigning over a live surface would release its window and device
    // before the surface itself; make a new one instead.
    WindowSurface& operator=(WindowSurface&&) = delete;

    // Configures the surface for `config.device`, keeping a reference to
    // that device; configure again after every size change (the library does
    // not report outdated surfaces).
    void configure(const WGPUSurfaceConfiguration& config);
    void unconfigure();

    WGPUSurface get() const { return surface_.get(); }
    const platform::WindowRef& window() const { return window_; }

  private:
    WindowSurface(platform::WindowRef window, Surface surface)
        : window_(std::move(window)), surface_(std::move(surface)) {}

    // Released in reverse: surface, device, window.
    platform::WindowRef window_;
    Device configured_device_;
    Surface surface_;
};

struct SurfaceCapabilities {
    WGPUTextureUsage usages = WGPUTextureUsage_None;
    std::vector<WGPUTextureFormat> formats;  // the library's preferred first
    std::vector<WGPUPresentMode> present_modes;
    std::vector<WGPUCompositeAlphaMode> alpha_modes;
};

Result<SurfaceCapabilities> get_surface_capabilities(WGPUSurface surface, const Adapter& adapter);

// The texture to draw the next frame into. `texture` is empty unless the
// status is SuccessOptimal or SuccessSuboptimal.
struct SurfaceFrame {
    Texture texture;
    WGPUSurfaceGetCurrentTextureStatus status = WGPUSurfaceGetCurrentTextureStatus_Error;
};

SurfaceFrame acquire_surface_texture(WGPUSurface surface);

}  // namespace zunt::gpu
