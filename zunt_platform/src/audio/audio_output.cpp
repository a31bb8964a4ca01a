/*
 * Puts OpenAL Soft behind three kinds of audio output: a real default device, a silent loopback
 * mixed by its own clock thread, and a loopback the caller renders on demand. Each output owns an
 * OutputContext. Sinks, and the shared sound buffers they queue, keep a raw pointer to that
 * context and make it current before each AL call, because several outputs can exist at once. PCM
 * goes through make_sound_buffer, which validates it and can mix stereo down to mono, into a
 * shared SoundBuffer. A SinkSource queues such buffers on one source and holds each until it has
 * played out. A SpatialSink also turns an emitter and two ear positions into a listener-relative
 * source position.
 */
#include "audio/audio_output.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

namespace zunt::audio {

// Owns the device and the context; a silent output also owns the clock
// thread that mixes it. Released in the order: clock, context, device.
struct OutputContext {
    // For a device output, frequency is the rate the device reports. For a loopback output, it is
    // the rate requested. render_samples is set only on loopback outputs.
    OutputKind kind = OutputKind::Device;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    uint32_t frequency = 0;
    LPALCRENDERSAMPLESSOFT render_samples = nullptr;

    // clock_mutex and clock_wake are used only by the silent clock thread. The destructor requests
    // a stop and notifies so the thread's wait ends at once.
    std::mutex clock_mutex;
    std::condition_variable_any clock_wake;
    std::jthread clock;

    OutputContext() = default;
    OutputContext(const OutputContext&) = delete;
    OutputContext& operator=(const OutputContext&) = delete;

    // The clock is stopped first because it renders from the device. The context is unbound if it
    // is current before it is destroyed, and the device is closed last.
    ~OutputContext() {
        if (clock.joinable()) {
            clock.request_stop();
            clock_wake.notify_all();
            clock.join();
        }
        if (context != nullptr) {
            if (alcGetCurrentContext() == context) {
                alcMakeContextCurrent(nullptr);
            }
            alcDestroyContext(context);
        }
        if (device != nullptr) {
            alcCloseDevice(device);
        }
    }
};

namespace {

// The silent output mixes this often, in stereo 32-bit float.
constexpr std::chrono::milliseconds kSilentPeriod{10};
constexpr uint32_t kSilentFrequency = 44100;
// After a longer stall (a suspended process) the clock starts afresh instead
// of mixing everything it missed at once.
constexpr std::chrono::milliseconds kSilentMaxLag{200};

// Several outputs may live at once (one per engine); AL calls go to the
// context made current last.
bool make_current(const OutputContext* context) {
    if (context == nullptr || context->context == nullptr) {
        return false;
    }
    // The call to alcMakeContextCurrent is skipped when this context is already current.
    if (alcGetCurrentContext() != context->context) {
        return alcMakeContextCurrent(context->context) == ALC_TRUE;
    }
    return true;
}

// alcGetError also clears the device's error, so it is read once and used for both the text and
// the code.
std::string alc_error_text(ALCdevice* device) {
    const ALCenum code = alcGetError(device);
    const ALCchar* text = alcGetString(device, code);
    return fmt::format("{} (0x{:X})", text != nullptr ? text : "unknown error",
                       static_cast<unsigned>(code));
}

std::string al_error_text(ALenum code) {
    const ALchar* text = alGetString(code);
    return fmt::format("{} (0x{:X})", text != nullptr ? text : "unknown error",
                       static_cast<unsigned>(code));
}

// Creates the context with room for `sources` sources and makes it current;
// on failure the device is closed by the context's owner.
Status create_context(OutputContext& out, std::span<const ALCint> format_attributes,
                      uint32_t sources) {
    // The source count is clamped to 1..4096, so 0 asks for 1 and 10000 asks for 4096. Every
    // source is requested as mono, none as stereo, and the trailing 0 ends the attribute list.
    const ALCint count = static_cast<ALCint>(std::clamp<uint32_t>(sources, 1, 4096));
    std::vector<ALCint> attributes(format_attributes.begin(), format_attributes.end());
    attributes.insert(attributes.end(), {ALC_MONO_SOURCES, count, ALC_STEREO_SOURCES, 0, 0});
    out.context = alcCreateContext(out.device, attributes.data());
    if (out.context == nullptr) {
        return fail("OpenAL Soft could not create a context: " + alc_error_text(out.device));
    }
    // The new context is made current at once, so the AL calls that follow opening go to it.
    if (!make_current(&out)) {
        return fail("OpenAL Soft could not make its context current: " +
                    alc_error_text(out.device));
    }
    return {};
}

Result<std::unique_ptr<OutputContext>> open_loopback_context(uint32_t sources, uint32_t frequency) {
    // The loopback functions are not exported directly. They are fetched through alcGetProcAddress
    // once the extension is confirmed.
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) {
        return fail("OpenAL Soft has no loopback device (ALC_SOFT_loopback)");
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open == nullptr || supported == nullptr || render == nullptr) {
        return fail("OpenAL Soft lacks the loopback functions");
    }
    auto out = std::make_unique<OutputContext>();
    out->kind = OutputKind::Loopback;
    out->frequency = frequency;
    out->render_samples = render;
    out->device = open(nullptr);
    if (out->device == nullptr) {
        return fail("OpenAL Soft could not open a loopback device: " + alc_error_text(nullptr));
    }
    const auto rate = static_cast<ALCsizei>(frequency);
    // The format is checked before any context is made. On this failure, the unique_ptr's
    // destruction closes the device through ~OutputContext.
    if (supported(out->device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) != ALC_TRUE) {
        return fail(fmt::format("OpenAL Soft cannot mix stereo floats at {} Hz", frequency));
    }
    // No head-related filtering: the left and right channels are plain pans.
    const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT,
                             ALC_STEREO_SOFT,
                             ALC_FORMAT_TYPE_SOFT,
                             ALC_FLOAT_SOFT,
                             ALC_FREQUENCY,
                             static_cast<ALCint>(rate),
                             ALC_HRTF_SOFT,
                             ALC_FALSE};
    // On failure the partly built OutputContext is destroyed on return, which closes the device.
    if (Status made = create_context(*out, format, sources); !made) {
        return std::unexpected(std::move(made.error()));
    }
    return out;
}

