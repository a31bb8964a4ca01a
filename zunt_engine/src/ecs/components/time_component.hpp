// Engine time, kept by `time_system`.
#pragma once

namespace zunt {

struct TimeComponent {
    float time = 0.0f;   // seconds accumulated over all finished frames
    float delta = 0.0f;  // duration of the previous frame in seconds, at most 0.1 (the host
                         // counts a longer frame as 100 ms)
};

}  // namespace zunt
