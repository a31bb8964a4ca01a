// The gamepad backend over SDL 2's game-controller API, with rumble.
//
// SDL has one event queue, pumped by the host's event loop. The backend
// watches that queue (SDL_AddEventWatch) and keeps its own copy of every
// controller event, so the host needs to do nothing for gamepads: it pumps
// and polls as usual and may ignore the controller events it sees. Every
// game controller the backend learns of (at start, by a device-added event or
// by listing) is opened, which is what makes SDL report its buttons and axes.
//
// The gamepad id is SDL's joystick instance id: unique for the process, new
// for every connection (a re-plugged pad comes back under a new id).
//
// Extra controller mappings come from the environment variable
// SDL_GAMECONTROLLERCONFIG, which SDL reads itself.
#pragma once

#include <memory>

#include "error.hpp"
#include "input/gamepad_backend.hpp"

namespace zunt::platform {

// Starts SDL's game-controller subsystem (which may fail: no error is fatal
// here) and begins watching the event queue. Destroying the backend closes its
// controllers and stops the subsystem again.
Result<std::unique_ptr<GamepadBackend>> make_sdl_gamepad_backend();

// SDL_GameControllerButton to the engine's button: A south, B east, X west,
// Y north, the shoulders LeftTrigger and RightTrigger, back Select, guide
// Mode; every other button (misc, paddles, touchpad, invalid) is Mode.
GamepadButton gamepad_button_from_sdl(int sdl_button);
// SDL_GameControllerAxis to the engine's axis; the triggers are LeftZ and
// RightZ, anything unknown LeftStickX.
GamepadAxis gamepad_axis_from_sdl(int sdl_axis);

}  // namespace zunt::platform
