/*
 * Paints an X11 window black through Xlib, reached via SDL's window-manager info. Other window
 * systems, or builds without the X11 driver, leave the window as it is.
 */
#include "window_clear.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace zunt::native {

void clear_window(platform::Window& window) {
    SDL_SysWMinfo info;
    // The version must be filled in before SDL_GetWindowWMInfo is called.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdl_window(), &info) != SDL_TRUE) {
        return;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const ::Window x_window = info.info.x11.window;
        XSetWindowBackground(display, x_window, BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, x_window);
        XFlush(display);
    }
#endif
}

}  // namespace zunt::native
