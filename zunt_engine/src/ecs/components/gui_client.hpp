// The bridge between the engine and the GUI pass: the window events queued
// for the next GUI frame and the interface callback of the current frame.
//
// Shared by reference count between the GuiComponent and the GUI pass. Each
// operation takes one of the two locks for the length of an append or a move
// and never both, so the window-event path may keep queuing while a GUI frame
// runs.
#pragma once

#include <SDL_events.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace zunt {

// What one copy of the GUI library draws with: its current context and its
// allocator (the GUI library's own function types).
struct GuiLibraryState {
    ImGuiContext* context = nullptr;
    void* (*alloc)(size_t size, void* user_data) = nullptr;
    void (*free)(void* pointer, void* user_data) = nullptr;
    void* user_data = nullptr;
};

// Puts `state` into the copy of the GUI library that this library carries
// and returns the state it replaced.
GuiLibraryState exchange_gui_library_state(const GuiLibraryState& state);

// Draws with the GUI library's context. Owns its data, so it may move to
// another thread.
//
// Every library that links the engine (the host, the runtime library, each
// game library) carries its own copy of the GUI library, and only the copy of
// the library that runs the GUI pass has a current context. So a callback
// remembers the library whose code made it (through the constructor, which
// is compiled there), and when it runs, points that library's copy at the
// running context and allocator for the length of the call, then puts back
// what was there. A game's `custom_ui` therefore draws with plain GUI calls in
// either runtime mode.
class GuiUiCallback {
  public:
    using Draw = std::function<void(ImGuiContext*)>;

    GuiUiCallback() = default;
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, GuiUiCallback> &&
             std::is_invocable_v<F&, ImGuiContext*>) GuiUiCallback(F&& draw)
        : draw_(std::forward<F>(draw)), bind_maker_(&exchange_gui_library_state) {}

    explicit operator bool() const noexcept { return static_cast<bool>(draw_); }

    // Runs the callable (nothing when empty) with `context` current in the
    // maker's copy of the GUI library, with this copy's allocator. What the
    // callable throws passes through, after the maker's copy is put back.
    void operator()(ImGuiContext* context) const;

    // Whether an exception thrown out of the callable stops the program
    // (PANIC_ON_GAME_ERRORS) rather than being logged.
    bool errors_fatal() const { return errors_fatal_; }
    void set_errors_fatal(bool fatal) { errors_fatal_ = fatal; }

  private:
    Draw draw_;
    bool errors_fatal_ = false;
    // exchange_gui_library_state of the library that made the callback.
    GuiLibraryState (*bind_maker_)(const GuiLibraryState&) = nullptr;
};

class GuiClient {
  public:
    // Most events kept while no GUI frame takes them (for example while no
    // camera is active and nothing is drawn). Beyond it pointer moves and
    // wheel turns are folded together (the newest position, the summed
    // movement); only when nothing folds does the oldest event go.
    static constexpr size_t kMaxQueuedEvents = 1024;

    // Appends a copy of the window event.
    void handle_input(SDL_Event event);
    // Every queued event in arrival order; the queue is left empty.
    std::vector<SDL_Event> take_events();

    // Replaces (and destroys) a callback that was not taken yet.
    void set_ui(GuiUiCallback ui);
    std::optional<GuiUiCallback> take_ui();

  private:
    std::mutex events_mutex_;
    std::deque<SDL_Event> events_;
    std::mutex ui_mutex_;
    std::optional<GuiUiCallback> ui_;
};

}  // namespace zunt
