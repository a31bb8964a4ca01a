// The pools of sound sinks: a global component that owns the audio output
// and every sink on it. Every index of a pool is in its free queue or in its
// in-use queue, never in both.
//
// Sinks move free -> in use (play_sound: the front of the free queue goes to
// the back of the in-use queue and into the source) -> free (audio_system,
// through return_sink, once the sink has run dry, or play_sound, which stops
// what the source played). A sink is in use exactly while it plays: its
// sound plays out, and the sink comes back, whatever becomes of the entity,
// its AudioSourceComponent or its scene meanwhile. No sink is made or
// destroyed after construction.
//
// Each sound is handed to the audio library once per form it plays in (as
// it is for 2D, mixed down to mono for 3D); the sinks that play it share
// that buffer, which goes once the sound is gone.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_output.hpp"
#include "ecs/components/audio_source_component.hpp"
#include "handles.hpp"

namespace zunt {

struct Sound;

// The entity a sink plays for, in the scene it was started in.
struct SinkUser {
    SceneHandle scene;
    EntityHandle entity;
};

struct AudioManagerComponent {
    std::vector<audio::PlainSink> sinks;
    std::vector<audio::SpatialSink> spatial_sinks;
    std::deque<uint64_t> free_2d;
    std::deque<uint64_t> in_use_2d;
    std::deque<uint64_t> free_3d;
    std::deque<uint64_t> in_use_3d;
    // By sink index: whom an in-use sink plays for (stale while it is free).
    std::vector<SinkUser> users_2d;
    std::vector<SinkUser> users_3d;
    // The library's buffers of the sounds played so far, by the sound's
    // identity; an entry whose sound is gone is dropped by forget_gone_sounds.
    struct SoundBuffers {
        std::weak_ptr<const void> sound;
        audio::SharedSoundBuffer as_is;
        audio::SharedSoundBuffer mono;
    };
    std::map<const void*, SoundBuffers> sound_buffers;
    // The device and context the sinks play on (the stream and its handle in
    // one); empty when not even a silent output could be opened.
    std::optional<audio::AudioOutput> stream;

    // Opens the default output device, or, where there is none, a silent
    // output with one warning; then makes the pools on it. Where neither
    // opens, the pools are empty and an error is logged.
    static AudioManagerComponent create(uint64_t count_2d, uint64_t count_3d);

    // The same in two steps. Opening an output takes the audio library tens
    // of milliseconds (longer where it tries every back-end in vain), so
    // start_opening opens the default device, or failing that the silent
    // output, on a thread of its own while the caller goes on;
    // create(opening, ...) waits for it, logs what create would have logged,
    // in the same order, and makes the pools on the calling thread.
    struct OpenedOutput {
        Result<audio::AudioOutput> output;  // the device's, or the silent one
        BoxedError device_error;            // why the device did not open
    };
    using OpeningOutput = std::future<OpenedOutput>;
    static OpeningOutput start_opening(uint64_t count_2d, uint64_t count_3d);
    static AudioManagerComponent create(OpeningOutput opening, uint64_t count_2d,
                                        uint64_t count_3d);
    // count_2d plain and count_3d spatial sinks on the given output, all
    // free, in ascending order; spatial sinks start with the emitter at the
    // origin and the ears at (-1, 0, 0) and (1, 0, 0). Where the output
    // grants fewer sources than asked, both pools shrink in proportion, with
    // a warning.
    static AudioManagerComponent create_on(audio::AudioOutput output, uint64_t count_2d,
                                           uint64_t count_3d);
    // What both forms of create share once the output is open: the warning
    // about a missing device, then the pools on the output.
    static AudioManagerComponent from_opened(OpenedOutput opened, uint64_t count_2d,
                                             uint64_t count_3d);

    AudioManagerComponent() = default;
    AudioManagerComponent(AudioManagerComponent&&) noexcept = default;
    AudioManagerComponent& operator=(AudioManagerComponent&&) noexcept = default;
    // The sinks stop and go first, then the output closes.
    ~AudioManagerComponent();

    // Gives an in-use sink back to the pool of the source's sound type; an
    // index that is not in use changes nothing.
    void return_sink(uint64_t index, const AudioSourceComponent& source);

    // The sink at `index` of the pool; an index outside the pool is a
    // violated invariant and stops the program, naming the index and the
    // pool's size.
    audio::PlainSink& plain_sink(uint64_t index);
    audio::SpatialSink& spatial_sink(uint64_t index);
    // Sounds still queued on the sink that `index` names in the pool of `type`.
    uint32_t queued_on(SoundType type, uint64_t index);
    // Stops the sink and lets go of what it held; the pools do not change.
    void stop_sink(SoundType type, uint64_t index);

    // The sound's buffer in the library, as it is or mixed down to mono;
    // made the first time it is asked for, then shared.
    Result<audio::SharedSoundBuffer> buffer_for(const Sound& sound, bool mono);
    // Drops the buffers of sounds that are gone (sinks still playing one
    // keep it until they are done).
    void forget_gone_sounds();
};

}  // namespace zunt
