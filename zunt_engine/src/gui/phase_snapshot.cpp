/*
 * Copies each system's timer records and totals out of the SystemManager into owned PhaseSnapshot
 * values, one per phase in the manager's order; resizing the output in place lets each call reuse
 * an earlier snapshot's memory.
 */
#include "gui/phase_snapshot.hpp"

namespace zunt {

float PhaseSnapshot::total_ms() const {
    // From negative zero, a phase with no systems, or with only untimed ones, sums to -0.0.
    float total = -0.0f;
    for (const SystemTimerSnapshot& system : systems) {
        total += system.total_ms;
    }
    return total;
}

void copy_phase_snapshots(const SystemManager& systems, std::vector<PhaseSnapshot>& phases) {
    phases.resize(systems.phases().size());
    for (size_t p = 0; p < phases.size(); ++p) {
        const PhaseSystems& phase = systems.phases()[p];
        PhaseSnapshot& snapshot = phases[p];
        snapshot.phase = phase.phase;
        snapshot.systems.resize(phase.systems.size());
        for (size_t s = 0; s < phase.systems.size(); ++s) {
            const System& system = phase.systems[s].second;
            SystemTimerSnapshot& copy = snapshot.systems[s];
            copy.name = system.name;
            if (system.timer) {
                copy.records = system.timer->records();
                copy.total_ms = system.timer->total_duration();
            } else {
                // A reused slot may still hold an earlier frame's records, so they are cleared.
                copy.records.clear();
                copy.total_ms = -0.0f;
            }
        }
    }
}

}  // namespace zunt
