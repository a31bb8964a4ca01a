#include "input/gamepads.hpp"

#include "input/sdl_gamepad_backend.hpp"
#include "log.hpp"

namespace zunt::gamepads {
namespace {

struct State {
    std::mutex mutex;
    // Guarded by the mutex. Released only when this code goes: at the end of
    // the process, or when the runtime library holding it is closed (nothing
    // made by a library may outlive it).
    std::unique_ptr<platform::GamepadBackend> backend;
    bool started = false;  // creation was tried (and may have failed)
    BackendFactory factory;
    uint64_t last_effect_id = 0;
};

State gamepads_state;

State& state() {
    return gamepads_state;
}

void release_effect(uint64_t effect_id) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.backend) {
        s.backend->release_effect(effect_id);
    }
}

}  // namespace

Lock lock() {
    State& s = state();
    std::unique_lock guard(s.mutex);
    if (!s.started) {
        s.started = true;
        Result<std::unique_ptr<platform::GamepadBackend>> made =
            s.factory ? s.factory() : platform::make_sdl_gamepad_backend();
        if (made) {
            s.backend = std::move(*made);
        } else {
            ZUNT_LOG_WARN("input", "{}; going on without gamepads", made.error()->display());
        }
    }
    return Lock(std::move(guard), s.backend.get());
}

GamepadEffect play_rumble(const Lock& lock, uint64_t gamepad_id, const RumbleEffect& effect) {
    if (lock.backend() == nullptr) {
        return {};
    }
    const uint64_t id = ++state().last_effect_id;
    if (!lock.backend()->play_rumble(gamepad_id, effect, id)) {
        return {};
    }
    return GamepadEffect(id, &release_effect);
}

void reset_for_test(BackendFactory factory) {
    std::unique_ptr<platform::GamepadBackend> old;
    {
        State& s = state();
        std::lock_guard guard(s.mutex);
        old = std::move(s.backend);
        s.started = false;
        s.factory = std::move(factory);
    }
}

}  // namespace zunt::gamepads
