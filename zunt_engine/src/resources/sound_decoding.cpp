#include "resources/sound_decoding.hpp"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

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

bool is_floating_point(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// A floating-point sample in 16 bits: full scale 1.0 counts as 32768, so
// that a 16-bit value stored as a float (value / 32768) comes back unchanged.
// Louder samples are clipped; NaN becomes silence.
int16_t to_16_bit(float sample) {
    const float scaled = sample * 32768.0f;
    if (!(scaled > -32768.0f)) {
        return scaled < 0.0f ? int16_t{-32768} : int16_t{0};
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(std::lrint(scaled));
}

// --- Ogg Vorbis headers ----------------------------------------------------
//
// libsndfile (1.2) refuses an Ogg Vorbis file whose headers are damaged
// without freeing the Vorbis decoder's header state: every such file it is
// handed would keep several kilobytes until the process ends. Those files
// are recognised here first, with libogg and libvorbis themselves, by the
// steps libsndfile takes after it has begun that state, and refused without
// reaching libsndfile, with the words libsndfile would have used.

// libogg's and libvorbis's states for one check, cleared when it ends. The
// file is handed to libogg a block at a time, as far as the headers need.
struct VorbisHeaderCheck {
    std::span<const uint8_t> bytes;
    size_t fed = 0;  // bytes handed to libogg so far
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    vorbis_info info{};
    vorbis_comment comment{};
    bool have_stream = false;

    explicit VorbisHeaderCheck(std::span<const uint8_t> file) : bytes(file) {
        ogg_sync_init(&sync);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    VorbisHeaderCheck(const VorbisHeaderCheck&) = delete;
    VorbisHeaderCheck& operator=(const VorbisHeaderCheck&) = delete;
    ~VorbisHeaderCheck() {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        if (have_stream) {
            ogg_stream_clear(&stream);
        }
        ogg_sync_clear(&sync);
    }

    // The next page libogg finds, fed more of the file as it needs; false at
    // the end of the file.
    bool next_page(ogg_page& page) {
        for (;;) {
            const int found = ogg_sync_pageout(&sync, &page);
            if (found > 0) {
                return true;
            }
            if (found < 0) {
                continue;  // bytes skipped before a page
            }
            if (fed == bytes.size()) {
                return false;
            }
            const size_t block = std::min<size_t>(bytes.size() - fed, 4096);
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(block));
            if (buffer == nullptr) {
                return false;
            }
            std::copy_n(bytes.data() + fed, block, buffer);
            ogg_sync_wrote(&sync, static_cast<long>(block));
            fed += block;
        }
    }

    // The next page of the stream into the stream's state; false at the end.
    bool next_stream_page() {
        ogg_page page;
        while (next_page(page)) {
            if (ogg_page_serialno(&page) == stream.serialno) {
                ogg_stream_pagein(&stream, &page);
                return true;
            }
        }
        return false;
    }
};

// True for an Ogg stream that libsndfile would take for Vorbis and then
// refuse for its headers: the first packet names Vorbis but is not a
// beginning of stream alone on its page, or not a valid identification
// header, or the comment and setup headers are missing or broken off.
bool has_damaged_vorbis_headers(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0) {
        return false;
    }
    VorbisHeaderCheck check(bytes);
    ogg_page page;
    if (!check.next_page(page)) {
        return false;
    }
    ogg_stream_init(&check.stream, ogg_page_serialno(&page));
    check.have_stream = true;
    ogg_packet packet;
    if (ogg_stream_pagein(&check.stream, &page) != 0 ||
        ogg_stream_packetout(&check.stream, &packet) != 1) {
        return false;
    }
    constexpr unsigned char kVorbisId[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    if (packet.bytes < static_cast<long>(sizeof(kVorbisId)) ||
        std::memcmp(packet.packet, kVorbisId, sizeof(kVorbisId)) != 0) {
        return false;  // not Vorbis: libsndfile goes another way
    }
    if (!packet.b_o_s || ogg_stream_packetpeek(&check.stream, nullptr) == 1 ||
        vorbis_synthesis_headerin(&check.info, &check.comment, &packet) < 0) {
        return true;
    }
    for (int headers = 0; headers < 2;) {
        const int out = ogg_stream_packetout(&check.stream, &packet);
        if (out < 0) {
            return true;  // a hole in the headers
        }
        if (out == 0) {
            if (!check.next_stream_page()) {
                return true;  // the file ends before the headers do
            }
            continue;
        }
        ++headers;
    }
    return false;
}

// --- WAV headers -------------------------------------------------------------

struct WavHeader {
    bool has_format = false;
    uint32_t sample_rate = 0;
    uint16_t block_align = 0;  // bytes per frame
    std::optional<uint32_t> data_bytes;
};

uint32_t little_endian(std::span<const uint8_t> bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= uint32_t{bytes[at + i]} << (8 * i);
    }
    return value;
}

// What the chunks of a RIFF WAVE file say of its rate and data; nothing for
// other files.
WavHeader read_wav_header(std::span<const uint8_t> bytes) {
    WavHeader header;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return header;
    }
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* id = bytes.data() + at;
        const uint32_t size = little_endian(bytes, at + 4, 4);
        if (std::memcmp(id, "fmt ", 4) == 0 && !header.has_format && at + 8 + 14 <= bytes.size()) {
            header.has_format = true;
            header.sample_rate = little_endian(bytes, at + 12, 4);
            header.block_align = static_cast<uint16_t>(little_endian(bytes, at + 20, 2));
        } else if (std::memcmp(id, "data", 4) == 0) {
            header.data_bytes = size;
            break;
        }
        at += 8 + size_t{size} + (size & 1);
    }
    return header;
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
    if (has_damaged_vorbis_headers(bytes)) {
        return fail(fmt::format("not a sound file that can be read ({})",
                                sf_error_number(SF_ERR_MALFORMED_FILE)));
    }
    // libsndfile refuses a rate of 0 with words about its own structures.
    const WavHeader wav = read_wav_header(bytes);
    if (wav.has_format && wav.sample_rate == 0) {
        return fail(
            fmt::format("a sample rate of 0 Hz; a sound plays at 1 to {} Hz", kMaxSampleRate));
    }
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
    // The header's length, where it gives one, refuses a long sound before
    // it is decoded.
    if (info.frames > 0 && info.frames != SF_COUNT_MAX &&
        static_cast<uint64_t>(info.frames) >
            kMaxSoundSamples / static_cast<uint64_t>(info.channels)) {
        return fail(fmt::format("longer than {} samples", kMaxSoundSamples));
    }
    // Floating-point samples beyond full scale are clipped, not wrapped.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    DecodedSound sound;
    sound.sample_rate = static_cast<uint32_t>(info.samplerate);
    sound.channels = static_cast<uint16_t>(info.channels);
    const size_t chunk_samples = static_cast<size_t>(kChunkFrames) * sound.channels;
    // libsndfile hands floating-point data read as integers over unscaled
    // (0.5 becomes 0), so those files are read as floats and scaled here.
    const bool floating = is_floating_point(info.format);
    std::vector<int16_t> chunk(chunk_samples);
    std::vector<float> float_chunk(floating ? chunk_samples : 0);
    for (;;) {
        const sf_count_t frames = floating
                                      ? sf_readf_float(file.get(), float_chunk.data(), kChunkFrames)
                                      : sf_readf_short(file.get(), chunk.data(), kChunkFrames);
        if (frames <= 0) {
            break;
        }
        const size_t count = static_cast<size_t>(frames) * sound.channels;
        if (sound.samples.size() + count > kMaxSoundSamples) {
            return fail(fmt::format("longer than {} samples", kMaxSoundSamples));
        }
        if (floating) {
            std::transform(float_chunk.begin(), float_chunk.begin() + count, chunk.begin(),
                           to_16_bit);
        }
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + count);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        return fail(fmt::format("damaged ({})", sf_strerror(file.get())));
    }
    if (sound.samples.empty()) {
        return fail("no samples");
    }
    // Writers that stream leave the data size unknown (0 or all ones).
    if (wav.data_bytes && wav.block_align > 0 && *wav.data_bytes != 0 &&
        *wav.data_bytes != UINT32_MAX) {
        sound.declared_frames = *wav.data_bytes / wav.block_align;
    }
    return sound;
}

}  // namespace zunt
