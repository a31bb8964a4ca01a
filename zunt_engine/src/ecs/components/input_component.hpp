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
#include "input/gamepad_backend.hpp"
#include "input/gamepads.hpp"

namespace zunt {

// A player number, 0 to 3.
struct PlayerId {
    uint8_t value = 0;

    // "Invalid PlayerId value: {}" for 4 and above.
    static Result<PlayerId> try_from(uint8_t value);
    bool operator==(const PlayerId&) const = default;
};

inline constexpr size_t kMaxPlayers = 4;

// Mouse buttons tracked by the component: left, middle, right.
enum class MouseButtonIndex : uint8_t { Left = 0, Middle = 1, Right = 2 };

// A haptic request of the game, carried out by the next frame's input system.
struct HapticCommand {
    enum class Kind : uint8_t {
        Rumble,  // start `effect` on the gamepad, replacing the rumble it plays
        Stop,    // end every effect of the gamepad
    };
    Kind kind = Kind::Rumble;
    uint64_t gamepad_id = 0;
    RumbleEffect effect;  // Rumble only
};

// An effect being played and the gamepad it plays on; dropping the entry
// ends the effect.
struct InFlight {
    GamepadEffect effect;
    uint64_t gamepad_id = 0;
};

// Every set, flag and number starts at zero, every slot empty. Player p's
// gamepad buttons are bits 17p to 17p + 16, its axes entries 8p to 8p + 7.
struct InputComponent {
    std::array<std::optional<uint64_t>, kMaxPlayers> gamepad_slots{};  // slot n: player n
    std::deque<HapticCommand> haptic_commands;                         // oldest first
    std::vector<InFlight> effects_in_flight;
    std::unordered_map<uint64_t, PlayerId> player_ids;  // every gamepad holding a slot
    std::bitset<256> keys_just_pressed;                 // bit k: key number k
    std::bitset<256> keys_just_released;
    std::bitset<256> keys_held;
    glm::vec2 mouse_delta{0.0f, 0.0f};              // sum of this frame's movement records
    glm::vec2 mouse_position{0.0f, 0.0f};           // physical pixels
    glm::vec2 wheel_lines{0.0f, 0.0f};              // sum of this frame's wheel records
    glm::vec2 wheel_pixels{0.0f, 0.0f};             // sum of this frame's wheel records
    std::bitset<128> gamepad_buttons_just_pressed;  // bit 17 * player + button
    std::bitset<128> gamepad_buttons_just_released;
    std::bitset<128> gamepad_buttons_held;
    // Entry 8 * player + axis; values below 0.05 in size read as 0.
    std::array<float, kMaxPlayers * kGamepadAxisCount> gamepad_axes{};
    std::array<bool, 3> mouse_buttons_just_pressed{};  // index: MouseButtonIndex
    std::array<bool, 3> mouse_buttons_just_released{};
    std::array<bool, 3> mouse_buttons_held{};

    // --- Readers for the game ---------------------------------------------

    bool key_held(KeyCode key) const { return keys_held[static_cast<size_t>(key)]; }
    bool key_just_pressed(KeyCode key) const { return keys_just_pressed[static_cast<size_t>(key)]; }
    bool key_just_released(KeyCode key) const {
        return keys_just_released[static_cast<size_t>(key)];
    }
    bool mouse_button_held(MouseButtonIndex button) const {
        return mouse_buttons_held[static_cast<size_t>(button) % 3];
    }
    bool mouse_button_just_pressed(MouseButtonIndex button) const {
        return mouse_buttons_just_pressed[static_cast<size_t>(button) % 3];
    }
    bool mouse_button_just_released(MouseButtonIndex button) const {
        return mouse_buttons_just_released[static_cast<size_t>(button) % 3];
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
                            static_cast<size_t>(axis) % kGamepadAxisCount];
    }
    // Whether the player's slot holds a gamepad.
    bool gamepad_connected(PlayerId player) const {
        return gamepad_slots[player.value % kMaxPlayers].has_value();
    }
    // The player of a gamepad, none when it holds no slot.
    std::optional<PlayerId> player_of(uint64_t gamepad_id) const;

    static size_t gamepad_bit(PlayerId player, GamepadButton button) {
        return size_t{player.value % kMaxPlayers} * kGamepadButtonCount +
               static_cast<size_t>(button) % kGamepadButtonCount;
    }

    // --- Rumble, for the game ---------------------------------------------

    // Queues a rumble on the player's gamepad; the next frame's input system
    // starts it. Nothing when the slot is empty.
    void rumble(PlayerId player, const RumbleEffect& effect);
    // Queues the end of every effect of the player's gamepad.
    void stop_rumble(PlayerId player);

    // --- Changes made by the input system ----------------------------------
    // None fails; an id, button, axis or key out of range changes nothing.

    // The press-and-release rule on key number k: a release sets
    // just-released and clears held; a press of a key not held sets
    // just-pressed and held; a press of a held key (a repeat) changes
    // nothing, so a press earlier in the frame is still seen.
    void set_key(uint8_t key_number, bool released);
    // The same rule for left, middle and right; other buttons change nothing.
    void set_mouse_button(MouseButton button, bool released);
    // The same rule for the button of the gamepad's player; nothing for a
    // gamepad without a slot.
    void set_gamepad_button(uint64_t gamepad_id, uint8_t button, bool released);
    // Stores the value (0 when its size is below 0.05) for the gamepad's
    // player; nothing for a gamepad without a slot.
    void set_gamepad_axis(uint64_t gamepad_id, uint8_t axis, float value);
    // Gives the gamepad the lowest free slot; nothing when it holds one or
    // all four are taken.
    void connect_gamepad(uint64_t gamepad_id);
    // Frees the gamepad's slot, ends its effects, clears its player's buttons
    // and axes; nothing for a gamepad without a slot.
    void disconnect_gamepad(uint64_t gamepad_id);
    // Drops every in-flight effect of the gamepad (slot or not), keeping the
    // order of the others.
    void end_effects_of(uint64_t gamepad_id);
};

}  // namespace zunt
