// Sections: code mapping; the backend (event watch, translation, listing,
// rumble); construction.
#include "input/sdl_gamepad_backend.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace zunt::platform {

// --- Code mapping -----------------------------------------------------------

GamepadButton gamepad_button_from_sdl(int sdl_button) {
    // SDL names its face buttons by their place on an Xbox-style pad (A bottom, B right, X left, Y
    // top), so X maps to West and Y to North. SDL's shoulder buttons become LeftTrigger and
    // RightTrigger. Any button not listed falls to Mode, including the paddles and misc buttons.
    // LeftTrigger2 and RightTrigger2 never come from here; trigger_as_button makes them from the
    // trigger axes.
    switch (sdl_button) {
        case SDL_CONTROLLER_BUTTON_A:
            return GamepadButton::South;
        case SDL_CONTROLLER_BUTTON_B:
            return GamepadButton::East;
        case SDL_CONTROLLER_BUTTON_X:
            return GamepadButton::West;
        case SDL_CONTROLLER_BUTTON_Y:
            return GamepadButton::North;
        case SDL_CONTROLLER_BUTTON_BACK:
            return GamepadButton::Select;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return GamepadButton::Mode;
        case SDL_CONTROLLER_BUTTON_START:
            return GamepadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return GamepadButton::LeftThumb;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return GamepadButton::RightThumb;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return GamepadButton::LeftTrigger;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return GamepadButton::RightTrigger;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return GamepadButton::DPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return GamepadButton::DPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return GamepadButton::DPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return GamepadButton::DPadRight;
        default:
            return GamepadButton::Mode;
    }
}

// This switch never yields DPadX or DPadY, because SDL reports the pad as four buttons. An unknown
// axis falls to LeftStickX, as the header says.
GamepadAxis gamepad_axis_from_sdl(int sdl_axis) {
    switch (sdl_axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            return GamepadAxis::LeftStickX;
        case SDL_CONTROLLER_AXIS_LEFTY:
            return GamepadAxis::LeftStickY;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            return GamepadAxis::RightStickX;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            return GamepadAxis::RightStickY;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            return GamepadAxis::LeftZ;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            return GamepadAxis::RightZ;
        default:
            return GamepadAxis::LeftStickX;
    }
}

