/*
 * Opens one SDL 2 window behind the reference-counted Window class, and refuses early when SDL has
 * fallen back to a video driver with no display. create starts SDL's video subsystem, checks the
 * driver SDL chose, builds window flags from WindowSettings and hands the window out through
 * WindowRef::adopt with a count of one. Every failure after the subsystem has started quits it
 * again, and the destructor quits it once per window, so SDL's per-subsystem start count stays
 * balanced. x11_handle repeats the driver check, then asks SDL for the X11 display and window that
 * a GPU surface is made from.
 */
#include "window/window.hpp"

#include <cstdlib>
#include <string_view>

#include <SDL.h>
#include <SDL_syswm.h>
#include <fmt/format.h>

// Xlib, pulled in by SDL_syswm.h, defines these as macros.
#undef Status
#undef None
#undef Bool

namespace zunt::platform {

namespace {

// SDL's drivers that have no display behind them: it picks them silently
// when no X server can be reached.
bool is_displayless_driver(std::string_view driver) {
    // Names are compared exactly as SDL_GetCurrentVideoDriver reports them; evdev is refused just
    // like offscreen and dummy.
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

std::string no_display_message(std::string_view driver) {
    // DISPLAY is read only so the message can say whether it was unset or what it held.
    const char* display = std::getenv("DISPLAY");
    return fmt::format(
        "No display: SDL chose its \"{}\" video driver ({}), so no window can be shown and no "
        "GPU surface made; run under an X server (for example xvfb-run)",
        driver,
        display == nullptr ? std::string("DISPLAY is not set")
                           : fmt::format("DISPLAY is \"{}\"", display));
}

std::string_view wm_subsystem_name(SDL_SYSWM_TYPE subsystem) {
    switch (subsystem) {
        case SDL_SYSWM_X11:
            return "X11";
        case SDL_SYSWM_WAYLAND:
            return "Wayland";
        case SDL_SYSWM_WINDOWS:
            return "Windows";
        case SDL_SYSWM_COCOA:
            return "Cocoa";
        case SDL_SYSWM_KMSDRM:
            return "KMS/DRM";
        default:
            return "unknown";
    }
}

}  // namespace

Result<WindowRef> Window::create(const WindowSettings& settings) {
    // A non-zero return means the subsystem did not start, so there is nothing to quit on this
    // path.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(fmt::format("Could not start SDL's video subsystem: {}", SDL_GetError()));
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // "none" gives the message a name to show when SDL reports no driver at all.
    std::string_view driver_name = driver == nullptr ? "none" : driver;
    // Only the driver name is judged here, and the subsystem started above is quit before failing.
    if (driver == nullptr || is_displayless_driver(driver_name)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(no_display_message(driver_name));
    }

    // For example, resizable, hidden and not fullscreen gives ALLOW_HIGHDPI | RESIZABLE | HIDDEN.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    flags |= settings.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (settings.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, static_cast<int>(settings.width),
                                          static_cast<int>(settings.height), flags);
    if (window == nullptr) {
        // The error text is copied before SDL_QuitSubSystem, so a later SDL call cannot overwrite
        // it.
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(fmt::format("SDL could not create the window: {}", error));
    }
    // The count starts at one from the field's initialiser, and adopt takes that count over.
    return WindowRef::adopt(new Window(window));
}

Window::~Window() {
    SDL_DestroyWindow(window_);
    // This matches the SDL_InitSubSystem made in create for this window.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t Window::id() const {
    return SDL_GetWindowID(window_);
}

PixelSize Window::pixel_size() const {
    int width = 0;
    int height = 0;
    // With ALLOW_HIGHDPI the pixel size can exceed the window size in screen coordinates; the
    // zeroed ints give 0x0 if SDL fills nothing in.
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return PixelSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

void Window::set_size(uint32_t width, uint32_t height) {
    SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
}

void Window::show() {
    SDL_ShowWindow(window_);
}

Status Window::set_fullscreen(bool fullscreen) {
    if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return fail(
            fmt::format("SDL could not change the window's fullscreen state: {}", SDL_GetError()));
    }
    return {};
}

Result<X11WindowHandle> Window::x11_handle() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string_view driver_name = driver == nullptr ? "none" : driver;
    if (driver == nullptr || is_displayless_driver(driver_name)) {
        return fail(no_display_message(driver_name));
    }
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the caller's SDL version in info.version before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) {
        return fail(
            fmt::format("SDL gave no window-system handles for the window: {}", SDL_GetError()));
    }
    // A Wayland, Cocoa or other window is refused here, and the message names its system.
    if (info.subsystem != SDL_SYSWM_X11) {
        return fail(fmt::format(
            "The window runs on {} (SDL driver \"{}\"); GPU surfaces are made for X11 windows "
            "only (set SDL_VIDEODRIVER=x11)",
            wm_subsystem_name(info.subsystem), driver_name));
    }
    X11WindowHandle handle;
    handle.display = info.info.x11.display;
    handle.window = static_cast<uint64_t>(info.info.x11.window);
    return handle;
}

void Window::add_ref() const {
    // Relaxed is enough, because a new reference is only ever made from one already held.
    references_.fetch_add(1, std::memory_order_relaxed);
}

void Window::release() const {
    // fetch_sub returns the value before the decrement, so 1 means this was the last reference.
    // acq_rel makes writes by the other holders visible before the virtual destructor runs.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

uint32_t Window::reference_count() const {
    return references_.load(std::memory_order_relaxed);
}

}  // namespace zunt::platform
