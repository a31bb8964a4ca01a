// The input system: turns the gamepad library's events and the queued input
// records into this frame's InputComponent, before the game's systems run.
#pragma once

#include <optional>

#include "ecs/components/input_component.hpp"
#include "ecs/components/input_event.hpp"
#include "error.hpp"
#include "input/gamepad_backend.hpp"

namespace zunt {

class Engine;

// Once per frame, first in PreGame:
// 1. queues a record for each pending gamepad event (GAMEPADS locked);
// 2. clears the per-frame fields of InputComponent (GlobalComponentNotFound
//    when it is missing; every queued record then stays queued);
// 3. when no gamepad holds a slot, connects the gamepads present now;
// 4. applies the whole queue, oldest first;
// 5. carries out the haptic commands the game queued.
Status input_system(Engine& engine);

// Step 4: applies and removes every queued record.
Status process_input_queue(Engine& engine);

// What one record does to the component.
void apply_input_event(InputComponent& input, const InputEvent& event);

// The record a gamepad event becomes; none for analogue button values and
// dropped events.
std::optional<InputEvent> gamepad_record(const platform::GamepadEvent& event);

}  // namespace zunt
