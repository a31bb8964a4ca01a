// The pools of sound sinks: a global component. Every index of a pool is in
// its free queue or in its in-use queue, never in both.
//
// The sinks and the output stream themselves join with the audio library;
// until then the pools hold the indices only.
#pragma once

#include <cstdint>
#include <deque>

namespace zunt {

struct AudioSourceComponent;

struct AudioManagerComponent {
    std::deque<uint64_t> free_2d;
    std::deque<uint64_t> in_use_2d;
    std::deque<uint64_t> free_3d;
    std::deque<uint64_t> in_use_3d;

    // count_2d plain and count_3d spatial sinks, all free, in ascending order.
    static AudioManagerComponent create(uint64_t count_2d, uint64_t count_3d);

    // Gives an in-use sink back to the pool of the source's sound type; an
    // index that is not in use changes nothing.
    void return_sink(uint64_t index, const AudioSourceComponent& source);
};

}  // namespace zunt
