// Sound files: decoding with libsndfile (fixtures written by the test, with
// libsndfile's own writer for FLAC and Ogg Vorbis) and load_sound's errors.
#include "resources/sound.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_test_support.hpp"
#include "resources/resource_loader.hpp"
#include "resources/sound_decoding.hpp"
#include "sound_test_support.hpp"

namespace zunt {
namespace {

constexpr uint32_t kSoundRate = 22050;

std::filesystem::path temp_dir() {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zunt_sound_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The bytes of a file that libsndfile writes in `format` from 16-bit or
// floating-point samples, stored as they are (no clipping or normalisation on
// the way).
template <typename Sample>
std::vector<uint8_t> written_by_sndfile(int format, uint16_t channels,
                                        const std::vector<Sample>& samples) {
    const std::filesystem::path path = temp_dir() / "written.snd";
    SF_INFO info{};
    info.samplerate = kSoundRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    const auto frames = static_cast<sf_count_t>(samples.size() / channels);
    if constexpr (std::is_same_v<Sample, float>) {
        sf_writef_float(file, samples.data(), frames);
    } else {
        sf_writef_short(file, samples.data(), frames);
    }
    sf_close(file);
    return *read_file_bytes(path);
}

struct FormatCase {
    const char* name;
    int format;  // 0: the test's own 16-bit WAV writer
    uint16_t channels;
    bool floats;    // written as floating-point samples (value / 32768)
    int tolerance;  // largest difference from the written samples
};

class SoundDecodingTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SoundDecodingTest, DecodesToTheSamplesThatWereWritten) {
    const FormatCase& c = GetParam();
    const std::vector<int16_t> samples = testing::tone(kSoundRate / 4, c.channels, kSoundRate);
    std::vector<float> as_floats;
    for (const int16_t sample : samples) {
        as_floats.push_back(static_cast<float>(sample) / 32768.0f);
    }
    const std::vector<uint8_t> bytes =
        c.format == 0 ? testing::wav_bytes(samples, c.channels, kSoundRate)
        : c.floats    ? written_by_sndfile(c.format, c.channels, as_floats)
                      : written_by_sndfile(c.format, c.channels, samples);
    Result<DecodedSound> sound = decode_sound(bytes);
    ASSERT_TRUE(sound) << sound.error()->display();
    EXPECT_EQ(sound->sample_rate, kSoundRate);
    EXPECT_EQ(sound->channels, c.channels);
    ASSERT_EQ(sound->samples.size(), samples.size());
    int worst = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        worst = std::max(worst, std::abs(int{sound->samples[i]} - samples[i]));
    }
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoundDecodingTest,
    ::testing::Values(FormatCase{"Wav16Mono", 0, 1, false, 0},
                      FormatCase{"Wav16Stereo", 0, 2, false, 0},
                      FormatCase{"WavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, true, 0},
                      FormatCase{"WavDoubleMono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, true, 0},
                      FormatCase{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, false, 0},
                      FormatCase{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, false, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

// Floating-point files come out at 16-bit full scale: a sine of amplitude 0.5
// peaks at 16384 (half of 32768), and samples beyond full scale are clipped.
TEST(SoundDecodingFloatTest, FloatingPointSamplesAreScaledToFullScale) {
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}};
    // A quarter of the period is a whole number of frames, so the sine
    // reaches +0.5 and -0.5 exactly.
    const size_t period = 100;
    std::vector<float> sine(10 * period);
    for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * static_cast<double>(i) / period));
    }
    sine[period / 4] = 0.5f;
    sine[3 * period / 4] = -0.5f;
    const std::vector<float> loud = {1.5f, -1.5f, 1.0f, -1.0f, 0.25f};
    const std::vector<int16_t> loud_expected = {32767, -32768, 32767, -32768, 8192};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<DecodedSound> sound = decode_sound(written_by_sndfile(c.format, 1, sine));
        ASSERT_TRUE(sound) << sound.error()->display();
        ASSERT_EQ(sound->samples.size(), sine.size());
        const auto [low, high] = std::minmax_element(sound->samples.begin(), sound->samples.end());
        EXPECT_EQ(*high, 16384);
        EXPECT_EQ(*low, -16384);
        for (size_t i = 0; i < sine.size(); ++i) {
            ASSERT_NEAR(sound->samples[i], sine[i] * 32768.0f, 0.5f) << "sample " << i;
        }