// Mixes the device every period into a scratch buffer until stopped.
void run_silent_clock(std::stop_token stop, OutputContext* out) {
    using Clock = std::chrono::steady_clock;
    // At 44100 Hz a 10 ms period gives 44100 * 10 / 1000 = 441 frames, so scratch holds 882 floats
    // (left and right per frame).
    const auto frames = static_cast<ALCsizei>(out->frequency * kSilentPeriod.count() / 1000);
    std::vector<float> scratch(static_cast<size_t>(frames) * 2);
    Clock::time_point next = Clock::now();
    // The lock is held across the loop. wait_until releases it only while waiting.
    std::unique_lock lock(out->clock_mutex);
    while (!stop.stop_requested()) {
        out->render_samples(out->device, scratch.data(), frames);
        next += kSilentPeriod;
        const Clock::time_point now = Clock::now();
        // The deadline advances by one period per mix. If the thread wakes 300 ms late, next is
        // reset to now, so it mixes once and resumes its pace instead of running 30 periods back
        // to back.
        if (now - next > kSilentMaxLag) {
            next = now;
        }
        // The predicate never holds, so the wait ends only at the deadline or on a stop request.
        out->clock_wake.wait_until(lock, stop, next, [] { return false; });
    }
}

}  // namespace

// --- Outputs ----------------------------------------------------------------

AudioOutput::AudioOutput(std::unique_ptr<OutputContext> context) : context_(std::move(context)) {}
// These members are defined here, where OutputContext is a complete type, as unique_ptr's deleter
// requires.
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() = default;

Result<AudioOutput> AudioOutput::open_default_device(uint32_t sources) {
    auto out = std::make_unique<OutputContext>();
    out->kind = OutputKind::Device;
    out->device = alcOpenDevice(nullptr);
    if (out->device == nullptr) {
        // The library's error code says nothing useful here (often "Out of
        // Memory"); its own log line names the cause.
        alcGetError(nullptr);
        return fail("OpenAL Soft could not open the default output device");
    }
    ALCint frequency = 0;
    alcGetIntegerv(out->device, ALC_FREQUENCY, 1, &frequency);
    out->frequency = static_cast<uint32_t>(std::max(frequency, 0));
    // No format attributes are given for a real device, only the source counts added by
    // create_context.
    if (Status made = create_context(*out, {}, sources); !made) {
        return std::unexpected(std::move(made.error()));
    }
    return AudioOutput(std::move(out));
}

