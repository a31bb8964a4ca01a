/*
 * Builds InputEvent records through static factories. Each factory sets the kind and fills only
 * the small fields and the union member that kind uses; everything else keeps the constructor's
 * zeros. Gamepad button and axis events start from gamepad_event, which sets the Gamepad kind, the
 * sub-kind and the id with value 0; the caller then adds the code and the state or value.
 */
#include "ecs/components/input_event.hpp"

namespace zunt {

InputEvent InputEvent::keyboard_key(ElementState state, uint8_t key_number) {
    InputEvent event;
    event.kind = InputEventKind::KeyboardKey;
    event.state = state;
    // The key number travels in the shared code byte.
    event.code = key_number;
    return event;
}

InputEvent InputEvent::mouse_button(MouseButton button, ElementState state, uint16_t other_number) {
    InputEvent event;
    event.kind = InputEventKind::MouseButton;
    event.state = state;
    // code holds the raw MouseButton value (Left 0, Right 1, Middle 2); button_number matters only
    // when the button is Other.
    event.code = static_cast<uint8_t>(button);
    event.button_number = other_number;
    return event;
}

InputEvent InputEvent::mouse_wheel_lines(float x, float y) {
    InputEvent event;
    event.kind = InputEventKind::MouseWheel;
    // The sub-kind tells a reader whether f32 or f64 is the live union member, since both wheel
    // kinds share MouseWheel.
    event.sub_kind = static_cast<uint8_t>(MouseWheelUnit::Lines);
    event.f32 = {x, y};
    return event;
}

InputEvent InputEvent::mouse_wheel_pixels(double x, double y) {
    InputEvent event;
    event.kind = InputEventKind::MouseWheel;
    event.sub_kind = static_cast<uint8_t>(MouseWheelUnit::Pixels);
    // Pixel deltas keep double precision in f64, unlike line deltas, which use f32.
    event.f64 = {x, y};
    return event;
}

InputEvent InputEvent::mouse_delta(float x, float y) {
    InputEvent event;
    event.kind = InputEventKind::MouseDelta;
    event.f32 = {x, y};
    return event;
}

InputEvent InputEvent::mouse_position(float x, float y) {
    InputEvent event;
    event.kind = InputEventKind::MousePosition;
    event.f32 = {x, y};
    return event;
}

InputEvent InputEvent::gamepad_button(uint64_t id, uint8_t button, bool released) {
    InputEvent event = gamepad_event(id, GamepadEventKind::Button);
    event.code = button;
    // The released flag becomes an ElementState, so a consumer reads buttons the same way as keys.
    event.state = released ? ElementState::Released : ElementState::Pressed;
    return event;
}

InputEvent InputEvent::gamepad_axis(uint64_t id, uint8_t axis, float value) {
    InputEvent event = gamepad_event(id, GamepadEventKind::Axis);
    event.code = axis;
    event.gamepad.value = value;
    return event;
}

InputEvent InputEvent::gamepad_event(uint64_t id, GamepadEventKind kind) {
    InputEvent event;
    event.kind = InputEventKind::Gamepad;
    event.sub_kind = static_cast<uint8_t>(kind);
    // Value 0 covers the non-axis kinds; gamepad_axis overwrites it afterwards.
    event.gamepad = {id, 0.0f};
    return event;
}

}  // namespace zunt
