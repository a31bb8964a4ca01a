// Sound output on OpenAL Soft: an output (device and context) and the two
// kinds of sink the engine pools, plain and spatial. No OpenAL type appears
// here; the library is reached only from audio_output.cpp.
//
// An output is one of three kinds:
//   Device    the system's default output device, mixed by the library;
//   Silent    the library's loopback device, mixed in real time by a clock
//             thread of the output and thrown away (for machines without a
//             sound device: sounds still take their time to play out);
//   Loopback  the loopback device, mixed only when render() is called (tests).
//
// A sink is one OpenAL source. A sound buffer is one OpenAL buffer holding a
// whole sound, made once and shared by every sink that plays it. Sinks and
// buffers keep a pointer to their output's context: every sink and buffer
// must be destroyed before its output.
//
// Sections: samples; outputs; sinks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include <glm/vec3.hpp>

#include "error.hpp"

namespace zunt::audio {

// --- Samples ----------------------------------------------------------------

// Interleaved signed 16-bit samples: `channels` (1 or 2) per frame.
struct PcmView {
    std::span<const int16_t> samples;
    uint32_t channels = 1;
    uint32_t sample_rate = 44100;  // frames per second
};

// The device and context of the library, defined in audio_output.cpp.
struct OutputContext;

// A whole sound in one buffer of the library, which keeps its own copy of
// the samples. Shared: every sink that plays it holds it until the sound has
// played out there; the buffer is deleted with the last holder.
class SoundBuffer {
  public:
    SoundBuffer(OutputContext* context, uint32_t id, uint32_t channels, size_t bytes)
        : context_(context), id_(id), channels_(channels), bytes_(bytes) {}
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;
    ~SoundBuffer();

    uint32_t id() const { return id_; }
    uint32_t channels() const { return channels_; }
    // The bytes of samples the library holds.
    size_t bytes() const { return bytes_; }

  private:
    OutputContext* context_;  // owned by the AudioOutput
    uint32_t id_;
    uint32_t channels_;
    size_t bytes_;
};

using SharedSoundBuffer = std::shared_ptr<const SoundBuffer>;

// --- Outputs ----------------------------------------------------------------

enum class OutputKind : uint8_t { Device = 0, Silent = 1, Loopback = 2 };

class PlainSink;
class SpatialSink;

class AudioOutput {
  public:
    // Every open asks the context for `sources` sources (at least one); the
    // library may grant fewer (see granted_sources).
    //
    // The default output device; fails with the library's words when there
    // is none.
    static Result<AudioOutput> open_default_device(uint32_t sources);
    // The loopback device mixed in real time by a clock thread into nothing.
    static Result<AudioOutput> open_silent(uint32_t sources);
    // The loopback device in stereo 32-bit float at `frequency` frames per
    // second, mixed only by render().
    static Result<AudioOutput> open_loopback(uint32_t sources, uint32_t frequency);

    AudioOutput(AudioOutput&&) noexcept;
    AudioOutput& operator=(AudioOutput&&) noexcept;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    // Stops the clock thread (a silent output), destroys the context and
    // closes the device.
    ~AudioOutput();

    OutputKind kind() const;
    // The number of sources the context says it allows.
    uint32_t granted_sources() const;

    // A Loopback output mixes out.size() / 2 stereo frames into `out`
    // (left, right, left, ...); other kinds fail.
    Status render(std::span<float> out);

    // A source that plays without position: relative to the listener, at
    // its position.
    Result<PlainSink> create_plain_sink();
    // A source placed by an emitter and two ear positions.
    Result<SpatialSink> create_spatial_sink(glm::vec3 emitter, glm::vec3 left_ear,
                                            glm::vec3 right_ear);
    // The samples copied into a new buffer of the library; `mono` mixes
    // stereo down to one channel (spatial sinks place mono sound only).
    // Fails on anything but 1 or 2 channels, no samples, a rate of 0 or a
    // sound too long for one buffer.
    Result<SharedSoundBuffer> create_buffer(const PcmView& sound, bool mono);

  private:
    explicit AudioOutput(std::unique_ptr<OutputContext> context);
    std::unique_ptr<OutputContext> context_;
};

// --- Sinks ------------------------------------------------------------------

// One OpenAL source and the buffers queued on it, which it holds until they
// have played out. Move-only; the destructor stops the source, lets go of
// its buffers and releases the source.
class SinkSource {
  public:
    SinkSource() = default;
    SinkSource(OutputContext* context, uint32_t source) : context_(context), source_(source) {}
    SinkSource(SinkSource&& other) noexcept;
    SinkSource& operator=(SinkSource&& other) noexcept;
    SinkSource(const SinkSource&) = delete;
    SinkSource& operator=(const SinkSource&) = delete;
    ~SinkSource();

    // Lets go of the buffers that have played out, queues `buffer` behind
    // whatever still plays and makes sure the source plays.
    Status append(SharedSoundBuffer buffer);
    // The same with a buffer of its own made from the samples (as
    // AudioOutput::create_buffer makes it).
    Status append(const PcmView& sound, bool mono);
    // Stops the source and lets go of everything queued on it.
    void stop();
    // Buffers queued and not yet played out: 0 once everything has finished.
    uint32_t queued() const;

    uint32_t id() const { return source_; }
    OutputContext* context() const { return context_; }

  private:
    void release();
    void release_played();

    OutputContext* context_ = nullptr;  // owned by the AudioOutput
    uint32_t source_ = 0;
    std::deque<SharedSoundBuffer> queued_;  // in queue order
};

// A sink without position: centred, at the listener.
class PlainSink {
  public:
    explicit PlainSink(SinkSource source) : source_(std::move(source)) {}

    Status append(const PcmView& sound) { return source_.append(sound, false); }
    Status append(SharedSoundBuffer buffer) { return source_.append(std::move(buffer)); }
    void stop() { source_.stop(); }
    uint32_t queued() const { return source_.queued(); }

  private:
    SinkSource source_;
};

// A sink heard from two ears: the ear axis (left to right) is the listener's
// right, the ears' midpoint the listener's position, and world up (or, with
// the ears one above the other, world -Z) fixes the remaining axes. The
// emitter is placed relative to that listener; the setters touch the library
// only when a position changes.
class SpatialSink {
  public:
    SpatialSink(SinkSource source, glm::vec3 emitter, glm::vec3 left_ear, glm::vec3 right_ear);

    Status append(const PcmView& sound) { return source_.append(sound, true); }
    // A buffer of one channel only: a stereo buffer would not be placed.
    Status append(SharedSoundBuffer buffer);
    void stop() { source_.stop(); }
    uint32_t queued() const { return source_.queued(); }

    void set_emitter(glm::vec3 emitter);
    void set_ears(glm::vec3 left_ear, glm::vec3 right_ear);
    glm::vec3 emitter() const { return emitter_; }
    glm::vec3 left_ear() const { return left_ear_; }
    glm::vec3 right_ear() const { return right_ear_; }

  private:
    void place();

    SinkSource source_;
    glm::vec3 emitter_;
    glm::vec3 left_ear_;
    glm::vec3 right_ear_;
};

// The emitter in the frame of a listener between the ears (OpenAL's: +X the
// listener's right, +Y up, -Z ahead). Coinciding ears count as the ear axis +X.
glm::vec3 position_relative_to_ears(glm::vec3 emitter, glm::vec3 left_ear, glm::vec3 right_ear);

}  // namespace zunt::audio
