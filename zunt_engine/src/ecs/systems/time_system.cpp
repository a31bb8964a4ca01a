/*
 * Advances the global TimeComponent by the previous frame's duration, and fails when that
 * component is missing.
 */
#include "ecs/systems/time_system.hpp"

#include "engine.hpp"

namespace zunt {

Status time_system(Engine& engine) {
    const float frame_time_ms = engine.frame_time_ms();
    Result<TimeComponent*> time = engine.get_global_component_mut<TimeComponent>();
    if (!time) {
        return std::unexpected(std::move(time.error()));
    }
    // 16 ms gives 0.016 s; in the first frame it is 0.
    const float seconds = frame_time_ms / 1000.0f;
    (*time)->time += seconds;
    (*time)->delta = seconds;
    return {};
}

}  // namespace zunt