// Starts as a plain loopback at 44100 Hz. The kind changes to Silent so render() refuses to mix it
// while the clock thread does.
Result<AudioOutput> AudioOutput::open_silent(uint32_t sources) {
    Result<std::unique_ptr<OutputContext>> out = open_loopback_context(sources, kSilentFrequency);
    if (!out) {
        return std::unexpected(std::move(out.error()));
    }
    OutputContext* context = out->get();
    context->kind = OutputKind::Silent;
    // The thread gets the raw pointer. It stays valid when the unique_ptr moves into the
    // AudioOutput, because the heap object itself does not move.
    context->clock = std::jthread(run_silent_clock, context);
    return AudioOutput(std::move(*out));
}

Result<AudioOutput> AudioOutput::open_loopback(uint32_t sources, uint32_t frequency) {
    Result<std::unique_ptr<OutputContext>> out = open_loopback_context(sources, frequency);
    if (!out) {
        return std::unexpected(std::move(out.error()));
    }
    return AudioOutput(std::move(*out));
}

OutputKind AudioOutput::kind() const {
    return context_->kind;
}

// The counts are read back from the device after the context exists, so they reflect what was
// granted, not what was asked for.
uint32_t AudioOutput::granted_sources() const {
    ALCint mono = 0;
    ALCint stereo = 0;
    alcGetIntegerv(context_->device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(context_->device, ALC_STEREO_SOURCES, 1, &stereo);
    return static_cast<uint32_t>(std::max(mono, 0)) + static_cast<uint32_t>(std::max(stereo, 0));
}

Status AudioOutput::render(std::span<float> out) {
    if (context_->kind != OutputKind::Loopback) {
        return fail("Only a loopback audio output can be rendered on demand");
    }
    // out holds interleaved stereo. Eight floats render 4 frames, while seven are refused, and so
    // is a count above INT_MAX frames.
    if (out.size() % 2 != 0 || out.size() / 2 > static_cast<size_t>(INT_MAX)) {
        return fail(fmt::format("Cannot render {} samples as stereo frames", out.size()));
    }
    context_->render_samples(context_->device, out.data(), static_cast<ALCsizei>(out.size() / 2));
    return {};
}

namespace {

Result<ALuint> generate_source(OutputContext* context) {
    if (!make_current(context)) {
        return fail("The audio output has no current context");
    }
    // Any earlier error is cleared, so the check below sees only the alGenSources result.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        return fail("OpenAL Soft refused a source: " + al_error_text(error));
    }
    // The source is placed relative to the listener at its origin, so a plain sink sounds centred.
    // A spatial sink later moves it through place().
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    return source;
}

}  // namespace

Result<PlainSink> AudioOutput::create_plain_sink() {
    Result<ALuint> source = generate_source(context_.get());
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    return PlainSink(SinkSource(context_.get(), *source));
}

Result<SpatialSink> AudioOutput::create_spatial_sink(glm::vec3 emitter, glm::vec3 left_ear,
                                                     glm::vec3 right_ear) {
    Result<ALuint> source = generate_source(context_.get());
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    return SpatialSink(SinkSource(context_.get(), *source), emitter, left_ear, right_ear);
}

// --- Sinks ------------------------------------------------------------------

