// A scripted gamepad library installed as GAMEPADS for one test: events and
// the connected list are set by the test, rumble calls are recorded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/gamepads.hpp"

namespace zunt::testing {

struct FakeGamepads {
    std::deque<platform::GamepadEvent> events;  // handed out front first
    std::vector<uint64_t> connected;            // what listing answers
    int listings = 0;
    // "play <gamepad> #<n>" and "release #<n>" (of effects playing), n
    // counting this fake's effects from 1.
    std::vector<std::string> calls;
    std::set<uint64_t> playing;        // effect ids
    std::map<uint64_t, int> ordinals;  // effect id to n

    void push(uint64_t id, platform::GamepadEventType type,
              GamepadButton button = GamepadButton::South) {
        platform::GamepadEvent event;
        event.gamepad_id = id;
        event.type = type;
        event.button = button;
        events.push_back(event);
    }
    void push_axis(uint64_t id, GamepadAxis axis, float value) {
        platform::GamepadEvent event;
        event.gamepad_id = id;
        event.type = platform::GamepadEventType::AxisChanged;
        event.axis = axis;
        event.value = value;
        events.push_back(event);
    }
};

class FakeGamepadBackend final : public platform::GamepadBackend {
  public:
    explicit FakeGamepadBackend(std::shared_ptr<FakeGamepads> state) : state_(std::move(state)) {}

    std::optional<platform::GamepadEvent> next_event() override {
        if (state_->events.empty()) {
            return std::nullopt;
        }
        platform::GamepadEvent event = state_->events.front();
        state_->events.pop_front();
        return event;
    }
    std::vector<uint64_t> connected_gamepads() override {
        ++state_->listings;
        return state_->connected;
    }
    bool play_rumble(uint64_t gamepad_id, const RumbleEffect&, uint64_t effect_id) override {
        const int n = static_cast<int>(state_->ordinals.size()) + 1;
        state_->ordinals.emplace(effect_id, n);
        state_->calls.push_back("play " + std::to_string(gamepad_id) + " #" + std::to_string(n));
        state_->playing.insert(effect_id);
        return true;
    }
    void release_effect(uint64_t effect_id) override {
        if (state_->playing.erase(effect_id) != 0) {
            state_->calls.push_back("release #" + std::to_string(state_->ordinals[effect_id]));
        }
    }

  private:
    std::shared_ptr<FakeGamepads> state_;
};

// Installs a fake GAMEPADS for the scope's lifetime; afterwards the next use
// makes the real one again.
class ScopedFakeGamepads {
  public:
    ScopedFakeGamepads() {
        gamepads::reset_for_test(
            [state = fake]() -> Result<std::unique_ptr<platform::GamepadBackend>> {
                return std::make_unique<FakeGamepadBackend>(state);
            });
    }
    ~ScopedFakeGamepads() { gamepads::reset_for_test({}); }
    ScopedFakeGamepads(const ScopedFakeGamepads&) = delete;
    ScopedFakeGamepads& operator=(const ScopedFakeGamepads&) = delete;

    std::shared_ptr<FakeGamepads> fake = std::make_shared<FakeGamepads>();
};

}  // namespace zunt::testing
