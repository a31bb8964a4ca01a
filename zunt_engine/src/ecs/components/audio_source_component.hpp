// A sounding entity. The game-facing code takes a free sink and starts the
// sound; `audio_system` moves 3D emitters and frees sinks that ran dry.
#pragma once

#include <cstdint>
#include <optional>

namespace zunt {

enum class SoundType : uint8_t { Sound2D = 0, Sound3D = 1 };

struct AudioSourceComponent {
    SoundType sound_type = SoundType::Sound2D;
    bool is_playing = false;
    // Index of the sink in the pool of `sound_type`; empty while none is held.
    std::optional<uint64_t> sink_index;
};

}  // namespace zunt
