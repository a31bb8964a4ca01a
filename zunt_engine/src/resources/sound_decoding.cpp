#include "resources/sound_decoding.hpp"

#include <sndfile.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace zunt {
namespace {

constexpr int kMaxSampleRate = 768000;
constexpr sf_count_t kChunkFrames = 4096;

// libsndfile reads from memory through these callbacks.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = file->position;
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return -1;
    }
    // Seeking before the start fails; seeking past the end is allowed and
    // reads nothing there. Offsets far out of range fail before they overflow.
    if (offset < -base || offset > size - base + (sf_count_t{1} << 40)) {
        return -1;
    }
    file->position = base + offset;
    return file->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    if (count <= 0 || file->position >= size) {
        return 0;
    }
    const sf_count_t n = std::min(count, size - file->position);
    std::copy_n(file->bytes.data() + file->position, n, static_cast<uint8_t*>(out));
    file->position += n;
    return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct CloseSoundFile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

bool is_supported_format(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_FLAC ||
           (major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS);
}

}  // namespace

Result<DecodedSound> decode_sound(std::span<const uint8_t> bytes) {
    MemoryFile memory{bytes, 0};
    SF_VIRTUAL_IO io{
        .get_filelen = memory_length,
        .seek = memory_seek,
        .read = memory_read,
        .write = memory_write,
        .tell = memory_tell,
    };
    SF_INFO info{};
    std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        return fail(fmt::format("not a sound file that can be read ({})", sf_strerror(nullptr)));
    }
    if (!is_supported_format(info.format)) {
        return fail("not a WAV, FLAC or Ogg Vorbis file");
    }
    if (info.channels < 1 || info.channels > 2) {
        return fail(fmt::format("{} channels; a sound has one or two", info.channels));
    }
    if (info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
        return fail(fmt::format("a sample rate of {} Hz; at most {} Hz can play", info.samplerate,
                                kMaxSampleRate));
    }
    // Floating-point samples beyond full scale are clipped, not wrapped.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    DecodedSound sound;
    sound.sample_rate = static_cast<uint32_t>(info.samplerate);
    sound.channels = static_cast<uint16_t>(info.channels);
    std::vector<int16_t> chunk(static_cast<size_t>(kChunkFrames) * sound.channels);
    for (;;) {
        const sf_count_t frames = sf_readf_short(file.get(), chunk.data(), kChunkFrames);
        if (frames <= 0) {
            break;
        }
        const size_t count = static_cast<size_t>(frames) * sound.channels;
        if (sound.samples.size() + count > kMaxSoundSamples) {
            return fail(fmt::format("longer than {} samples", kMaxSoundSamples));
        }
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + count);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        return fail(fmt::format("damaged ({})", sf_strerror(file.get())));
    }
    if (sound.samples.empty()) {
        return fail("no samples");
    }
    return sound;
}

}  // namespace zunt
