// Decoding sound files with libsndfile: WAV (WAVE_FORMAT_EXTENSIBLE too),
// FLAC and Ogg Vorbis, mono or stereo, into interleaved signed 16-bit
// samples (floating-point full scale becomes 16-bit full scale; louder
// samples are clipped). A file whose header gives it more than
// kMaxSoundSamples samples is refused before any is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"

namespace zunt {

// Longest sound decoded, in samples of all channels: 2^27 (256 MiB).
inline constexpr size_t kMaxSoundSamples = size_t{1} << 27;

struct DecodedSound {
    uint32_t sample_rate = 0;  // frames per second, 1 to 768000
    uint16_t channels = 0;     // 1 or 2
    std::vector<int16_t> samples;
    // The frames a WAV file's header declares for its data (0 when it says
    // nothing usable); more than the samples hold when the file is cut off.
    uint64_t declared_frames = 0;
};

// The sound held in the bytes of a whole file. Errors say what is wrong
// without naming the file: callers add that.
Result<DecodedSound> decode_sound(std::span<const uint8_t> bytes);

}  // namespace zunt
