/*
 * Builds and serves the global pools of plain and spatial sound sinks. Both forms of create end in
 * from_opened. The output is opened first, either inline or through a future: the default device,
 * or else a silent output with the device's error kept. from_opened reports that error, and
 * create_on cuts the pools to the sources the output grants and fills the free queues in ascending
 * order. After that, return_sink moves indices from in-use back to free, and the index accessors
 * stop the program when an index is outside its pool. buffer_for caches one library buffer per
 * sound and form until forget_gone_sounds drops the entries of expired sounds.
 */
#include "ecs/components/audio_manager_component.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "ecs/components/audio_source_component.hpp"
#include "error.hpp"
#include "log.hpp"
#include "resources/sound.hpp"
#include "startup_notes.hpp"

namespace zunt {
namespace {

constexpr glm::vec3 kOrigin{0.0f, 0.0f, 0.0f};
constexpr glm::vec3 kDefaultLeftEar{-1.0f, 0.0f, 0.0f};
constexpr glm::vec3 kDefaultRightEar{1.0f, 0.0f, 0.0f};

[[noreturn]] void index_outside_pool(std::string_view pool, uint64_t index, size_t size) {
    fatal_stop(fmt::format("Critical: {} sound sink index {} is outside its pool of {} sinks", pool,
                           index, size));
}

// The sum, capped at 4096, is the number of sources asked of the output; for example 3000 plain
// and 2000 spatial ask for 4096.
uint32_t source_count(uint64_t count_2d, uint64_t count_3d) {
    return static_cast<uint32_t>(std::min<uint64_t>(count_2d + count_3d, 4096));
}

// When the device fails, its error travels with the silent output so that from_opened can warn
// about it; the silent output's own Result may still hold an error.
AudioManagerComponent::OpenedOutput open_output(uint32_t sources) {
    Result<audio::AudioOutput> device = audio::AudioOutput::open_default_device(sources);
    if (device) {
        return {std::move(device), nullptr};
    }
    BoxedError why = std::move(device.error());
    return {audio::AudioOutput::open_silent(sources), std::move(why)};
}

}  // namespace

AudioManagerComponent AudioManagerComponent::create(uint64_t count_2d, uint64_t count_3d) {
    return from_opened(open_output(source_count(count_2d, count_3d)), count_2d, count_3d);
}

AudioManagerComponent::OpeningOutput AudioManagerComponent::start_opening(uint64_t count_2d,
                                                                          uint64_t count_3d) {
    // Where no thread can be started the opening waits for create.
    return std::async(std::launch::async | std::launch::deferred, &open_output,
                      source_count(count_2d, count_3d));
}

AudioManagerComponent AudioManagerComponent::create(OpeningOutput opening, uint64_t count_2d,
                                                    uint64_t count_3d) {
    // get() waits for the opening thread, or runs open_output here when the launch was deferred;
    // it consumes the future.
    return from_opened(opening.get(), count_2d, count_3d);
}

AudioManagerComponent AudioManagerComponent::from_opened(OpenedOutput opened, uint64_t count_2d,
                                                         uint64_t count_3d) {
    if (opened.device_error) {
        const std::string reason = opened.device_error->display();
        // The warning appears only when is_new_startup_note reports this reason as not yet noted
        // under this key.
        if (is_new_startup_note("no_audio_device", reason)) {
            ZUNT_LOG_WARN("engine", "No audio output device, sounds play silently: {}", reason);
        }
    }
    Result<audio::AudioOutput>& output = opened.output;
    if (!output) {
        ZUNT_LOG_ERROR("engine", "No audio output at all, no sound can play: {}",
                       output.error()->display());
        // With no output at all the component has empty pools and no stream, so buffer_for fails
        // and every sink accessor stops the program on any index.
        return AudioManagerComponent{};
    }
    return create_on(std::move(*output), count_2d, count_3d);
}

AudioManagerComponent AudioManagerComponent::create_on(audio::AudioOutput output, uint64_t count_2d,
                                                       uint64_t count_3d) {
    AudioManagerComponent component;
    const uint64_t asked = count_2d + count_3d;
    const uint64_t granted = output.granted_sources();
    // Because granted is below asked, asked is above zero and the division is safe. For example,
    // 48 plain and 16 spatial with 32 granted give plain = 48*32/64 = 24 and spatial = min(16,
    // 32-24) = 8.
    if (granted < asked) {
        // Both pools shrink in proportion; the plain pool rounds down.
        const uint64_t plain = count_2d * granted / asked;
        const uint64_t spatial = std::min(count_3d, granted - plain);
        ZUNT_LOG_WARN("engine",
                      "The audio output grants {} of {} sound sources: {} plain sinks instead of "
                      "{} and {} spatial sinks instead of {}",
                      granted, asked, plain, count_2d, spatial, count_3d);
        count_2d = plain;
        count_3d = spatial;
    }
    // A failed sink ends the loop instead of skipping an index, so every pool index equals its
    // position in the vector.
    for (uint64_t i = 0; i < count_2d; ++i) {
        Result<audio::PlainSink> sink = output.create_plain_sink();
        if (!sink) {
            ZUNT_LOG_WARN("engine", "Only {} of {} plain sound sinks: {}", i, count_2d,
                          sink.error()->display());
            break;
        }
        component.sinks.push_back(std::move(*sink));
        component.free_2d.push_back(i);
    }
    for (uint64_t i = 0; i < count_3d; ++i) {
        Result<audio::SpatialSink> sink =
            output.create_spatial_sink(kOrigin, kDefaultLeftEar, kDefaultRightEar);
        if (!sink) {
            ZUNT_LOG_WARN("engine", "Only {} of {} spatial sound sinks: {}", i, count_3d,
                          sink.error()->display());
            break;
        }
        component.spatial_sinks.push_back(std::move(*sink));
        component.free_3d.push_back(i);
    }
    // The user tables are sized to the sinks actually made, not to the counts asked, so they stay
    // in step with the pools after a partial failure.
    component.users_2d.resize(component.sinks.size());
    component.users_3d.resize(component.spatial_sinks.size());
    component.stream.emplace(std::move(output));
    return component;
}

// Members would otherwise go in reverse declaration order, which closes the stream before the
// sinks and buffers that play on it.
AudioManagerComponent::~AudioManagerComponent() {
    sinks.clear();
    spatial_sinks.clear();
    sound_buffers.clear();
    stream.reset();
}

void AudioManagerComponent::return_sink(uint64_t index, const AudioSourceComponent& source) {
    const bool spatial = source.sound_type == SoundType::Sound3D;
    std::deque<uint64_t>& in_use = spatial ? in_use_3d : in_use_2d;
    std::deque<uint64_t>& free = spatial ? free_3d : free_2d;
    auto it = std::find(in_use.begin(), in_use.end(), index);
    // An index not found in use, whether already returned or looked for in the other type's pool,
    // changes nothing, so a second return cannot put an index into the free queue twice.
    if (it == in_use.end()) {
        return;
    }
    in_use.erase(it);
    free.push_back(index);
}

audio::PlainSink& AudioManagerComponent::plain_sink(uint64_t index) {
    if (index >= sinks.size()) {
        index_outside_pool("Plain", index, sinks.size());
    }
    return sinks[index];
}

audio::SpatialSink& AudioManagerComponent::spatial_sink(uint64_t index) {
    if (index >= spatial_sinks.size()) {
        index_outside_pool("Spatial", index, spatial_sinks.size());
    }
    return spatial_sinks[index];
}

uint32_t AudioManagerComponent::queued_on(SoundType type, uint64_t index) {
    return type == SoundType::Sound3D ? spatial_sink(index).queued() : plain_sink(index).queued();
}

void AudioManagerComponent::stop_sink(SoundType type, uint64_t index) {
    if (type == SoundType::Sound3D) {
        spatial_sink(index).stop();
    } else {
        plain_sink(index).stop();
    }
}

Result<audio::SharedSoundBuffer> AudioManagerComponent::buffer_for(const Sound& sound, bool mono) {
    if (!stream) {
        return fail("There is no audio output to play on");
    }
    // The key is the identity's address. The weak pointer stored with it tells a live sound apart
    // from a new one that reuses a freed address.
    const void* key = sound.identity.get();
    SoundBuffers& entry = sound_buffers[key];
    if (entry.sound.expired()) {
        // A new sound (or a gone one's address, reused).
        entry = SoundBuffers{sound.identity, nullptr, nullptr};
    }
    // Only a stereo sound gets a separate mono buffer; a mono sound asked for as mono uses as_is,
    // so one buffer serves both forms.
    audio::SharedSoundBuffer& buffer = mono && sound.channels == 2 ? entry.mono : entry.as_is;
    if (!buffer) {
        Result<audio::SharedSoundBuffer> made = stream->create_buffer(
            audio::PcmView{sound.samples, sound.channels, sound.sample_rate}, mono);
        if (!made) {
            // The slot stays empty on failure, so the next call tries again.
            return std::unexpected(std::move(made.error()));
        }
        buffer = std::move(*made);
    }
    return buffer;
}

void AudioManagerComponent::forget_gone_sounds() {
    std::erase_if(sound_buffers, [](const auto& entry) { return entry.second.sound.expired(); });
}

}  // namespace zunt