namespace {

// The analogue triggers also act as the LeftTrigger2 and RightTrigger2
// buttons: pressed at half way, released again below 0.4 so that a trigger
// resting near the threshold does not chatter.
constexpr float kTriggerPressAt = 0.5f;
// The gap between the two thresholds gives the trigger buttons hysteresis. Once pressed at 0.5 or
// more, a trigger stays down at 0.45 and is released only below 0.4. Once released, 0.45 does not
// press it again.
constexpr float kTriggerReleaseBelow = 0.4f;

// Events kept while nobody drains them (no frame runs): beyond this, new
// button and axis events are dropped; device events are always kept.
constexpr size_t kMaxPendingEvents = 4096;

// SDL's stick range -32768..32767 to -1..1, Y turned to point upward;
// triggers 0..32767 to 0..1.
float axis_value_from_sdl(int sdl_axis, int16_t raw) {
    // The raw value -32768 divides to about -1.00003, so the max() brings it back to -1. Negating
    // a Y value of -1 gives exactly 1, and min() keeps the upward range at 1.
    float value = std::max(-1.0f, static_cast<float>(raw) / 32767.0f);
    if (sdl_axis == SDL_CONTROLLER_AXIS_LEFTY || sdl_axis == SDL_CONTROLLER_AXIS_RIGHTY) {
        value = std::min(1.0f, -value);
    }
    return value;
}

uint16_t motor_strength(float strength) {
    // Values of 1 or more return before the multiply. This keeps strength * 65535 from going past
    // what uint16_t can hold. For example, 0.5 gives 32767.5, which truncates to 32767.
    if (!(strength > 0.0f)) {  // also NaN
        return 0;
    }
    if (strength >= 1.0f) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(strength * 65535.0f);
}

// --- The backend --------------------------------------------------------------

class SdlGamepadBackend final : public GamepadBackend {
  public:
    // Construction does not register the event watch. Call watch() once the object sits at its
    // final address, because SDL keeps `this`.
    SdlGamepadBackend() = default;
    // May run at the end of the process, after the host shut SDL down: then
    // SDL has closed the controllers itself.
    ~SdlGamepadBackend() override {
        // The watch is removed first so that on_event cannot reach pending_ while the members are
        // being destroyed.
        SDL_DelEventWatch(&SdlGamepadBackend::on_event, this);
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
            return;
        }
        for (Controller& controller : controllers_) {
            SDL_GameControllerClose(controller.controller);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    SdlGamepadBackend(const SdlGamepadBackend&) = delete;
    SdlGamepadBackend& operator=(const SdlGamepadBackend&) = delete;

    void watch() { SDL_AddEventWatch(&SdlGamepadBackend::on_event, this); }

    // Events come out in a fixed order. First come those already made from the last SDL event,
    // then at most one finished rumble, then the next copied SDL event. When the drained batch is
    // used up, it is swapped with pending_ under the lock. The loop runs again whenever translate
    // emits nothing, for example on a removal of a controller that was never opened.
    std::optional<GamepadEvent> next_event() override {
        for (;;) {
            if (ready_pos_ < ready_count_) {
                return ready_[ready_pos_++];
            }
            if (std::optional<GamepadEvent> completed = take_completed_effect()) {
                return completed;
            }
            if (draining_pos_ == draining_.size()) {
                draining_.clear();
                draining_pos_ = 0;
                {
                    std::lock_guard lock(pending_mutex_);
                    std::swap(pending_, draining_);
                }
                if (draining_.empty()) {
                    return std::nullopt;
                }
            }
            // Each copied SDL event yields at most two engine events (an axis change plus a
            // trigger button), so ready_ is refilled from empty each time.
            ready_count_ = 0;
            ready_pos_ = 0;
            translate(draining_[draining_pos_++]);
        }
    }

    // This call also opens every listed game controller that is not yet open. A later DEVICEADDED
    // for it then finds it in controllers_ and emits no Connected. Joysticks that SDL cannot treat
    // as game controllers, and controllers that fail to open, are left out.
    std::vector<uint64_t> connected_gamepads() override {
        std::vector<uint64_t> ids;
        const int count = SDL_NumJoysticks();
        for (int device = 0; device < count; ++device) {
            if (!SDL_IsGameController(device)) {
                continue;
            }
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
            if (find(id) != nullptr || open_device(device) != nullptr) {
                ids.push_back(static_cast<uint64_t>(id));
            }
        }
        return ids;
    }

    bool play_rumble(uint64_t gamepad_id, const RumbleEffect& effect, uint64_t effect_id) override {
        Controller* controller = find_by_gamepad_id(gamepad_id);
        if (controller == nullptr) {
            return false;
        }
        // A duration of 100000 ms, for example, is cut to 65535. A duration of 0 leaves
        // effect_end_ms at 0, so take_completed_effect never reports that rumble.
        const uint32_t duration_ms = std::min<uint32_t>(effect.duration_ms, 0xFFFF);
        if (SDL_GameControllerRumble(controller->controller, motor_strength(effect.strong),
                                     motor_strength(effect.weak), duration_ms) != 0) {
            return false;
        }
        // This overwrites any earlier effect id on the controller. The replaced effect can no
        // longer be released by its id and gets no completion event.
        controller->effect_id = effect_id;
        controller->effect_end_ms = duration_ms == 0 ? 0 : SDL_GetTicks64() + duration_ms;
        return true;
    }

    void release_effect(uint64_t effect_id) override {
        for (Controller& controller : controllers_) {
            // The effect_id != 0 test matters because 0 marks an idle controller. Without it,
            // releasing id 0 would stop every controller that has no rumble.
            if (controller.effect_id == effect_id && effect_id != 0) {
                SDL_GameControllerRumble(controller.controller, 0, 0, 0);
                controller.effect_id = 0;
            }
        }
    }

  private:
    // Controllers live by value in a vector, so push_back and erase invalidate the pointers that
    // find() returns. Each pointer is used only within the call that got it.
    struct Controller {
        SDL_JoystickID id = -1;
        SDL_GameController* controller = nullptr;  // owned: closed on removal
        uint64_t effect_id = 0;                    // the rumble playing, 0 for none
        uint64_t effect_end_ms = 0;                // SDL ticks; 0: plays until stopped
        bool left_trigger_down = false;
        bool right_trigger_down = false;
    };

    // A controller event as copied from SDL's queue.
    struct Pending {
        // The fields are copied out of the SDL_Event, because SDL hands the event to the watch
        // only for the length of the call.
        uint32_t type = 0;
        SDL_JoystickID id = -1;  // the instance id, also for device-added
        uint8_t code = 0;        // button or axis
        bool pressed = false;
        int16_t value = 0;
    };

    // Runs on whatever thread pushes the event, for every event of the queue.
    static int SDLCALL on_event(void* self, SDL_Event* event) {
        const uint32_t type = event->type;
        // In SDL's numbering the axis, button down, button up, added and removed events are
        // consecutive. Remapped, touchpad and sensor events come after them and fall outside this
        // range.
        if (type < SDL_CONTROLLERAXISMOTION || type > SDL_CONTROLLERDEVICEREMOVED) {
            return 1;
        }
        Pending pending;
        pending.type = type;
        switch (type) {
            case SDL_CONTROLLERAXISMOTION:
                pending.id = event->caxis.which;
                pending.code = event->caxis.axis;
                pending.value = event->caxis.value;
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                pending.id = event->cbutton.which;
                pending.code = event->cbutton.button;
                pending.pressed = event->cbutton.state == SDL_PRESSED;
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // Carries a device index, which the next removal may shift.
                pending.id = SDL_JoystickGetDeviceInstanceID(event->cdevice.which);
                break;
            default:  // removed: an instance id
                pending.id = event->cdevice.which;
                break;
        }
        static_cast<SdlGamepadBackend*>(self)->keep(pending);
        return 1;
    }

    // on_event runs on whatever thread pushes the event, while next_event swaps pending_ on the
    // engine's thread, so the mutex guards the vector.
    void keep(const Pending& pending) {
        std::lock_guard lock(pending_mutex_);
        const bool device_event = pending.type == SDL_CONTROLLERDEVICEADDED ||
                                  pending.type == SDL_CONTROLLERDEVICEREMOVED;
        // Device events pass the cap so that controllers_ stays in step with what is plugged in,
        // even while button and axis input is being dropped.
        if (pending_.size() < kMaxPendingEvents || device_event) {
            pending_.push_back(pending);
        }
    }

    void emit(const GamepadEvent& event) { ready_[ready_count_++] = event; }

    void translate(const Pending& pending) {
        GamepadEvent event;
        event.gamepad_id = static_cast<uint64_t>(pending.id);
        switch (pending.type) {
            case SDL_CONTROLLERDEVICEADDED:
                // Already open when listed before this event was drained.
                if (pending.id >= 0 && find(pending.id) == nullptr && open_id(pending.id)) {
                    event.type = GamepadEventType::Connected;
                    emit(event);
                }
                return;
            case SDL_CONTROLLERDEVICEREMOVED:
                // A removal of a controller that was never opened here emits no Disconnected.
                if (close_id(pending.id)) {
                    event.type = GamepadEventType::Disconnected;
                    emit(event);
                }
                return;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                event.type = pending.pressed ? GamepadEventType::ButtonPressed
                                             : GamepadEventType::ButtonReleased;
                event.button = gamepad_button_from_sdl(pending.code);
                emit(event);
                return;
            case SDL_CONTROLLERAXISMOTION:
                event.type = GamepadEventType::AxisChanged;
                event.axis = gamepad_axis_from_sdl(pending.code);
                event.value = axis_value_from_sdl(pending.code, pending.value);
                emit(event);
                if (pending.code == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                    pending.code == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                    trigger_as_button(pending, event.value);
                }
                return;
            default:
                return;
        }
    }

    // Each controller keeps its own down state per trigger. For example, the left trigger moving
    // 0.3, 0.55, 0.45, 0.39 gives one press at 0.55 and one release at 0.39. Axis events from a
    // controller not in controllers_ give no trigger buttons.
    void trigger_as_button(const Pending& pending, float value) {
        Controller* controller = find(pending.id);
        if (controller == nullptr) {
            return;
        }
        const bool left = pending.code == SDL_CONTROLLER_AXIS_TRIGGERLEFT;
        bool& down = left ? controller->left_trigger_down : controller->right_trigger_down;
        const bool now_down = down ? value >= kTriggerReleaseBelow : value >= kTriggerPressAt;
        if (now_down == down) {
            return;
        }
        down = now_down;
        GamepadEvent event;
        event.gamepad_id = static_cast<uint64_t>(pending.id);
        event.type = down ? GamepadEventType::ButtonPressed : GamepadEventType::ButtonReleased;
        event.button = left ? GamepadButton::LeftTrigger2 : GamepadButton::RightTrigger2;
        emit(event);
    }

    // At most one completion is returned per call, and next_event calls again until none is left.
    // Clearing effect_id reports each rumble only once, and a later release_effect of that id does
    // nothing.
    std::optional<GamepadEvent> take_completed_effect() {
        for (Controller& controller : controllers_) {
            if (controller.effect_id != 0 && controller.effect_end_ms != 0 &&
                SDL_GetTicks64() >= controller.effect_end_ms) {
                controller.effect_id = 0;
                GamepadEvent event;
                event.gamepad_id = static_cast<uint64_t>(controller.id);
                event.type = GamepadEventType::ForceFeedbackCompleted;
                return event;
            }
        }
        return std::nullopt;
    }

    Controller* find(SDL_JoystickID id) {
        for (Controller& controller : controllers_) {
            if (controller.id == id) {
                return &controller;
            }
        }
        return nullptr;
    }
    Controller* find_by_gamepad_id(uint64_t gamepad_id) {
        // SDL instance ids are 32-bit signed. Anything larger cannot be one, including a negative
        // id that was turned into uint64_t, so the narrowing cast below is never wrong.
        if (gamepad_id > static_cast<uint64_t>(INT32_MAX)) {
            return nullptr;
        }
        return find(static_cast<SDL_JoystickID>(gamepad_id));
    }

    Controller* open_device(int device) {
        SDL_GameController* opened = SDL_GameControllerOpen(device);
        if (opened == nullptr) {
            return nullptr;
        }
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(opened));
        if (Controller* known = find(id)) {
            // SDL counts opens of the same device, and closing the extra one leaves a single open
            // per Controller. That keeps the one close in close_id in balance.
            SDL_GameControllerClose(opened);  // SDL counted a second open
            return known;
        }
        controllers_.push_back(Controller{.id = id, .controller = opened});
        return &controllers_.back();
    }

