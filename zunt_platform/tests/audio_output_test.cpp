// Sound output on OpenAL Soft's loopback device: what the sinks put into the
// left and right channels, and when they count as played out.
#include "audio/audio_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace zunt::audio {
namespace {

constexpr uint32_t kRate = 48000;

// A 440 Hz tone of `frames` frames at half of full scale.
std::vector<int16_t> tone(size_t frames, uint32_t channels = 1) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(16000.0 * std::sin(i * 2.0 * M_PI * 440.0 / kRate));
        for (uint32_t c = 0; c < channels; ++c) {
            samples[i * channels + c] = value;
        }
    }
    return samples;
}

struct Energy {
    double left = 0.0;
    double right = 0.0;
};

// Mixes `frames` stereo frames and sums the squares of each channel.
Energy render(AudioOutput& output, size_t frames) {
    std::vector<float> out(frames * 2);
    EXPECT_TRUE(output.render(out));
    Energy energy;
    for (size_t i = 0; i < frames; ++i) {
        energy.left += double{out[2 * i]} * out[2 * i];
        energy.right += double{out[2 * i + 1]} * out[2 * i + 1];
    }
    return energy;
}

AudioOutput loopback() {
    Result<AudioOutput> output = AudioOutput::open_loopback(4, kRate);
    if (!output) {
        ADD_FAILURE() << output.error()->display();
        std::abort();
    }
    return std::move(*output);
}

enum class Side { Left, Right };

struct PanCase {
    const char* name;
    glm::vec3 left_ear;
    glm::vec3 right_ear;
    glm::vec3 emitter;
    Side louder;
};

class SpatialPanTest : public ::testing::TestWithParam<PanCase> {};

