// The host's application record: it receives the event loop's callbacks,
// creates the window and the runtime when the application may first create
// windows, drives one engine frame per redraw and forwards window events to
// the runtime's table.
//
// The loop (run_event_loop.cpp) maps SDL onto the callbacks: `resumed` once
// before the first event, `window_event` for every SDL event that belongs to
// a window (and SDL_QUIT, the close request), `about_to_wait` when the queue
// is empty, then `redraw_requested` when a redraw was asked for. Everything
// runs on the main thread.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "error.hpp"
#include "hot_reload.hpp"
#include "project_paths.hpp"
#include "runtime_create_context.hpp"
#include "runtime_host.hpp"
#include "startup_record.hpp"
#include "window/window.hpp"
#include "window_settings.hpp"

union SDL_Event;

namespace zunt::native {

class App;

// The periodic hot-reload check, run after each frame's update while hot
// reload is active and a runtime was created. It may replace the runtime
// host. A failure is logged under "hot_reload" and the host goes on.
using HotReloadCheck = std::function<Status(App& app)>;

class App {
  public:
    explicit App(StartupRecord record, HotReloadCheck hot_reload_check = {});
    // Releases the fields in their declaration order.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Creates the window (hidden), applies fullscreen, loads and creates the
    // runtime, runs one update with a zero time step, applies a window-size
    // request and shows the window. Does nothing when the window exists.
    // Every failure is a fatal stop with its message.
    void resumed();
    // Asks for a redraw once the window exists.
    void about_to_wait();
    // Forwards the event to the table's window_event, then to its own call.
    // Events of other windows, and every event before the window exists or
    // after the close request, are ignored.
    void window_event(const SDL_Event& event);
    // The frame: the clamped time since the previous frame to `update`, the
    // window-size request, then the hot-reload check.
    void redraw_requested();

    // Takes a redraw asked for by about_to_wait.
    bool take_redraw_request() { return std::exchange(redraw_requested_, false); }
    // Set by the close request: the runtime is gone and the loop ends.
    bool exit_requested() const { return exit_requested_; }

    // What the hot-reload check works on.
    const ProjectPaths& project_paths() const { return project_paths_; }
    std::optional<RuntimeHost>& runtime_host() { return runtime_host_; }
    std::optional<RuntimeCreateContext>& runtime_create_context() { return creation_context_; }
    std::chrono::steady_clock::time_point& last_hot_reload_check_time() {
        return last_hot_reload_check_time_;
    }
    std::optional<FileWatchers>& file_watchers() { return file_watchers_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool hot_reload_active() const { return hot_reload_active_; }
    bool runtime_in_process() const { return runtime_in_process_; }
    const platform::WindowRef& window() const { return window_; }

  private:
    // The table and runtime when both exist.
    const runtime::API* live_table() const;
    void close_requested();
    void forward(const SDL_Event& event, const runtime::API& table, runtime::Runtime* runtime);

    // Declaration order is the release order (made explicit in ~App).
    ProjectPaths project_paths_;
    std::optional<WindowStartSettings> window_start_settings_;  // consumed by resumed
    platform::WindowRef window_;
    std::optional<RuntimeHost> runtime_host_;  // taken on close and by a runtime swap
    std::optional<RuntimeCreateContext> creation_context_;
    std::optional<FileWatchers> file_watchers_;  // while hot reload is active
    uint32_t width_ = 0;                         // the window's inner size in physical pixels
    uint32_t height_ = 0;
    std::chrono::steady_clock::time_point previous_frame_time_;
    std::chrono::steady_clock::time_point last_hot_reload_check_time_;
    bool hot_reload_active_ = false;
    bool runtime_in_process_ = true;

    HotReloadCheck hot_reload_check_;
    bool redraw_requested_ = false;
    bool exit_requested_ = false;
    // Mouse buttons forwarded as pressed and not yet released, by SDL's
    // number: a window that loses focus gets no release for them.
    std::bitset<256> held_mouse_buttons_;
};

// The frame time handed to the runtime: the elapsed time in nanoseconds, at
// most 100 ms (a stall, a debugger stop or a blocking reload must not make
// the game jump). Negative durations count as zero.
uint64_t clamp_frame_time(std::chrono::nanoseconds elapsed);
inline constexpr uint64_t kMaxFrameTimeNanoseconds = 100'000'000;

// The id of the window an SDL event is for; none for events of no window
// (SDL_QUIT among them) and for events that are not window events at all.
std::optional<uint32_t> event_window_id(const SDL_Event& event);
// Events the host treats as window events: those that carry a window id,
// and SDL_QUIT (the close request of the one window).
bool is_window_event(const SDL_Event& event);

}  // namespace zunt::native
