// A sound: interleaved signed 16-bit samples, mono or stereo, decoded from a
// WAV, FLAC or Ogg Vorbis file (or the bytes of one) when it is added.
//
//   Result<SoundHandle> chime = load_sound(engine, "chime", "sounds/chime.wav");
//   play_sound(engine, entity, *chime, SoundType::Sound3D);  // ecs/sound_playback.hpp
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "handles.hpp"
#include "resources/resource_loader.hpp"

namespace zunt {

class Engine;

struct Sound {
    using Handle = SoundHandle;

    std::string name;
    // A path relative to the resources directory, or the bytes of a file.
    std::optional<ResourceLoader> source;
    uint32_t sample_rate = 0;  // frames per second
    uint16_t channels = 0;     // 1 or 2
    std::vector<int16_t> samples;
    // Who these samples are to the sound pools, which keep the library's
    // buffers made from them until the last holder of the identity goes;
    // decoding gives the sound a new one.
    std::shared_ptr<const void> identity = std::make_shared<char>();

    static Sound create(std::string name, ResourceLoader source);

    // Decodes the source; errors name the file (or, for bytes, the sound).
    Status initialize(Engine& engine);
};

// Game-facing: decodes the file (relative to the resources directory) and
// stores the sound. A failure reads "Adding Resource Sound failed: Failed to
// read sound "<path>": ..." and adds nothing.
Result<SoundHandle> load_sound(Engine& engine, std::string name,
                               std::filesystem::path relative_path);

}  // namespace zunt
