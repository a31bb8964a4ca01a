// The systems of the engine in three update phases, each in insertion order,
// with a profiling timer per system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/systems/repeat_throttle.hpp"
#include "error.hpp"
#include "timer.hpp"

namespace zunt {

class Engine;

enum class UpdatePhase : uint8_t { PreGame = 0, Game = 1, PostGame = 2 };

// "PreGame", "Game" or "PostGame": the display and debug text.
std::string_view update_phase_name(UpdatePhase phase);

// The work of a system, run once per frame with the engine.
using SystemFunction = Status (*)(Engine& engine);

struct System {
    std::string name;
    // Timings of the most recent run; a fresh, empty timer when added.
    std::optional<Timer> timer;
    SystemFunction function = nullptr;
    bool enabled = true;  // a disabled system is skipped by Engine::update
    UpdatePhase phase = UpdatePhase::Game;
    // How often a failure that repeats every frame reaches the log (PreGame
    // and PostGame; a failing Game system is logged every frame).
    RepeatThrottle failure_log;
    // The timer that a handed-back timer replaced, kept for the system's
    // next run with its memory (see SystemManager::take_spare_timer).
    std::optional<Timer> spare_timer;
};

struct PhaseSystems {
    UpdatePhase phase;
    // (name, system) in insertion order; the name is held twice.
    std::vector<std::pair<std::string, System>> systems;
};

class SystemManager {
  public:
    // An empty manager has no phases at all; the engine builds its own with
    // PreGame, Game and PostGame.
    SystemManager() = default;
    static SystemManager with_phases(std::vector<UpdatePhase> phases);

    const std::vector<PhaseSystems>& phases() const { return phases_; }
    std::vector<PhaseSystems>& phases_mut() { return phases_; }

    // SystemUpdatePhaseNotFound (phase text).
    Result<std::vector<std::pair<std::string, System>>*> phase_systems_mut(UpdatePhase phase);
    // Appends an enabled system with a fresh timer. SystemUpdatePhaseNotFound,
    // or SystemAlreadyExists (name, phase text) when the phase has that name.
    Status add_system(std::string name, SystemFunction function, UpdatePhase phase);
    // SystemUpdatePhaseNotFound, or SystemNotFound (name, phase text).
    Result<System*> get_system(std::string_view name, UpdatePhase phase);
    Result<const System*> get_system(std::string_view name, UpdatePhase phase) const;
    // Replaces the system's timer; on failure the timer is released. The
    // replaced timer becomes the system's spare.
    Status update_system_timer(std::string_view name, UpdatePhase phase, Timer timer);
    // A timer for a system that makes its own: its spare, reset, which keeps
    // the memory of earlier records; a new timer when it has none or the
    // system is not found.
    Timer take_spare_timer(std::string_view name, UpdatePhase phase);
    // Errors as get_system.
    Status set_system_enabled(std::string_view name, UpdatePhase phase, bool enabled);

    // Releases every system; the phases stay.
    void clear();

  private:
    // The system of that name in the phase's first entry, or null.
    System* find_system(std::string_view name, UpdatePhase phase);

    std::vector<PhaseSystems> phases_;
};

}  // namespace zunt
