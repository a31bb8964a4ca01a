// The engine's sound file decoding: a sound it decodes is mono or stereo,
// whole frames, within the decoder's length and sample-rate limits.
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "fuzz_support.hpp"
#include "resources/sound_decoding.hpp"

namespace zunt::fuzz {
namespace {

// Interleaved samples of a sine of amplitude 12000, inside the int16 range; the phase steps once
// per sample, not per frame, so the two stereo channels differ.
std::vector<std::int16_t> tone(std::size_t frames, int channels) {
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(static_cast<double>(i) * 0.05));
    }
    return samples;
}

// libsndfile writing into memory.
struct MemoryOut {
    // The file written so far; a write past its end grows it.
    std::vector<std::uint8_t> bytes;
    // Cursor shared by every callback; seek, read, write and tell all go through it.
    sf_count_t position = 0;
};

// Writes 600 frames of `tone` in the given format into memory through libsndfile's virtual I/O,
// and returns an empty vector if libsndfile cannot open that format for writing.
std::vector<std::uint8_t> written(int format, int channels, int rate) {
    SF_VIRTUAL_IO io{
        .get_filelen =
            [](void* u) {
                return static_cast<sf_count_t>(static_cast<MemoryOut*>(u)->bytes.size());
            },
        .seek =
            [](sf_count_t offset, int whence, void* u) {
                auto* m = static_cast<MemoryOut*>(u);
                // Seek origin: 0 for SEEK_SET, the cursor for SEEK_CUR, otherwise the end of the
                // file.
                const sf_count_t base = whence == SEEK_SET ? 0
                                        : whence == SEEK_CUR
                                            ? m->position
                                            : static_cast<sf_count_t>(m->bytes.size());
                // A seek before the start lands at 0; one past the end is kept, and a later write
                // zero-fills the gap through resize.
                m->position = std::max<sf_count_t>(0, base + offset);
                return m->position;
            },
        .read =
            [](void* out, sf_count_t count, void* u) {
                auto* m = static_cast<MemoryOut*>(u);
                const auto size = static_cast<sf_count_t>(m->bytes.size());
                // At most `count` bytes, none once the cursor is at or past the end: 100 bytes,
                // cursor 90, count 64 gives 10.
                const sf_count_t n = std::clamp<sf_count_t>(size - m->position, 0, count);
                std::copy_n(m->bytes.data() + m->position, n, static_cast<std::uint8_t*>(out));
                m->position += n;
                return n;
            },
        .write =
            [](const void* in, sf_count_t count, void* u) {
                auto* m = static_cast<MemoryOut*>(u);
                // A write ending past the current size grows the vector first; one inside it, such
                // as a header rewritten after the data, overwrites in place.
                const auto end = static_cast<std::size_t>(m->position + count);
                if (m->bytes.size() < end) {
                    m->bytes.resize(end);
                }
                std::copy_n(static_cast<const std::uint8_t*>(in), count,
                            m->bytes.data() + m->position);
                m->position += count;
                return count;
            },
        .tell = [](void* u) { return static_cast<MemoryOut*>(u)->position; },
    };
    MemoryOut out;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (file == nullptr) {
        return {};
    }
    const std::vector<std::int16_t> samples = tone(600, channels);
    sf_writef_short(file, samples.data(), 600);
    // Closing finishes the file; only the bytes written up to here are returned.
    sf_close(file);
    return out.bytes;
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds() {
    std::vector<FuzzSeed> seeds = {
        {"mono16.wav", written(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050)},
        {"stereo_float.wav", written(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100)},
        {"adpcm.wav", written(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 8000)},
        {"stereo.flac", written(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000)},
        {"mono.ogg", written(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100)},
    };
    // Formats that could not be written leave no seed rather than an empty one.
    std::erase_if(seeds, [](const FuzzSeed& seed) { return seed.bytes.empty(); });
    return seeds;
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zunt::Result<zunt::DecodedSound> sound = zunt::decode_sound(zunt::fuzz::as_bytes(data, size));
    if (sound) {
        FUZZ_CHECK(sound->channels == 1 || sound->channels == 2);
        FUZZ_CHECK(sound->sample_rate >= 1 && sound->sample_rate <= 768000);
        FUZZ_CHECK(!sound->samples.empty());
        // Interleaved samples, so the count must be a whole number of frames.
        FUZZ_CHECK(sound->samples.size() % sound->channels == 0);
        FUZZ_CHECK(sound->samples.size() <= zunt::kMaxSoundSamples);
    }
    return 0;
}