        Result<DecodedSound> clipped = decode_sound(written_by_sndfile(c.format, 1, loud));
        ASSERT_TRUE(clipped) << clipped.error()->display();
        EXPECT_EQ(clipped->samples, loud_expected);
    }
}

TEST(SoundDecodingErrorTest, FilesThatAreNoPlayableSoundAreRefused) {
    const std::vector<int16_t> tone = testing::tone(100, 1, kSoundRate);
    std::vector<uint8_t> truncated_header = testing::wav_bytes(tone, 1, kSoundRate);
    truncated_header.resize(30);
    const std::string text = "not a sound at all";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> zero_hertz = testing::wav_bytes(tone, 1, kSoundRate);
    std::fill_n(zero_hertz.begin() + 24, 4, uint8_t{0});
    // A FLAC file whose stream header gives it 2^35 samples: refused from
    // the header, before anything is decoded.
    std::vector<uint8_t> endless = written_by_sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, tone);
    endless[8 + 13] = static_cast<uint8_t>((endless[8 + 13] & 0xF0) | 0x08);
    std::fill_n(endless.begin() + 8 + 14, 4, uint8_t{0});
    const Case cases[] = {
        {"empty", {}, "not a sound file that can be read"},
        {"0 Hz", zero_hertz, "a sample rate of 0 Hz; a sound plays at 1 to 768000 Hz"},
        {"longer than the limit in its header", endless, "longer than 134217728 samples"},
        {"text", {text.begin(), text.end()}, "not a sound file that can be read"},
        {"truncated header", truncated_header, "not a sound file that can be read"},
        {"AIFF", written_by_sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, tone),
         "not a WAV, FLAC or Ogg Vorbis file"},
        {"three channels", testing::wav_bytes(testing::tone(100, 3, kSoundRate), 3, kSoundRate),
         "3 channels; a sound has one or two"},
        {"no frames", testing::wav_bytes({}, 1, kSoundRate), "no samples"},
    };
    for (const Case& c : cases) {
        Result<DecodedSound> sound = decode_sound(c.bytes);
        ASSERT_FALSE(sound) << c.name;
        EXPECT_NE(sound.error()->display().find(c.message), std::string::npos)
            << c.name << ": " << sound.error()->display();
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the allocator has handed out and not had back.
size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// An Ogg Vorbis file broken off inside its headers is refused, and refusing
// it keeps no memory: decoding many such files leaves what is allocated
// where it was.
TEST(SoundDecodingErrorTest, DamagedOggVorbisHeadersAreRefusedWithoutKeepingMemory) {
    const std::vector<uint8_t> whole =
        written_by_sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, testing::tone(4000, 1, kSoundRate));
    ASSERT_GT(whole.size(), 3000u);
    ASSERT_TRUE(decode_sound(whole));
    // The identification page alone (58 bytes), part of the comment header,
    // part of the setup header.
    for (const size_t length : {size_t{58}, size_t{100}, size_t{1000}}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> broken(whole.begin(), whole.begin() + length);
        Result<DecodedSound> first = decode_sound(broken);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error()->display(),
                  "not a sound file that can be read (Supported file format but file is "
                  "malformed.)");
        first = Result<DecodedSound>();
        const size_t before = allocated_bytes();
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(decode_sound(broken));
        }
        EXPECT_LT(allocated_bytes(), before + 16 * 1024);
    }
}

class LoadSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(build_.engine->resource_manager().register_resource_type<Sound>(4));
    }
    testing::NoColour no_colour_;
    testing::EngineBuild build_ = testing::make_engine();
};

