#include "ecs/components/gui_client.hpp"

#include <imgui.h>

#include <utility>

#include "input/record_folding.hpp"

namespace zunt {
namespace {

// Pointer moves keep the newest position and add up their relative motion;
// wheel turns add up (flipped ones apart).
int event_fold_group(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            return 0;
        case SDL_MOUSEWHEEL:
            return event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? 2 : 1;
        default:
            return kKeptRecord;
    }
}

void fold_event(SDL_Event& first, const SDL_Event& later) {
    if (later.type == SDL_MOUSEMOTION) {
        const Sint32 xrel = first.motion.xrel + later.motion.xrel;
        const Sint32 yrel = first.motion.yrel + later.motion.yrel;
        first = later;
        first.motion.xrel = xrel;
        first.motion.yrel = yrel;
        return;
    }
    SDL_MouseWheelEvent sum = later.wheel;
    sum.x += first.wheel.x;
    sum.y += first.wheel.y;
    sum.preciseX += first.wheel.preciseX;
    sum.preciseY += first.wheel.preciseY;
    first.wheel = sum;
}

}  // namespace

GuiLibraryState exchange_gui_library_state(const GuiLibraryState& state) {
    GuiLibraryState previous;
    previous.context = ImGui::GetCurrentContext();
    ImGui::GetAllocatorFunctions(&previous.alloc, &previous.free, &previous.user_data);
    ImGui::SetCurrentContext(state.context);
    // A null allocator would stop the GUI library; leave that copy's own.
    if (state.alloc != nullptr && state.free != nullptr) {
        ImGui::SetAllocatorFunctions(state.alloc, state.free, state.user_data);
    }
    return previous;
}

void GuiUiCallback::operator()(ImGuiContext* context) const {
    if (!draw_) {
        return;
    }
    // Made by this library's code: its copy is the one that is current.
    if (bind_maker_ == nullptr || bind_maker_ == &exchange_gui_library_state) {
        draw_(context);
        return;
    }
    GuiLibraryState running;
    running.context = context;
    ImGui::GetAllocatorFunctions(&running.alloc, &running.free, &running.user_data);
    // The maker's copy keeps no pointer to a context that may go, also when
    // the callable throws.
    struct Restore {
        GuiLibraryState (*bind)(const GuiLibraryState&);
        GuiLibraryState before;
        ~Restore() { bind(before); }
    } restore{bind_maker_, bind_maker_(running)};
    draw_(context);
}

void GuiClient::handle_input(SDL_Event event) {
    std::lock_guard lock(events_mutex_);
    if (events_.size() >= kMaxQueuedEvents) {
        // Pointer and wheel movement gives way before a button, key or text
        // event (a lost release would leave it held).
        auto at = [this](size_t i) -> SDL_Event& { return events_[i]; };
        events_.resize(
            fold_full_queue(events_.size(), kMaxQueuedEvents, at, &event_fold_group, &fold_event));
        if (events_.size() >= kMaxQueuedEvents) {
            events_.pop_front();
        }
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
