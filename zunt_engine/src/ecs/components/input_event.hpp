// The input record: keyboard, mouse and gamepad events queued on the engine
// and drained into `InputComponent` once per frame by the input system.
//
// A 24-byte tagged record, copied by value: the kind and small fields first,
// then either two 32-bit floats, two 64-bit floats or a gamepad id with a value.
#pragma once

#include <cstdint>

#include "input/key_code.hpp"

namespace zunt {

enum class ElementState : uint8_t { Pressed = 0, Released = 1 };

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward, Other };

enum class MouseWheelUnit : uint8_t { Lines, Pixels };

enum class GamepadEventKind : uint8_t { Button, Axis, Connected, Disconnected, EffectCompleted };

enum class InputEventKind : uint8_t {
    MouseButton,
    MouseWheel,
    MouseDelta,
    MousePosition,
    KeyboardKey,
    Gamepad,
};

struct InputEvent {
    InputEventKind kind = InputEventKind::MouseDelta;
    // KeyboardKey and MouseButton: pressed or released. Gamepad Button:
    // Released is the released flag.
    ElementState state = ElementState::Pressed;
    // KeyboardKey: the key number. MouseButton: a MouseButton value. Gamepad:
    // the engine button or axis index.
    uint8_t code = 0;
    // MouseWheel: a MouseWheelUnit. Gamepad: a GamepadEventKind.
    uint8_t sub_kind = 0;
    // MouseButton Other: the window library's button number.
    uint16_t button_number = 0;
    union {
        struct {
            float x;
            float y;
        } f32;  // MouseDelta, MousePosition, MouseWheel in lines
        struct {
            double x;
            double y;
        } f64;  // MouseWheel in pixels
        struct {
            uint64_t id;
            float value;  // Axis only
        } gamepad;
    };

    InputEvent() : f64{0.0, 0.0} {}

    static InputEvent keyboard_key(ElementState state, uint8_t key_number);
    static InputEvent mouse_button(MouseButton button, ElementState state,
                                   uint16_t other_number = 0);
    static InputEvent mouse_wheel_lines(float x, float y);
    static InputEvent mouse_wheel_pixels(double x, double y);
    static InputEvent mouse_delta(float x, float y);
    static InputEvent mouse_position(float x, float y);
    static InputEvent gamepad_button(uint64_t id, uint8_t button, bool released);
    static InputEvent gamepad_axis(uint64_t id, uint8_t axis, float value);
    static InputEvent gamepad_event(uint64_t id, GamepadEventKind kind);
};

static_assert(sizeof(InputEvent) == 24);

}  // namespace zunt
