// showcase_sounds <resources dir>: writes the showcase's sounds as 16-bit
// mono WAV files at 44100 Hz, so that no sound file is kept in the
// repository:
//   sounds/chime.wav   a soft two-note chime of 1.6 s, which the glowing orb
//                      plays again each time it ends
//   sounds/blip.wav    a short falling blip of 0.12 s, played on a key press
// Files are written under a temporary name and renamed, so a running game
// never reads half a file. Exit status 1 with a message on failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void tag(std::vector<uint8_t>& out, const char* t) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(t[i]));
    }
}

// A canonical PCM WAV file: RIFF header, "fmt " chunk, "data" chunk.
std::vector<uint8_t> wav(const std::vector<int16_t>& samples) {
    const auto data_size = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    tag(out, "RIFF");
    put32(out, 36 + data_size);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    tag(out, "data");
    put32(out, data_size);
    for (const int16_t s : samples) {
        put16(out, static_cast<uint16_t>(s));
    }
    return out;
}

// `seconds` of samples from f(t) in -1..1, with 5 ms fades at both ends so
// that the sound starts and stops without a click.
template <class F>
std::vector<int16_t> synthesise(double seconds, F&& f) {
    const auto count = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> samples(count);
    const double fade = 0.005 * kRate;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double edge = std::min({1.0, i / fade, (count - 1 - i) / fade});
        samples[i] = static_cast<int16_t>(std::lround(32767.0 * edge * f(t)));
    }
    return samples;
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "showcase_sounds: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        std::fprintf(stderr, "showcase_sounds: cannot rename %s: %s\n", temporary.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: showcase_sounds <resources dir>\n");
        return 1;
    }
    const fs::path res = argv[1];
    // E5 then B5, each a sine with a faint octave, ringing out.
    const auto chime = synthesise(1.6, [](double t) {
        const auto note = [t](double start, double hz) {
            if (t < start) {
                return 0.0;
            }
            const double s = t - start;
            return std::exp(-3.0 * s) *
                   (std::sin(kTwoPi * hz * s) + 0.2 * std::sin(kTwoPi * 2 * hz * s));
        };
        return 0.35 * (note(0.0, 659.25) + note(0.4, 987.77));
    });
    // A sine falling from 1200 Hz to 600 Hz.
    const auto blip = synthesise(0.12, [](double t) {
        const double phase = kTwoPi * (1200.0 * t - 2500.0 * t * t);
        return 0.3 * std::sin(phase) * std::exp(-20.0 * t);
    });
    const bool ok = write_file(res / "sounds" / "chime.wav", wav(chime)) &&
                    write_file(res / "sounds" / "blip.wav", wav(blip));
    return ok ? 0 : 1;
}
