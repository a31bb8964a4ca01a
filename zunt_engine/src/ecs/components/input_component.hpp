// The input state of the frame: a global component that the input system
// fills from the input queue before the game's systems run.
//
// Just-pressed and just-released flags last exactly one frame; held flags,
// the cursor position, axes and gamepad slots last until an event changes them.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "ecs/components/input_event.hpp"
#include "error.hpp"

namespace zunt {

// A player number, 0 to 3.
struct PlayerId {
    uint8_t value = 0;

    // "Invalid PlayerId value: {}" for 4 and above.
    static Result<PlayerId> try_from(uint8_t value);
    bool operator==(const PlayerId&) const = default;
};

inline constexpr size_t kMaxPlayers = 4;
inline constexpr size_t kGamepadButtonCount = 17;
inline constexpr size_t kGamepadAxisCount = 8;

enum class GamepadButton : uint8_t {
    South,
    East,
    North,
    West,
    LeftTrigger,
    RightTrigger,
    LeftTrigger2,
    RightTrigger2,
    Select,
    Start,
    Mode,
    LeftThumb,
    RightThumb,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
};

enum class GamepadAxis : uint8_t {
    LeftStickX,
    LeftStickY,
    RightStickX,
    RightStickY,
    LeftZ,
    RightZ,
    DPadX,
    DPadY,
};

// Mouse buttons tracked by the component: left, middle, right.
enum class MouseButtonIndex : uint8_t { Left = 0, Middle = 1, Right = 2 };

// A pending haptic request and an effect being played; the gamepad library's
// effect handles join them with gamepad support.
struct HapticCommand {
    uint64_t gamepad_id = 0;
};
struct InFlight {
    uint64_t gamepad_id = 0;
};

struct InputComponent {
    std::array<std::optional<uint64_t>, kMaxPlayers> gamepad_slots{};
    std::deque<HapticCommand> haptic_commands;
    std::vector<InFlight> effects_in_flight;
    std::unordered_map<uint64_t, PlayerId> player_ids;
    std::bitset<256> keys_just_pressed;
    std::bitset<256> keys_just_released;
    std::bitset<256> keys_held;
    glm::vec2 mouse_delta{0.0f, 0.0f};
    glm::vec2 mouse_position{0.0f, 0.0f};  // physical pixels
    glm::vec2 wheel_lines{0.0f, 0.0f};
    glm::vec2 wheel_pixels{0.0f, 0.0f};
    // Bit 17 * player + button.
    std::bitset<128> gamepad_buttons_just_pressed;
    std::bitset<128> gamepad_buttons_just_released;
    std::bitset<128> gamepad_buttons_held;
    // Entry 8 * player + axis, after the dead zone.
    std::array<float, kMaxPlayers * kGamepadAxisCount> gamepad_axes{};
    std::array<bool, 3> mouse_buttons_just_pressed{};
    std::array<bool, 3> mouse_buttons_just_released{};
    std::array<bool, 3> mouse_buttons_held{};

    // Readers for the game.
    bool key_held(KeyCode key) const { return keys_held[static_cast<size_t>(key)]; }
    bool key_just_pressed(KeyCode key) const { return keys_just_pressed[static_cast<size_t>(key)]; }
    bool key_just_released(KeyCode key) const {
        return keys_just_released[static_cast<size_t>(key)];
    }
    bool mouse_button_held(MouseButtonIndex button) const {
        return mouse_buttons_held[static_cast<size_t>(button)];
    }
    bool mouse_button_just_pressed(MouseButtonIndex button) const {
        return mouse_buttons_just_pressed[static_cast<size_t>(button)];
    }
    bool mouse_button_just_released(MouseButtonIndex button) const {
        return mouse_buttons_just_released[static_cast<size_t>(button)];
    }
    bool gamepad_button_held(PlayerId player, GamepadButton button) const {
        return gamepad_buttons_held[gamepad_bit(player, button)];
    }
    bool gamepad_button_just_pressed(PlayerId player, GamepadButton button) const {
        return gamepad_buttons_just_pressed[gamepad_bit(player, button)];
    }
    bool gamepad_button_just_released(PlayerId player, GamepadButton button) const {
        return gamepad_buttons_just_released[gamepad_bit(player, button)];
    }
    float gamepad_axis(PlayerId player, GamepadAxis axis) const {
        return gamepad_axes[size_t{player.value % kMaxPlayers} * kGamepadAxisCount +
                            static_cast<size_t>(axis)];
    }

    static size_t gamepad_bit(PlayerId player, GamepadButton button) {
        return size_t{player.value % kMaxPlayers} * kGamepadButtonCount +
               static_cast<size_t>(button);
    }
};

}  // namespace zunt
