// Game controllers that SDL keeps in memory (virtual joysticks), for tests
// of gamepad input without hardware or a display, rumble included.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunt::testing {

// Holds SDL's game-controller subsystem while it lives (counted by SDL, so
// it may overlap a gamepad backend's own hold).
class SdlControllerSubsystem {
  public:
    SdlControllerSubsystem() { ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0; }
    ~SdlControllerSubsystem() {
        if (ok_) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
    }
    SdlControllerSubsystem(const SdlControllerSubsystem&) = delete;
    SdlControllerSubsystem& operator=(const SdlControllerSubsystem&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// One virtual controller with every standard button and axis, and rumble.
// Attached on construction, detached by detach() or destruction. Needs the
// game-controller subsystem.
class VirtualGamepad {
  public:
    struct Rumble {
        uint16_t low;
        uint16_t high;
    };

    explicit VirtualGamepad(std::string name = "zunt test pad") : name_(std::move(name)) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name_.c_str();
        desc.userdata = this;
        desc.Rumble = &VirtualGamepad::on_rumble;
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        if (device < 0) {
            throw std::runtime_error(std::string("SDL_JoystickAttachVirtualEx: ") + SDL_GetError());
        }
        id_ = SDL_JoystickGetDeviceInstanceID(device);
        joystick_ = SDL_JoystickOpen(device);  // to set its buttons and axes
    }
    ~VirtualGamepad() { detach(); }
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    SDL_JoystickID instance_id() const { return id_; }
    uint64_t gamepad_id() const { return static_cast<uint64_t>(id_); }

    void set_button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    void set_axis(SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    }
    // A trigger as the controller reports it, 0 to 32767: SDL's mapping for
    // virtual pads spreads the joystick's full range over that.
    void set_trigger(SDL_GameControllerAxis trigger, int16_t value) {
        set_axis(trigger, static_cast<int16_t>(2 * int{value} - 32768));
    }

    void detach() {
        if (joystick_ == nullptr) {
            return;
        }
        const int count = SDL_NumJoysticks();
        for (int device = 0; device < count; ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == id_) {
                SDL_JoystickDetachVirtual(device);
                break;
            }
        }
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }

    // Every call of the pad's rumble, oldest first (SDL's own stop at the
    // end of a duration included, as 0, 0).
    std::vector<Rumble> rumbles;

  private:
    static int SDLCALL on_rumble(void* self, uint16_t low, uint16_t high) {
        static_cast<VirtualGamepad*>(self)->rumbles.push_back(Rumble{low, high});
        return 0;
    }

    std::string name_;
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace zunt::testing