// Whatever way the ears point, the emitter is louder on the ear it is
// nearer to, and the other channel is clearly quieter.
TEST_P(SpatialPanTest, TheNearerEarHearsMore) {
    const PanCase& c = GetParam();
    AudioOutput output = loopback();
    Result<SpatialSink> sink = output.create_spatial_sink(c.emitter, c.left_ear, c.right_ear);
    ASSERT_TRUE(sink) << sink.error()->display();
    const std::vector<int16_t> samples = tone(kRate / 10);
    ASSERT_TRUE(sink->append({samples, 1, kRate}));
    const Energy e = render(output, kRate / 20);
    ASSERT_GT(e.left + e.right, 1.0);
    if (c.louder == Side::Left) {
        EXPECT_GT(e.left, 4.0 * e.right);
    } else {
        EXPECT_GT(e.right, 4.0 * e.left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ears, SpatialPanTest,
    ::testing::Values(
        PanCase{"EarsAlongX_EmitterLeft", {-1, 0, 0}, {1, 0, 0}, {-3, 0, 0}, Side::Left},
        PanCase{"EarsAlongX_EmitterRight", {-1, 0, 0}, {1, 0, 0}, {3, 0, 0}, Side::Right},
        // Ears turned about: +X is now the listener's left.
        PanCase{"EarsTurned_EmitterAtPlusX", {1, 0, 0}, {-1, 0, 0}, {3, 0, 0}, Side::Left},
        // Ears along Z, listener away from the origin.
        PanCase{"EarsAlongZ_EmitterRight", {10, 2, 1}, {10, 2, -1}, {10, 2, -4}, Side::Right},
        PanCase{"EarsAlongZ_EmitterLeft", {10, 2, 1}, {10, 2, -1}, {10, 2, 4}, Side::Left}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioOutputTest, APlainSinkIsCentredAndPlaysStereoAsItIs) {
    AudioOutput output = loopback();
    Result<PlainSink> sink = output.create_plain_sink();
    ASSERT_TRUE(sink) << sink.error()->display();
    const std::vector<int16_t> samples = tone(kRate / 10);
    ASSERT_TRUE(sink->append({samples, 1, kRate}));
    const Energy e = render(output, kRate / 20);
    ASSERT_GT(e.left, 1.0);
    EXPECT_NEAR(e.left / e.right, 1.0, 0.01);

    // A stereo sound with a silent right channel stays on the left.
    std::vector<int16_t> left_only = tone(kRate / 10, 2);
    for (size_t i = 1; i < left_only.size(); i += 2) {
        left_only[i] = 0;
    }
    Result<PlainSink> stereo = output.create_plain_sink();
    ASSERT_TRUE(stereo);
    sink->stop();
    ASSERT_TRUE(stereo->append({left_only, 2, kRate}));
    const Energy s = render(output, kRate / 20);
    EXPECT_GT(s.left, 100.0 * s.right);
}

// The queued count is what the pools rely on to free a sink: it stays
// positive while anything is left to play, reaches zero when the last
// sample has been mixed, and the sink plays again after that.
TEST(AudioOutputTest, QueuedSoundsCountDownAsTheyPlayOut) {
    AudioOutput output = loopback();
    Result<PlainSink> sink = output.create_plain_sink();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->queued(), 0u);
    const std::vector<int16_t> short_tone = tone(kRate / 10);  // 100 ms
    ASSERT_TRUE(sink->append({short_tone, 1, kRate}));
    ASSERT_TRUE(sink->append({short_tone, 1, kRate}));
    EXPECT_EQ(sink->queued(), 2u);
    render(output, kRate / 20);
    EXPECT_EQ(sink->queued(), 2u);
    render(output, kRate / 10);
    EXPECT_EQ(sink->queued(), 1u);
    render(output, kRate / 10);
    EXPECT_EQ(sink->queued(), 0u);
    // Played out: nothing more reaches the output.
    const Energy after = render(output, kRate / 20);
    EXPECT_EQ(after.left + after.right, 0.0);

    ASSERT_TRUE(sink->append({short_tone, 1, kRate}));
    EXPECT_EQ(sink->queued(), 1u);
    EXPECT_GT(render(output, kRate / 20).left, 1.0);
    sink->stop();
    EXPECT_EQ(sink->queued(), 0u);
    const Energy stopped = render(output, kRate / 20);
    EXPECT_EQ(stopped.left + stopped.right, 0.0);
}

TEST(AudioOutputTest, SamplesThatCannotPlayAreRefused) {
    AudioOutput output = loopback();
    Result<PlainSink> sink = output.create_plain_sink();
    ASSERT_TRUE(sink);
    const std::vector<int16_t> three = {1, 2, 3};
    struct Case {
        PcmView pcm;
        const char* message;
    };
    const Case cases[] = {
        {{three, 3, kRate}, "not 3 channels"},
        {{three, 2, kRate}, "3 samples of 2 channels"},
        {{{}, 1, kRate}, "0 samples"},
        {{three, 1, 0}, "0 frames per second"},
    };
    for (const Case& c : cases) {
        Status appended = sink->append(c.pcm);
        ASSERT_FALSE(appended) << c.message;
        EXPECT_NE(appended.error()->display().find(c.message), std::string::npos)
            << appended.error()->display();
        EXPECT_EQ(sink->queued(), 0u);
    }
}

// Without anyone rendering it, the silent output still plays sounds out in
// about their own time.
TEST(AudioOutputTest, TheSilentOutputPlaysSoundsOutInRealTime) {
    Result<AudioOutput> output = AudioOutput::open_silent(2);
    ASSERT_TRUE(output) << output.error()->display();
    EXPECT_EQ(output->kind(), OutputKind::Silent);
    EXPECT_GE(output->granted_sources(), 2u);
    Result<SpatialSink> sink = output->create_spatial_sink({}, {-1, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(sink);
    const std::vector<int16_t> samples = tone(kRate / 20, 2);  // 50 ms, mixed down
    ASSERT_TRUE(sink->append({samples, 2, kRate}));
    const auto start = std::chrono::steady_clock::now();
    while (sink->queued() > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(sink->queued(), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace zunt::audio