namespace {

Result<SharedSoundBuffer> make_sound_buffer(OutputContext* context, const PcmView& sound,
                                            bool mono) {
    if (sound.channels != 1 && sound.channels != 2) {
        return fail(
            fmt::format("A sink plays mono or stereo sound, not {} channels", sound.channels));
    }
    if (sound.sample_rate == 0 || sound.sample_rate > static_cast<uint32_t>(INT_MAX)) {
        return fail(fmt::format("A sink cannot play {} frames per second", sound.sample_rate));
    }
    // Samples must divide evenly into frames. For example, 3 samples of 2 channels are refused.
    if (sound.samples.empty() || sound.samples.size() % sound.channels != 0) {
        return fail(fmt::format("A sink cannot play {} samples of {} channels",
                                sound.samples.size(), sound.channels));
    }
    if (!make_current(context)) {
        return fail("The sink has no audio output");
    }
    alGetError();

    std::span<const int16_t> samples = sound.samples;
    uint32_t channels = sound.channels;
    std::vector<int16_t> mixed;
    // Only stereo input is mixed down, by averaging each pair in 32 bits. L = 32767 and R = 32767
    // give 32767 with no overflow, and L = 1000 and R = -3000 give -1000.
    if (mono && sound.channels == 2) {
        mixed.resize(samples.size() / 2);
        for (size_t i = 0; i < mixed.size(); ++i) {
            mixed[i] = static_cast<int16_t>((int32_t{samples[2 * i]} + samples[2 * i + 1]) / 2);
        }
        samples = mixed;
        channels = 1;
    }
    // The size is checked after any mix-down, because that halves it, and alBufferData takes an
    // ALsizei.
    if (samples.size_bytes() > static_cast<size_t>(INT_MAX)) {
        return fail(
            fmt::format("A sound of {} samples is too long for one buffer", samples.size()));
    }

    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        return fail("OpenAL Soft refused a buffer: " + al_error_text(error));
    }
    alBufferData(buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                 static_cast<ALsizei>(samples.size_bytes()),
                 static_cast<ALsizei>(sound.sample_rate));
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        // The buffer name is deleted here because no SoundBuffer will own it.
        alDeleteBuffers(1, &buffer);
        return fail("OpenAL Soft refused the samples: " + al_error_text(error));
    }
    // The SoundBuffer records the channel count after mixing, which SpatialSink::append checks.
    return std::make_shared<const SoundBuffer>(context, buffer, channels, samples.size_bytes());
}

}  // namespace

SoundBuffer::~SoundBuffer() {
    // The AL buffer is deleted only when its output's context can be made current.
    if (make_current(context_)) {
        alDeleteBuffers(1, &id_);
    }
}

Result<SharedSoundBuffer> AudioOutput::create_buffer(const PcmView& sound, bool mono) {
    return make_sound_buffer(context_.get(), sound, mono);
}

// The moved-from object is left with no context and source 0, so its release() returns at once.
SinkSource::SinkSource(SinkSource&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      source_(std::exchange(other.source_, 0)),
      queued_(std::move(other.queued_)) {}

SinkSource& SinkSource::operator=(SinkSource&& other) noexcept {
    if (this != &other) {
        // The current source is released before taking over the other's, and self-move is a no-op.
        release();
        context_ = std::exchange(other.context_, nullptr);
        source_ = std::exchange(other.source_, 0);
        queued_ = std::move(other.queued_);
    }
    return *this;
}

SinkSource::~SinkSource() {
    release();
}

void SinkSource::release() {
    if (context_ == nullptr || source_ == 0) {
        return;
    }
    // Stopping the source first makes its queued buffers count as processed, so release_played can
    // unqueue them before the source is deleted.
    if (make_current(context_)) {
        alGetError();
        alSourceStop(source_);
        release_played();
        alDeleteSources(1, &source_);
    }
    // The shared buffers are dropped even when the context could not be made current.
    queued_.clear();
    context_ = nullptr;
    source_ = 0;
}

// Unqueues every buffer of the source that has played out and lets go of it.
void SinkSource::release_played() {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // queued_ lists buffers in the source's queue order, so each unqueue removes the front entry.
    // The loop stops at the processed count, at the end of queued_, or on the first AL error.
    for (ALint i = 0; i < processed && !queued_.empty(); ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        queued_.pop_front();
    }
}

Status SinkSource::append(SharedSoundBuffer buffer) {
    if (buffer == nullptr) {
        return fail("A sink cannot play a missing buffer");
    }
    if (!make_current(context_)) {
        return fail("The sink has no audio output");
    }
    alGetError();
    // Buffers that have played are dropped before queuing a new one, so queued_ does not grow on a
    // sink fed for a long time.
    release_played();
    const ALuint id = buffer->id();
    alSourceQueueBuffers(source_, 1, &id);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        return fail("OpenAL Soft could not queue the samples: " + al_error_text(error));
    }
    // queued_ keeps the shared buffer alive while the source still uses it.
    queued_.push_back(std::move(buffer));
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // A source that ran dry or was stopped is restarted, and a source already playing is left
    // alone.
    if (state != AL_PLAYING) {
        alSourcePlay(source_);
    }
    return {};
}

