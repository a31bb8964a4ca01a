// A copy of every system's profiler timings, taken once per frame for the
// debug window and its JSON export. It owns its data and refers back to
// nothing in the engine.
#pragma once

#include <string>
#include <vector>

#include "ecs/systems/system_manager.hpp"
#include "timer.hpp"

namespace zunt {

struct SystemTimerSnapshot {
    std::string name;
    // The finished top-level records of the system's timer, in order. A
    // system that has not run yet, is disabled, or is still running (its
    // context open) has none.
    std::vector<TimerRecord> records;
    float total_ms = -0.0f;  // Timer::total_duration
};

struct PhaseSnapshot {
    UpdatePhase phase = UpdatePhase::Game;
    std::vector<SystemTimerSnapshot> systems;  // in the order they were added

    // Sum of the systems' totals, from negative zero.
    float total_ms() const;
};

// One snapshot per phase of the manager, in phase order, written over
// `phases`: the memory of an earlier snapshot is used again.
void copy_phase_snapshots(const SystemManager& systems, std::vector<PhaseSnapshot>& phases);

}  // namespace zunt
