// The event loop over SDL 2, mapped onto the application record's callbacks.
//
// SDL has no "resumed" moment: windows may be created as soon as the loop
// exists, so `resumed` runs once before the first event. The loop polls
// continuously (it never sleeps waiting for events): each turn delivers every
// queued window event, then `about_to_wait`, then the requested redraw.
// SIGINT and SIGTERM arrive as SDL_QUIT through SDL's own signal handlers,
// i.e. as the window's close request.
//
// Game-controller events are left to the engine's gamepad code, which watches
// SDL's queue itself; the loop takes them off the queue with the rest and
// ignores them.
#include "run_event_loop.hpp"

#include <SDL.h>

#include "app.hpp"
#include "host_error.hpp"
#include "hot_reload.hpp"

namespace zunt::native {
namespace {

// SDL hands over the text of a dropped file or text, to be freed by whoever
// polled the event. Copies queued for the debug window keep the pointer but
// never read it (drop events are not GUI input).
void release_event_text(SDL_Event& event) {
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) {
        SDL_free(event.drop.file);
        event.drop.file = nullptr;
    }
}

}  // namespace

Status run_event_loop(StartupRecord record) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        return std::unexpected(
            chain_error("Failed to create event loop", make_text_error(SDL_GetError())));
    }
    {
        App app(std::move(record), check_and_reload_app);
        app.resumed();
        SDL_Event event;
        while (!app.exit_requested()) {
            while (!app.exit_requested() && SDL_PollEvent(&event) != 0) {
                if (is_window_event(event)) {
                    app.window_event(event);
                }
                release_event_text(event);
            }
            if (app.exit_requested()) {
                break;
            }
            app.about_to_wait();
            if (app.take_redraw_request()) {
                app.redraw_requested();
            }
        }
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    return {};
}

}  // namespace zunt::native
