#include "ecs/systems/input_system.hpp"

#include "engine.hpp"

namespace zunt {

// The per-frame reset of the input state. Draining the queue and the
// gamepads join with the input entry points.
Status input_system(Engine& engine) {
    Result<InputComponent*> found = engine.get_global_component_mut<InputComponent>();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    InputComponent& input = **found;
    input.keys_just_pressed.reset();
    input.keys_just_released.reset();
    input.mouse_buttons_just_pressed = {};
    input.mouse_buttons_just_released = {};
    input.gamepad_buttons_just_pressed.reset();
    input.gamepad_buttons_just_released.reset();
    input.mouse_delta = {0.0f, 0.0f};
    input.wheel_lines = {0.0f, 0.0f};
    input.wheel_pixels = {0.0f, 0.0f};
    return {};
}

}  // namespace zunt
