// GAMEPADS: the process-wide gamepad library instance behind a mutex, and
// the handles of the rumble effects it plays.
//
// The instance is created by the first `gamepads::lock()` (the first run of
// the input system) and kept while this code is loaded: a new engine after a
// game reload finds it in place. It goes only at the end of the process or
// when the runtime library holding this code is closed, so that no callback
// into unloaded code stays registered with the library. When the library
// cannot start, that is logged once under "input" and the engine goes on
// without gamepads: the lock then holds no backend. Each copy of this code
// (the host's, the runtime library's) has its own instance; only the one
// whose input system runs ever creates it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "error.hpp"
#include "input/gamepad_backend.hpp"

namespace zunt {

// A rumble playing on a gamepad. Releasing the handle (destroying or
// resetting it) ends the effect if it still plays. Move-only. The handle
// carries the release function of the code that made it, so it may be
// dropped by any copy of the engine code.
class GamepadEffect {
  public:
    using ReleaseFn = void (*)(uint64_t effect_id);

    GamepadEffect() = default;
    GamepadEffect(uint64_t id, ReleaseFn release) : id_(id), release_(release) {}
    ~GamepadEffect() { reset(); }
    GamepadEffect(GamepadEffect&& other) noexcept
        : id_(std::exchange(other.id_, 0)), release_(other.release_) {}
    GamepadEffect& operator=(GamepadEffect&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            release_ = other.release_;
        }
        return *this;
    }
    GamepadEffect(const GamepadEffect&) = delete;
    GamepadEffect& operator=(const GamepadEffect&) = delete;

    // 0 for an empty handle.
    uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    // Must not be called while GAMEPADS is locked by this thread.
    void reset() {
        if (id_ != 0 && release_ != nullptr) {
            release_(id_);
        }
        id_ = 0;
    }

  private:
    uint64_t id_ = 0;
    ReleaseFn release_ = nullptr;
};

namespace gamepads {

using BackendFactory = std::function<Result<std::unique_ptr<platform::GamepadBackend>>()>;

// Exclusive use of GAMEPADS while it lives.
class Lock {
  public:
    // Null when the gamepad library could not start.
    platform::GamepadBackend* backend() const { return backend_; }

  private:
    friend Lock lock();
    Lock(std::unique_lock<std::mutex> guard, platform::GamepadBackend* backend)
        : guard_(std::move(guard)), backend_(backend) {}

    std::unique_lock<std::mutex> guard_;
    platform::GamepadBackend* backend_ = nullptr;
};

// Locks GAMEPADS, creating the instance first on first use.
Lock lock();

// Starts a rumble on the gamepad; an empty handle when there is no library,
// the gamepad is unknown or cannot rumble.
GamepadEffect play_rumble(const Lock& lock, uint64_t gamepad_id, const RumbleEffect& effect);

// For tests: destroys the current instance, if any, and makes the next lock()
// create one with `factory` (the SDL backend when empty). Handles of the old
// instance stay harmless: their release finds no such effect.
void reset_for_test(BackendFactory factory);

}  // namespace gamepads
}  // namespace zunt
