// The window: one SDL 2 window shared by reference count between the host,
// the runtime and the renderer.
//
// The count lives in the window object itself, so a counted reference can
// travel through a C interface as a plain `Window*`: `WindowRef::detach()`
// turns a reference into a raw pointer that still carries its count, and
// `WindowRef::adopt()` turns it back, taking the count over. The window is
// destroyed (SDL_DestroyWindow) when its last reference goes. The count is
// atomic, but SDL wants the window itself used on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "error.hpp"

struct SDL_Window;

namespace zunt::platform {

class WindowRef;

struct WindowSettings {
    std::string title;
    uint32_t width = 1280;  // inner size in screen coordinates
    uint32_t height = 720;
    bool resizable = true;
    bool visible = true;      // false: shown later with Window::show
    bool fullscreen = false;  // borderless, on the window's display
};

// What a GPU surface is made from on X11.
struct X11WindowHandle {
    void* display = nullptr;  // the X11 Display*
    uint64_t window = 0;      // the X11 Window
};

struct PixelSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class Window {
  public:
    // Initialises SDL's video subsystem (kept while any window lives) and
    // opens the window. Fails with a clear message when there is no display
    // (SDL fell back to its "offscreen" or "dummy" driver) and with SDL's
    // message otherwise.
    static Result<WindowRef> create(const WindowSettings& settings);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl_window() const { return window_; }
    // SDL's window id, as found in window events.
    uint32_t id() const;
    // The drawable size in physical pixels (what a GPU surface is sized to).
    PixelSize pixel_size() const;
    // Asks for a new inner size; the change arrives later as a window event.
    void set_size(uint32_t width, uint32_t height);
    void show();
    Status set_fullscreen(bool fullscreen);

    // The X11 display and window for the GPU surface. Fails when the window
    // system is not X11 (offscreen, Wayland, ...), naming what it is.
    Result<X11WindowHandle> x11_handle() const;

    // Reference counting; prefer WindowRef.
    void add_ref() const;
    void release() const;
    uint32_t reference_count() const;

  protected:
    // Virtual so that the last release runs the destructor of the code that
    // made the window, whichever library drops it.
    virtual ~Window();

  private:
    explicit Window(SDL_Window* window) : window_(window) {}

    mutable std::atomic<uint32_t> references_{1};
    SDL_Window* window_;
};

// One counted reference to a window: move-only; `share()` adds a reference.
class WindowRef {
  public:
    WindowRef() = default;
    ~WindowRef() { reset(); }
    WindowRef(WindowRef&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
    WindowRef& operator=(WindowRef&& other) noexcept {
        if (this != &other) {
            reset();
            window_ = std::exchange(other.window_, nullptr);
        }
        return *this;
    }
    WindowRef(const WindowRef&) = delete;
    WindowRef& operator=(const WindowRef&) = delete;

    // Takes over the count that `window` carries (from `detach`); null gives
    // an empty reference.
    static WindowRef adopt(Window* window) {
        WindowRef ref;
        ref.window_ = window;
        return ref;
    }
    // Hands the reference out as a raw pointer still carrying its count.
    [[nodiscard]] Window* detach() noexcept { return std::exchange(window_, nullptr); }
    // Another reference to the same window.
    [[nodiscard]] WindowRef share() const {
        if (window_ != nullptr) {
            window_->add_ref();
        }
        return adopt(window_);
    }
    void reset() noexcept {
        if (window_ != nullptr) {
            std::exchange(window_, nullptr)->release();
        }
    }

    Window* get() const noexcept { return window_; }
    Window& operator*() const noexcept { return *window_; }
    Window* operator->() const noexcept { return window_; }
    explicit operator bool() const noexcept { return window_ != nullptr; }

  private:
    Window* window_ = nullptr;
};

}  // namespace zunt::platform
