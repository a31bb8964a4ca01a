// The pools of sound sinks: a global component that owns the audio output
// and every sink on it. Every index of a pool is in its free queue or in its
// in-use queue, never in both.
//
// Sinks move free -> in use (play_sound: the front of the free queue goes to
// the back of the in-use queue and into the source) -> free (audio_system,
// through return_sink, once the sink has run dry). No sink is made or
// destroyed after construction.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <vector>

#include "audio/audio_output.hpp"
#include "ecs/components/audio_source_component.hpp"

namespace zunt {

struct AudioManagerComponent {
    std::vector<audio::PlainSink> sinks;
    std::vector<audio::SpatialSink> spatial_sinks;
    std::deque<uint64_t> free_2d;
    std::deque<uint64_t> in_use_2d;
    std::deque<uint64_t> free_3d;
    std::deque<uint64_t> in_use_3d;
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
};

}  // namespace zunt
