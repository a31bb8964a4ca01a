#include "ecs/components/audio_manager_component.hpp"

#include <algorithm>

#include "ecs/components/audio_source_component.hpp"

namespace zunt {

AudioManagerComponent AudioManagerComponent::create(uint64_t count_2d, uint64_t count_3d) {
    AudioManagerComponent component;
    for (uint64_t i = 0; i < count_2d; ++i) {
        component.free_2d.push_back(i);
    }
    for (uint64_t i = 0; i < count_3d; ++i) {
        component.free_3d.push_back(i);
    }
    return component;
}

void AudioManagerComponent::return_sink(uint64_t index, const AudioSourceComponent& source) {
    const bool spatial = source.sound_type == SoundType::Sound3D;
    std::deque<uint64_t>& in_use = spatial ? in_use_3d : in_use_2d;
    std::deque<uint64_t>& free = spatial ? free_3d : free_2d;
    auto it = std::find(in_use.begin(), in_use.end(), index);
    if (it == in_use.end()) {
        return;
    }
    in_use.erase(it);
    free.push_back(index);
}

}  // namespace zunt
