/*
 * Applies the input system's keyboard, mouse and gamepad events to the frame's input state, and
 * queues the game's haptic requests. Key, mouse-button and gamepad-button events all go through
 * one press-and-release helper, which acts on a just-pressed, just-released and held triple.
 * Gamepad events first map the gamepad id to a player through player_ids, which connect_gamepad
 * and disconnect_gamepad keep in step with gamepad_slots. Each player's buttons and axes sit in
 * their own run of one shared bitset or array. Rumble requests only append to haptic_commands,
 * while end_effects_of trims effects_in_flight.
 */
#include "ecs/components/input_component.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zunt {
namespace {

// Readings whose absolute value is below this are stored as 0. For example, a resting stick
// reporting 0.03 or -0.03 reads 0, while 0.05 is kept as it is.
constexpr float kDeadZone = 0.05f;

// The press-and-release rule on position b of a just-pressed, just-released
// and held triple (bitsets or bool arrays).
template <class Flags>
void press_or_release(Flags& just_pressed, Flags& just_released, Flags& held, size_t b,
                      bool released) {
    // A release always sets just-released and clears held, even for a key that was never seen
    // pressed. A press and a release in the same frame therefore leave both just flags set and
    // held clear.
    if (released) {
        just_released[b] = true;
        held[b] = false;
    } else if (!held[b]) {
        just_pressed[b] = true;
        held[b] = true;
    }
    // A press of a held key is a repeat: it changes nothing, so a press the
    // game has not seen yet (one earlier in the same frame) stays.
}

}  // namespace

// Only 0 to 3 pass; for example, 4 fails with "Invalid PlayerId value: 4".
Result<PlayerId> PlayerId::try_from(uint8_t value) {
    if (value >= kMaxPlayers) {
        return fail(fmt::format("Invalid PlayerId value: {}", value));
    }
    return PlayerId{value};
}

// The player is the slot given at connection, so it stays the same until the gamepad disconnects.
std::optional<PlayerId> InputComponent::player_of(uint64_t gamepad_id) const {
    auto found = player_ids.find(gamepad_id);
    if (found == player_ids.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InputComponent::rumble(PlayerId player, const RumbleEffect& effect) {
    // The modulo keeps the index inside the array for a PlayerId built directly with a larger
    // value (5 addresses slot 1). An empty slot queues nothing.
    if (const std::optional<uint64_t>& id = gamepad_slots[player.value % kMaxPlayers]) {
        haptic_commands.push_back(HapticCommand{HapticCommand::Kind::Rumble, *id, effect});
    }
}

void InputComponent::stop_rumble(PlayerId player) {
    // The Stop command carries a default effect that nothing reads.
    if (const std::optional<uint64_t>& id = gamepad_slots[player.value % kMaxPlayers]) {
        haptic_commands.push_back(HapticCommand{HapticCommand::Kind::Stop, *id, {}});
    }
}

// Any uint8_t key number, 0 to 255, fits the 256-bit sets, so no key is out of range.
void InputComponent::set_key(uint8_t key_number, bool released) {
    press_or_release(keys_just_pressed, keys_just_released, keys_held, key_number, released);
}

void InputComponent::set_mouse_button(MouseButton button, bool released) {
    size_t index = 0;
    // MouseButton orders Left, Right, Middle, but the index order is Left, Middle, Right, so each
    // value is mapped explicitly; for example, Right (1) lands at index 2.
    switch (button) {
        case MouseButton::Left:
            index = static_cast<size_t>(MouseButtonIndex::Left);
            break;
        case MouseButton::Middle:
            index = static_cast<size_t>(MouseButtonIndex::Middle);
            break;
        case MouseButton::Right:
            index = static_cast<size_t>(MouseButtonIndex::Right);
            break;
        default:
            return;  // back, forward and others are not tracked
    }
    press_or_release(mouse_buttons_just_pressed, mouse_buttons_just_released, mouse_buttons_held,
                     index, released);
}

void InputComponent::set_gamepad_button(uint64_t gamepad_id, uint8_t button, bool released) {
    const std::optional<PlayerId> player = player_of(gamepad_id);
    if (!player || button >= kGamepadButtonCount) {
        return;
    }
    // Each player's buttons take a run of kGamepadButtonCount bits; for example, player 2, button
    // 3 is bit 2 * kGamepadButtonCount + 3.
    const size_t bit = size_t{player->value} * kGamepadButtonCount + button;
    press_or_release(gamepad_buttons_just_pressed, gamepad_buttons_just_released,
                     gamepad_buttons_held, bit, released);
}

void InputComponent::set_gamepad_axis(uint64_t gamepad_id, uint8_t axis, float value) {
    const std::optional<PlayerId> player = player_of(gamepad_id);
    if (!player || axis >= kGamepadAxisCount) {
        return;
    }
    // fabs makes the dead zone the same on both sides: -0.04 is stored as 0, while -0.5 is stored
    // unchanged.
    gamepad_axes[size_t{player->value} * kGamepadAxisCount + axis] =
        std::fabs(value) < kDeadZone ? 0.0f : value;
}

void InputComponent::connect_gamepad(uint64_t gamepad_id) {
    // An id that already holds a slot keeps its player, so a repeated connect event does not move
    // it.
    if (player_ids.contains(gamepad_id)) {
        return;
    }
    // The lowest empty slot wins. With all four taken the gamepad gets no player, and its button
    // and axis events are then ignored.
    for (uint8_t slot = 0; slot < kMaxPlayers; ++slot) {
        if (!gamepad_slots[slot]) {
            gamepad_slots[slot] = gamepad_id;
            player_ids.emplace(gamepad_id, PlayerId{slot});
            return;
        }
    }
}

void InputComponent::disconnect_gamepad(uint64_t gamepad_id) {
    auto found = player_ids.find(gamepad_id);
    if (found == player_ids.end()) {
        return;
    }
    // The player number is read before the erase, which invalidates found.
    const size_t player = found->second.value;
    player_ids.erase(found);
    gamepad_slots[player].reset();
    end_effects_of(gamepad_id);
    // The player's flags and axes are cleared so the next gamepad given this slot does not start
    // with held buttons or a tilted stick.
    for (size_t button = 0; button < kGamepadButtonCount; ++button) {
        const size_t bit = player * kGamepadButtonCount + button;
        gamepad_buttons_just_pressed[bit] = false;
        gamepad_buttons_just_released[bit] = false;
        gamepad_buttons_held[bit] = false;
    }
    for (size_t axis = 0; axis < kGamepadAxisCount; ++axis) {
        gamepad_axes[player * kGamepadAxisCount + axis] = 0.0f;
    }
}

void InputComponent::end_effects_of(uint64_t gamepad_id) {
    // erase_if removes every match in one pass and keeps the survivors in order.
    std::erase_if(effects_in_flight,
                  [gamepad_id](const InFlight& entry) { return entry.gamepad_id == gamepad_id; });
}

}  // namespace zunt
