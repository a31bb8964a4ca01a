// Sound files: decoding with libsndfile (fixtures written by the test, with
// libsndfile's own writer for FLAC and Ogg Vorbis) and load_sound's errors.
#include "resources/sound.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "resources/resource_loader.hpp"
#include "resources/sound_decoding.hpp"
#include "sound_test_support.hpp"

namespace zunt {
namespace {

constexpr uint32_t kRate = 22050;

std::filesystem::path temp_dir() {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zunt_sound_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The bytes of a file that libsndfile writes in `format`.
std::vector<uint8_t> written_by_sndfile(int format, uint16_t channels,
                                        const std::vector<int16_t>& samples) {
    const std::filesystem::path path = temp_dir() / "written.snd";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
    return *read_file_bytes(path);
}

struct FormatCase {
    const char* name;
    int format;  // 0: the test's own 16-bit WAV writer
    uint16_t channels;
    int tolerance;  // largest difference from the written samples
};

class SoundDecodingTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SoundDecodingTest, DecodesToTheSamplesThatWereWritten) {
    const FormatCase& c = GetParam();
    const std::vector<int16_t> samples = testing::tone(kRate / 4, c.channels, kRate);
    const std::vector<uint8_t> bytes = c.format == 0
                                           ? testing::wav_bytes(samples, c.channels, kRate)
                                           : written_by_sndfile(c.format, c.channels, samples);
    Result<DecodedSound> sound = decode_sound(bytes);
    ASSERT_TRUE(sound) << sound.error()->display();
    EXPECT_EQ(sound->sample_rate, kRate);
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
    ::testing::Values(FormatCase{"Wav16Mono", 0, 1, 0}, FormatCase{"Wav16Stereo", 0, 2, 0},
                      FormatCase{"WavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1},
                      FormatCase{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 0},
                      FormatCase{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDecodingErrorTest, FilesThatAreNoPlayableSoundAreRefused) {
    const std::vector<int16_t> tone = testing::tone(100, 1, kRate);
    std::vector<uint8_t> truncated_header = testing::wav_bytes(tone, 1, kRate);
    truncated_header.resize(30);
    const std::string text = "not a sound at all";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "not a sound file that can be read"},
        {"text", {text.begin(), text.end()}, "not a sound file that can be read"},
        {"truncated header", truncated_header, "not a sound file that can be read"},
        {"AIFF", written_by_sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, tone),
         "not a WAV, FLAC or Ogg Vorbis file"},
        {"three channels", testing::wav_bytes(testing::tone(100, 3, kRate), 3, kRate),
         "3 channels; a sound has one or two"},
        {"no frames", testing::wav_bytes({}, 1, kRate), "no samples"},
    };
    for (const Case& c : cases) {
        Result<DecodedSound> sound = decode_sound(c.bytes);
        ASSERT_FALSE(sound) << c.name;
        EXPECT_NE(sound.error()->display().find(c.message), std::string::npos)
            << c.name << ": " << sound.error()->display();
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
    const std::vector<int16_t> tone = testing::tone(500, 2, kRate);
    Result<SoundHandle> handle = build_.engine->add_resource_internal(
        Sound::create("tone", ResourceLoader::from_bytes(testing::wav_bytes(tone, 2, kRate))));
    ASSERT_TRUE(handle) << handle.error()->display();
    const Sound* sound = *build_.engine->resource_manager().get_resource<Sound>(*handle);
    EXPECT_EQ(sound->name, "tone");
    EXPECT_EQ(sound->channels, 2u);
    EXPECT_EQ(sound->sample_rate, kRate);
    EXPECT_EQ(sound->samples, tone);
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

}  // namespace
}  // namespace zunt
