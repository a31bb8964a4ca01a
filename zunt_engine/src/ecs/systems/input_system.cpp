/*
 * Builds this frame's InputComponent from the gamepad backend's events and the engine's input
 * queue, then carries out the game's haptic commands. input_system holds the gamepad lock once to
 * turn backend events into records through gamepad_record and push them onto the engine's queue.
 * It then clears the per-frame fields, and process_input_queue drains the queue through
 * apply_input_event. The clearing has to come before the queue is applied, or this frame's presses
 * and movements would be wiped. Rumble handles live in effects_in_flight, keyed by gamepad id, and
 * carry_out_haptic_commands replaces or drops them under the same lock.
 */
#include "ecs/systems/input_system.hpp"

#include <vector>

#include "engine.hpp"
#include "input/gamepads.hpp"

namespace zunt {
namespace {

// Clears only the fields that describe one frame: the just-pressed and just-released sets and the
// summed mouse movement and wheel amounts. Held buttons and mouse_position carry over to the next
// frame.
void reset_frame_fields(InputComponent& input) {
    input.keys_just_pressed.reset();
    input.keys_just_released.reset();
    input.mouse_buttons_just_pressed = {};
    input.mouse_buttons_just_released = {};
    input.gamepad_buttons_just_pressed.reset();
    input.gamepad_buttons_just_released.reset();
    input.mouse_delta = {0.0f, 0.0f};
    input.wheel_lines = {0.0f, 0.0f};
    input.wheel_pixels = {0.0f, 0.0f};
}

// Moves the in-flight entries of the gamepad into `out`.
void take_effects_of(InputComponent& input, uint64_t gamepad_id, std::vector<InFlight>& out) {
    // Two passes: matching entries are first moved into `out` in their stored order, then the
    // moved-from entries are erased by the same gamepad_id test.
    for (InFlight& entry : input.effects_in_flight) {
        if (entry.gamepad_id == gamepad_id) {
            out.push_back(std::move(entry));
        }
    }
    std::erase_if(input.effects_in_flight,
                  [gamepad_id](const InFlight& entry) { return entry.gamepad_id == gamepad_id; });
}

// A new rumble replaces the one a gamepad plays, so its entries go; so do
// all of them on Stop. Handles end their effect by locking GAMEPADS, so the
// ones taken out are released only once the lock is given back.
void carry_out_haptic_commands(InputComponent& input) {
    // A frame without commands never takes the gamepad lock.
    if (input.haptic_commands.empty()) {
        return;
    }
    std::vector<InFlight> ended;
    {
        const gamepads::Lock lock = gamepads::lock();
        while (!input.haptic_commands.empty()) {
            const HapticCommand command = input.haptic_commands.front();
            input.haptic_commands.pop_front();
            take_effects_of(input, command.gamepad_id, ended);
            if (command.kind == HapticCommand::Kind::Rumble) {
                GamepadEffect effect =
                    gamepads::play_rumble(lock, command.gamepad_id, command.effect);
                // A rumble that fails to start is not kept; the gamepad's earlier entries were
                // already taken out, so it is left with none.
                if (effect) {
                    input.effects_in_flight.push_back(
                        InFlight{std::move(effect), command.gamepad_id});
                }
            }
        }
    }
}

}  // namespace

// ButtonRepeated becomes the same record as a press, so each repeat of a held button reaches
// set_gamepad_button again; the third argument is true only for ButtonReleased.
std::optional<InputEvent> gamepad_record(const platform::GamepadEvent& event) {
    using platform::GamepadEventType;
    const uint64_t id = event.gamepad_id;
    const auto button = static_cast<uint8_t>(event.button);
    switch (event.type) {
        case GamepadEventType::ButtonPressed:
        case GamepadEventType::ButtonRepeated:
            return InputEvent::gamepad_button(id, button, false);
        case GamepadEventType::ButtonReleased:
            return InputEvent::gamepad_button(id, button, true);
        case GamepadEventType::AxisChanged:
            return InputEvent::gamepad_axis(id, static_cast<uint8_t>(event.axis), event.value);
        case GamepadEventType::Connected:
            return InputEvent::gamepad_event(id, GamepadEventKind::Connected);
        case GamepadEventType::Disconnected:
            return InputEvent::gamepad_event(id, GamepadEventKind::Disconnected);
        case GamepadEventType::ForceFeedbackCompleted:
            return InputEvent::gamepad_event(id, GamepadEventKind::EffectCompleted);
        case GamepadEventType::ButtonChanged:
        case GamepadEventType::Dropped:
            return std::nullopt;
    }
    // Reached only for a type value outside the listed enumerators.
    return std::nullopt;
}

// `released` is worked out once; only key, mouse-button and gamepad-button records use it.
void apply_input_event(InputComponent& input, const InputEvent& event) {
    const bool released = event.state == ElementState::Released;
    switch (event.kind) {
        case InputEventKind::KeyboardKey:
            input.set_key(event.code, released);
            return;
        case InputEventKind::MouseButton:
            input.set_mouse_button(static_cast<MouseButton>(event.code), released);
            return;
        // Movement and wheel records add up over the frame: a frame that
        // brings several keeps all of them, not only the last.
        case InputEventKind::MouseWheel:
            // The unit picks the field: pixel amounts arrive as doubles in f64 and are narrowed to
            // float, and any other sub_kind is read as lines from f32. For example, two one-line
            // wheel records in one frame leave wheel_lines.y at 2.
            if (event.sub_kind == static_cast<uint8_t>(MouseWheelUnit::Pixels)) {
                input.wheel_pixels +=
                    glm::vec2(static_cast<float>(event.f64.x), static_cast<float>(event.f64.y));
            } else {
                input.wheel_lines += glm::vec2(event.f32.x, event.f32.y);
            }
            return;
        case InputEventKind::MouseDelta:
            input.mouse_delta += glm::vec2(event.f32.x, event.f32.y);
            return;
        // The position is replaced, not summed, so the last record of the frame wins.
        case InputEventKind::MousePosition:
            input.mouse_position = {event.f32.x, event.f32.y};
            return;
        case InputEventKind::Gamepad:
            break;
    }
    // For gamepad records, sub_kind holds the GamepadEventKind and code holds the button or axis
    // index.
    const uint64_t id = event.gamepad.id;
    switch (static_cast<GamepadEventKind>(event.sub_kind)) {
        case GamepadEventKind::Button:
            input.set_gamepad_button(id, event.code, released);
            return;
        case GamepadEventKind::Axis:
            input.set_gamepad_axis(id, event.code, event.gamepad.value);
            return;
        case GamepadEventKind::Connected:
            input.connect_gamepad(id);
            return;
        case GamepadEventKind::Disconnected:
            input.disconnect_gamepad(id);
            return;
        case GamepadEventKind::EffectCompleted:
            input.end_effects_of(id);
            return;
    }
}

// An empty queue succeeds even without an InputComponent. Each record is copied off the front
// before it is popped, so on success the queue is left empty.
Status process_input_queue(Engine& engine) {
    InputQueue& queue = engine.input_queue();
    if (queue.empty()) {
        return {};
    }
    // Looked up before any record is taken, so a missing component loses none.
    Result<InputComponent*> found = engine.get_global_component_mut<InputComponent>();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    InputComponent& input = **found;
    while (!queue.empty()) {
        const InputEvent event = queue.front();
        queue.pop_front();
        apply_input_event(input, event);
    }
    return {};
}

// The component is looked up before the lock is taken so the first-connection step can use it. Its
// absence is reported only after the backend's events have been queued.
Status input_system(Engine& engine) {
    Result<InputComponent*> found = engine.get_global_component_mut<InputComponent>();
    // One hold of GAMEPADS a frame: the backend's events go to the queue
    // (even without an input component, so none is lost), and the gamepads
    // connected before the first frame are taken while no player has one.
    {
        const gamepads::Lock lock = gamepads::lock();
        if (platform::GamepadBackend* backend = lock.backend()) {
            while (std::optional<platform::GamepadEvent> event = backend->next_event()) {
                if (std::optional<InputEvent> record = gamepad_record(*event)) {
                    engine.input_queue().push_back(*record);
                }
            }
            // Runs only while no gamepad holds a player slot; after that, connections arrive as
            // Connected records.
            if (found && (*found)->player_ids.empty()) {
                for (uint64_t id : backend->connected_gamepads()) {
                    (*found)->connect_gamepad(id);
                }
            }
        }
    }
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    InputComponent& input = **found;
    // Cleared before the queue is applied, so the records of this frame survive into the game's
    // systems.
    reset_frame_fields(input);

    if (Status processed = process_input_queue(engine); !processed) {
        return processed;
    }
    // Runs after the queue, so effect completions applied this frame come before the new commands
    // take a gamepad's entries.
    carry_out_haptic_commands(input);
    return {};
}

}  // namespace zunt