TEST_F(LoadSoundTest, ASoundFileIsDecodedIntoTheStorage) {
    const std::vector<int16_t> tone = testing::tone(500, 2, kSoundRate);
    Result<SoundHandle> handle = build_.engine->add_resource_internal(
        Sound::create("tone", ResourceLoader::from_bytes(testing::wav_bytes(tone, 2, kSoundRate))));
    ASSERT_TRUE(handle) << handle.error()->display();
    const Sound* sound = *build_.engine->resource_manager().get_resource<Sound>(*handle);
    EXPECT_EQ(sound->name, "tone");
    EXPECT_EQ(sound->channels, 2u);
    EXPECT_EQ(sound->sample_rate, kSoundRate);
    EXPECT_EQ(sound->samples, tone);
}

// A WAV file cut off inside its data loads at the length it has, with a
// warning that names it and both lengths; a whole one (WAVE_FORMAT_EXTENSIBLE
// here, as libsndfile writes it) loads without one.
TEST_F(LoadSoundTest, AWavCutOffInsideItsDataWarnsWithBothLengths) {
    const std::vector<int16_t> tone = testing::tone(2205, 1, kSoundRate);
    const std::vector<uint8_t> whole =
        written_by_sndfile(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, tone);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 2 * 1205);
    testing::LogCapture log;
    for (const auto& [name, bytes] : {std::pair{"whole", whole}, std::pair{"cut", cut}}) {
        Result<SoundHandle> handle = build_.engine->add_resource_internal(
            Sound::create(name, ResourceLoader::from_bytes(bytes)));
        ASSERT_TRUE(handle) << handle.error()->display();
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Sound \"cut\" is cut off inside its data: it holds 1000 of the "
                                "2205 frames its header declares (0.045 s of 0.100 s) and plays "
                                "at the shorter length"),
              std::string::npos)
        << log.lines[0];
}

// Errors name the file that was looked for, and nothing is stored.
TEST_F(LoadSoundTest, ErrorsNameTheFile) {
    const std::filesystem::path dir = temp_dir();
    const std::filesystem::path text_file = dir / "notes.wav";
    std::ofstream(text_file) << "not a sound";
    Engine engine(std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), dir,
                  std::make_unique<testing::RecordingRenderer>(testing::make_journal()), {});
    ASSERT_TRUE(engine.resource_manager().register_resource_type<Sound>(4));
    struct Case {
        const char* path;
        std::string message;
    };
    const Case cases[] = {
        {"missing.ogg", "Adding Resource Sound failed: Failed to read sound \"" +
                            (dir / "missing.ogg").string() + "\": No such file or directory"},
        {"notes.wav", "Adding Resource Sound failed: Failed to read sound \"" + text_file.string() +
                          "\": not a sound file that can be read"},
    };
    for (const Case& c : cases) {
        Result<SoundHandle> loaded = load_sound(engine, "s", c.path);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error()->display().substr(0, c.message.size()), c.message)
            << loaded.error()->display();
    }
    EXPECT_EQ((*engine.resource_manager().get_resource_storage<Sound>())->len(), 0u);
    std::filesystem::remove_all(dir);
}

// A game's build reads a copy of its res/ beside a link to the project's
// Cargo.toml: a missing sound is named where the developer keeps it.
TEST_F(LoadSoundTest, AMissingSoundIsNamedUnderTheGamesOwnRes) {
    const std::filesystem::path dir = temp_dir();
    std::filesystem::create_directories(dir / "my_game" / "res");
    std::filesystem::create_directories(dir / "build" / "my_game" / "res");
    std::ofstream(dir / "my_game" / "Cargo.toml") << "[package]\n";
    std::filesystem::create_symlink(dir / "my_game" / "Cargo.toml",
                                    dir / "build" / "my_game" / "Cargo.toml");
    const std::filesystem::path res = dir / "build" / "my_game" / "res";
    Engine engine(std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), res,
                  std::make_unique<testing::RecordingRenderer>(testing::make_journal()), {});
    ASSERT_TRUE(engine.resource_manager().register_resource_type<Sound>(4));
    Result<SoundHandle> loaded = load_sound(engine, "s", "sounds/chime.ogg");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error()->display(),
              "Adding Resource Sound failed: Failed to read sound \"" +
                  (res / "sounds/chime.ogg").string() +
                  "\": No such file or directory (not found: " +
                  (dir / "my_game" / "res" / "sounds/chime.ogg").string() + ")");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zunt
