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
#include <vector>

struct ImGuiContext;

namespace zunt {

// Draws with the GUI library's context. Owns its data, so it may move to
// another thread.
using GuiUiCallback = std::function<void(ImGuiContext*)>;

class GuiClient {
  public:
    // Most events kept while no GUI frame takes them (for example while no
    // camera is active and nothing is drawn); beyond it the oldest go.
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
