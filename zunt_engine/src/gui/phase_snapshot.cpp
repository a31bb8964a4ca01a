#include "gui/phase_snapshot.hpp"

namespace zunt {

float PhaseSnapshot::total_ms() const {
    float total = -0.0f;
    for (const SystemTimerSnapshot& system : systems) {
        total += system.total_ms;
    }
    return total;
}

std::vector<PhaseSnapshot> build_phase_snapshots(const SystemManager& systems) {
    std::vector<PhaseSnapshot> phases;
    phases.reserve(systems.phases().size());
    for (const PhaseSystems& phase : systems.phases()) {
        PhaseSnapshot& snapshot = phases.emplace_back();
        snapshot.phase = phase.phase;
        snapshot.systems.reserve(phase.systems.size());
        for (const auto& [name, system] : phase.systems) {
            SystemTimerSnapshot& copy = snapshot.systems.emplace_back();
            copy.name = system.name;
            if (system.timer) {
                copy.records = system.timer->records();
                copy.total_ms = system.timer->total_duration();
            }
        }
    }
    return phases;
}

}  // namespace zunt