    bool open_id(SDL_JoystickID id) {
        // The added event's device index was turned into an instance id when it arrived, because
        // indices shift when devices go. The current index is found again here by that instance
        // id.
        const int count = SDL_NumJoysticks();
        for (int device = 0; device < count; ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == id && SDL_IsGameController(device)) {
                return open_device(device) != nullptr;
            }
        }
        return false;  // gone again before this event was drained
    }

    bool close_id(SDL_JoystickID id) {
        for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
            if (it->id == id) {
                SDL_GameControllerClose(it->controller);
                controllers_.erase(it);
                return true;
            }
        }
        return false;
    }

    std::mutex pending_mutex_;
    // on_event touches only this vector; controllers_ and every other member below are used only
    // through the backend's own methods.
    std::vector<Pending> pending_;  // guarded by pending_mutex_, filled by on_event
    // Taken over from pending_ and handed out one at a time; both vectors keep
    // their capacity, so draining allocates nothing in the steady state.
    std::vector<Pending> draining_;
    size_t draining_pos_ = 0;
    // Two slots are enough because one SDL event yields at most two engine events.
    std::array<GamepadEvent, 2> ready_{};  // made from one SDL event
    size_t ready_count_ = 0;
    size_t ready_pos_ = 0;
    std::vector<Controller> controllers_;
};

}  // namespace

// --- Construction -------------------------------------------------------------

Result<std::unique_ptr<GamepadBackend>> make_sdl_gamepad_backend() {
    // The destructor's SDL_QuitSubSystem balances this init, unless SDL has already been shut down
    // by then.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return fail(std::string("Failed to initialise the gamepad library: ") + SDL_GetError());
    }
    auto backend = std::make_unique<SdlGamepadBackend>();
    // The backend is on the heap before SDL gets its address. Moving the unique_ptr into the
    // Result does not move the object, so the pointer SDL holds stays valid.
    backend->watch();
    return backend;
}

}  // namespace zunt::platform
