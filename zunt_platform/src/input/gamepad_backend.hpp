// What the engine needs of a gamepad library: its pending events, the
// gamepads connected now, and rumble effects that end when released.
//
// The engine's gamepad vocabulary (17 buttons, 8 axes, rumble parameters)
// lives here too, so that a backend maps its library's codes onto it and the
// engine's input code never sees the library's own types. `SdlGamepadBackend`
// is the real backend; tests use a scripted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zunt {

inline constexpr size_t kGamepadButtonCount = 17;
inline constexpr size_t kGamepadAxisCount = 8;

// The engine's gamepad buttons; the value is the button's index.
enum class GamepadButton : uint8_t {
    South,
    East,
    North,
    West,
    LeftTrigger,   // upper shoulder button
    RightTrigger,  // upper shoulder button
    LeftTrigger2,  // lower, analogue trigger, pressed past half way
    RightTrigger2,
    Select,
    Start,
    Mode,  // also every button the engine has no name for
    LeftThumb,
    RightThumb,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
};

// The engine's gamepad axes; the value is the axis's index. Sticks run from
// -1 to 1 with X positive to the right and Y positive upward; the analogue
// triggers (LeftZ, RightZ) from 0 released to 1 fully pressed.
enum class GamepadAxis : uint8_t {
    LeftStickX,  // also every axis the engine has no name for
    LeftStickY,
    RightStickX,
    RightStickY,
    LeftZ,
    RightZ,
    DPadX,
    DPadY,
};

// A rumble of both motors. Strengths run from 0 (off) to 1 (full); values
// outside are clamped. A duration of 0 plays until the effect is released or
// replaced; longer ones are capped at 65535 ms.
struct RumbleEffect {
    float strong = 0.0f;  // the low-frequency motor
    float weak = 0.0f;    // the high-frequency motor
    uint32_t duration_ms = 0;
};

}  // namespace zunt

namespace zunt::platform {

enum class GamepadEventType : uint8_t {
    ButtonPressed,
    ButtonRepeated,
    ButtonReleased,
    ButtonChanged,  // an analogue button's value moved
    AxisChanged,
    Connected,
    Disconnected,
    Dropped,  // an event the library filtered out
    ForceFeedbackCompleted,
};

struct GamepadEvent {
    uint64_t gamepad_id = 0;  // the library's identifier of the device
    GamepadEventType type = GamepadEventType::Dropped;
    GamepadButton button = GamepadButton::Mode;  // button events
    GamepadAxis axis = GamepadAxis::LeftStickX;  // AxisChanged
    float value = 0.0f;                          // AxisChanged, ButtonChanged
};

// One instance of a gamepad library. Not thread-safe: the engine holds it
// behind its own mutex.
class GamepadBackend {
  public:
    virtual ~GamepadBackend() = default;

    // The oldest pending event, or none when none is left.
    virtual std::optional<GamepadEvent> next_event() = 0;
    // The ids of the gamepads connected now, in the library's order.
    virtual std::vector<uint64_t> connected_gamepads() = 0;
    // Starts a rumble on the gamepad under the caller's effect id (unique for
    // the process, never 0), replacing the gamepad's current rumble. False
    // when the gamepad is unknown or cannot rumble. A rumble with a duration
    // that runs out yields a ForceFeedbackCompleted event for its gamepad.
    virtual bool play_rumble(uint64_t gamepad_id, const RumbleEffect& effect,
                             uint64_t effect_id) = 0;
    // Ends the effect if it still plays; an unknown id does nothing.
    virtual void release_effect(uint64_t effect_id) = 0;
};

}  // namespace zunt::platform
