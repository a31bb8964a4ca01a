/*
 * Keeps named systems grouped by update phase, with phases in the order given to with_phases and
 * systems in the order they were added. Lookups scan linearly. A phase that was not given makes
 * add_system and get_system fail with SystemUpdatePhaseNotFound. Each system holds its latest
 * timer plus one spare, so a system such as rendering_system can reuse timers from frame to frame.
 */
#include "ecs/systems/system_manager.hpp"

namespace zunt {

std::string_view update_phase_name(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::PreGame:
            return "PreGame";
        case UpdatePhase::Game:
            return "Game";
        case UpdatePhase::PostGame:
            return "PostGame";
    }
    // Reached only for a value outside the three enumerators.
    return "Unknown";
}

// A phase listed twice gets two entries, but lookups stop at the first, so only that one is ever
// used.
SystemManager SystemManager::with_phases(std::vector<UpdatePhase> phases) {
    SystemManager manager;
    for (UpdatePhase phase : phases) {
        manager.phases_.push_back(PhaseSystems{phase, {}});
    }
    return manager;
}

Result<std::vector<std::pair<std::string, System>>*> SystemManager::phase_systems_mut(
    UpdatePhase phase) {
    for (PhaseSystems& entry : phases_) {
        if (entry.phase == phase) {
            return &entry.systems;
        }
    }
    return fail(EngineError::SystemUpdatePhaseNotFound(std::string(update_phase_name(phase))));
}

Status SystemManager::add_system(std::string name, SystemFunction function, UpdatePhase phase) {
    auto systems = phase_systems_mut(phase);
    if (!systems) {
        return std::unexpected(std::move(systems.error()));
    }
    // Names are unique within a phase; the same name may be used in different phases.
    for (const auto& [key, system] : **systems) {
        if (key == name) {
            return fail(EngineError::SystemAlreadyExists(std::move(name),
                                                         std::string(update_phase_name(phase))));
        }
    }
    // `.name = name` copies before the later std::move(name) empties the string for the pair's
    // key; reversing the order would leave System::name empty.
    System system{.name = name,
                  .timer = Timer(),
                  .function = function,
                  .enabled = true,
                  .phase = phase,
                  .failure_log = {},
                  .spare_timer = std::nullopt};
    (*systems)->emplace_back(std::move(name), std::move(system));
    return {};
}

Result<System*> SystemManager::get_system(std::string_view name, UpdatePhase phase) {
    if (System* system = find_system(name, phase)) {
        return system;
    }
    // Checking the phase here makes the error say whether the phase or the system is missing.
    if (auto systems = phase_systems_mut(phase); !systems) {
        return std::unexpected(std::move(systems.error()));
    }
    return fail(
        EngineError::SystemNotFound(std::string(name), std::string(update_phase_name(phase))));
}

Result<const System*> SystemManager::get_system(std::string_view name, UpdatePhase phase) const {
    // The const overload reuses the non-const lookup and changes nothing.
    Result<System*> found = const_cast<SystemManager*>(this)->get_system(name, phase);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return *found;
}

Status SystemManager::update_system_timer(std::string_view name, UpdatePhase phase, Timer timer) {
    Result<System*> system = get_system(name, phase);
    if (!system) {
        return std::unexpected(std::move(system.error()));
    }
    std::optional<Timer>& slot = (*system)->timer;
    // Frame 1 stores T1 and leaves no spare. In frame 2, take_spare_timer gives a fresh Timer, T2
    // is stored and T1 becomes the spare. In frame 3, take_spare_timer returns T1 reset.
    if (slot) {
        std::swap(*slot, timer);
        (*system)->spare_timer = std::move(timer);
    } else {
        slot = std::move(timer);
    }
    return {};
}

// Never fails: an unknown system or a missing spare yields a default Timer.
Timer SystemManager::take_spare_timer(std::string_view name, UpdatePhase phase) {
    Timer timer;
    System* system = find_system(name, phase);
    if (system != nullptr && system->spare_timer) {
        timer = std::move(*system->spare_timer);
        system->spare_timer.reset();
        timer.reset();
    }
    return timer;
}

System* SystemManager::find_system(std::string_view name, UpdatePhase phase) {
    for (PhaseSystems& entry : phases_) {
        if (entry.phase != phase) {
            continue;
        }
        for (auto& [key, system] : entry.systems) {
            if (key == name) {
                return &system;
            }
        }
        // Only the first entry for the phase is searched.
        return nullptr;
    }
    return nullptr;
}

Status SystemManager::set_system_enabled(std::string_view name, UpdatePhase phase, bool enabled) {
    Result<System*> system = get_system(name, phase);
    if (!system) {
        return std::unexpected(std::move(system.error()));
    }
    (*system)->enabled = enabled;
    return {};
}

// The phases stay, so add_system still works after clear.
void SystemManager::clear() {
    for (PhaseSystems& entry : phases_) {
        entry.systems.clear();
    }
}

}  // namespace zunt
