#include "ecs/components/gui_client.hpp"

#include <utility>

namespace zunt {

void GuiClient::handle_input(SDL_Event event) {
    std::lock_guard lock(events_mutex_);
    if (events_.size() >= kMaxQueuedEvents) {
        events_.pop_front();
    }
    events_.push_back(event);
}

std::vector<SDL_Event> GuiClient::take_events() {
    std::lock_guard lock(events_mutex_);
    std::vector<SDL_Event> out(events_.begin(), events_.end());
    events_.clear();
    return out;
}

void GuiClient::set_ui(GuiUiCallback ui) {
    std::optional<GuiUiCallback> previous;
    {
        std::lock_guard lock(ui_mutex_);
        previous = std::exchange(ui_, std::move(ui));
    }
    // The replaced callback is destroyed outside the lock: its captures may
    // be anything.
}

std::optional<GuiUiCallback> GuiClient::take_ui() {
    std::lock_guard lock(ui_mutex_);
    return std::exchange(ui_, std::nullopt);
}

}  // namespace zunt
