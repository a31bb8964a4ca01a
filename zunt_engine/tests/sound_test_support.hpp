// Sound fixtures made by the tests: tones and the bytes of WAV files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zunt::testing {

// A 440 Hz tone of `frames` frames at half of full scale, the same in every
// channel.
inline std::vector<int16_t> tone(size_t frames, uint32_t channels, uint32_t rate) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(
            16000.0 * std::sin(static_cast<double>(i) * 2.0 * M_PI * 440.0 / rate));
        for (uint32_t c = 0; c < channels; ++c) {
            samples[i * channels + c] = value;
        }
    }
    return samples;
}

// A canonical 16-bit PCM WAV file of the samples.
inline std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& samples, uint16_t channels,
                                      uint32_t rate) {
    std::vector<uint8_t> out;
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(t[i]));
    };
    const auto data_size = static_cast<uint32_t>(samples.size() * 2);
    tag("RIFF");
    put32(36 + data_size);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    tag("data");
    put32(data_size);
    for (int16_t s : samples)
        put16(static_cast<uint16_t>(s));
    return out;
}

}  // namespace zunt::testing
