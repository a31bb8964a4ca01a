#include "ecs/systems/audio_system.hpp"

#include "ecs/components/audio_manager_component.hpp"
#include "engine.hpp"

namespace zunt {

// Without an AudioManagerComponent there is nothing to do. Moving ears and
// emitters and freeing sinks join with the audio library.
Status audio_system(Engine& engine) {
    Result<AudioManagerComponent*> audio = engine.get_global_component_mut<AudioManagerComponent>();
    if (!audio) {
        return {};
    }
    return {};
}

}  // namespace zunt
