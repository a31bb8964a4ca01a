// SDL 2's keyboard and mouse codes to the engine's.
//
// The host hands SDL's keyboard record through unchanged; whoever turns it
// into an engine call takes the physical key from it:
//   engine.pass_keyboard_key_input(key_code_from_scancode(event.key.keysym.scancode),
//                                  event.key.state == SDL_PRESSED ? ElementState::Pressed
//                                                                 : ElementState::Released);
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "input/key_code.hpp"

namespace zunt::platform {

// The engine's key for a physical key (SDL_Keysym::scancode); none for
// SDL_SCANCODE_UNKNOWN and for keys the engine has no number for.
std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode);

// SDL's mouse button (SDL_MouseButtonEvent::button: 1 left, 2 middle, 3 right,
// 4 X1, 5 X2) to the button code of the runtime's mouse-button call (0 left,
// 1 right, 2 middle, 3 back, 4 forward, 5 + n the other button n). Other
// buttons keep SDL's number: SDL's button 6 becomes code 11.
uint32_t mouse_button_code_from_sdl(uint8_t sdl_button);

}  // namespace zunt::platform