Status SinkSource::append(const PcmView& sound, bool mono) {
    // Each call makes a new buffer, which only this sink's queue refers to.
    Result<SharedSoundBuffer> buffer = make_sound_buffer(context_, sound, mono);
    if (!buffer) {
        return std::unexpected(std::move(buffer.error()));
    }
    return append(std::move(*buffer));
}

void SinkSource::stop() {
    if (!make_current(context_)) {
        return;
    }
    alGetError();
    alSourceStop(source_);
    release_played();
}

uint32_t SinkSource::queued() const {
    if (!make_current(context_)) {
        return 0;
    }
    ALint queued = 0;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Queued minus processed gives the buffers still to play. The result is clamped so it never
    // goes below 0.
    return static_cast<uint32_t>(std::max(queued - processed, 0));
}

SpatialSink::SpatialSink(SinkSource source, glm::vec3 emitter, glm::vec3 left_ear,
                         glm::vec3 right_ear)
    : source_(std::move(source)), emitter_(emitter), left_ear_(left_ear), right_ear_(right_ear) {
    // The source is placed at construction, so the first sound already comes from the emitter.
    place();
}

Status SpatialSink::append(SharedSoundBuffer buffer) {
    // A null buffer passes through, so SinkSource::append reports it. Stereo is refused here
    // because only mono buffers are given a position.
    if (buffer != nullptr && buffer->channels() != 1) {
        return fail(fmt::format("A spatial sink places mono sound only, not {} channels",
                                buffer->channels()));
    }
    return source_.append(std::move(buffer));
}

void SpatialSink::set_emitter(glm::vec3 emitter) {
    // AL is called only when a position actually changes.
    if (emitter != emitter_) {
        emitter_ = emitter;
        place();
    }
}

void SpatialSink::set_ears(glm::vec3 left_ear, glm::vec3 right_ear) {
    if (left_ear != left_ear_ || right_ear != right_ear_) {
        left_ear_ = left_ear;
        right_ear_ = right_ear;
        place();
    }
}

void SpatialSink::place() {
    if (!make_current(source_.context())) {
        return;
    }
    const glm::vec3 p = position_relative_to_ears(emitter_, left_ear_, right_ear_);
    // A non-finite result leaves the source at its previous position.
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
        alSource3f(source_.id(), AL_POSITION, p.x, p.y, p.z);
    }
}

// Builds an ear frame: right runs from the left ear to the right ear, or is (1,0,0) when the ears
// coincide. up is world +Y with its right component removed, falling back to -Z when right is
// vertical. ahead is up x right. The result maps ahead to -Z, the way an OpenAL listener faces by
// default. For ears at (-1,0,0) and (1,0,0), ahead is (0,0,-1), and an emitter at (0,0,-5) gives
// (0,0,-5), straight in front.
glm::vec3 position_relative_to_ears(glm::vec3 emitter, glm::vec3 left_ear, glm::vec3 right_ear) {
    constexpr float kTiny = 1e-6f;
    glm::vec3 right = right_ear - left_ear;
    const float length = glm::length(right);
    right = length > kTiny && std::isfinite(length) ? right / length : glm::vec3(1, 0, 0);
    const auto perpendicular = [&](glm::vec3 v) { return v - glm::dot(v, right) * right; };
    glm::vec3 up = perpendicular(glm::vec3(0, 1, 0));
    if (glm::length(up) < kTiny) {
        up = perpendicular(glm::vec3(0, 0, -1));
    }
    up = glm::normalize(up);
    const glm::vec3 ahead = glm::cross(up, right);
    const glm::vec3 offset = emitter - 0.5f * (left_ear + right_ear);
    return {glm::dot(offset, right), glm::dot(offset, up), -glm::dot(offset, ahead)};
}

}  // namespace zunt::audio
