#include "input/gamepads.hpp"

#include <atomic>

#include "input/sdl_gamepad_backend.hpp"
#include "log.hpp"

namespace zunt::gamepads {
namespace {

struct State {
    std::mutex mutex;
    // Guarded by the mutex. Never released outside tests.
    std::unique_ptr<platform::GamepadBackend> backend;
    bool started = false;  // creation was tried (and may have failed)
    BackendFactory factory;
    uint64_t last_effect_id = 0;
};

std::atomic<State*> created_state{nullptr};

// Never destroyed: the instance outlives every engine of the process.
State& state() {
    static State* const instance = [] {
        auto* made = new State();
        created_state.store(made);
        return made;
    }();
    return *instance;
}

// When this code is unloaded (the runtime library closed) or the process
// ends, the backend must stop calling into it; the instance itself stays.
struct DetachAtUnload {
    ~DetachAtUnload() {
        State* s = created_state.load();  // none in a copy that never used it
        if (s == nullptr) {
            return;
        }
        std::lock_guard guard(s->mutex);
        if (s->backend) {
            s->backend->detach();
        }
    }
};
DetachAtUnload detach_at_unload;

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
