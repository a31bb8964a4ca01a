// Engine time, kept by `time_system`.
#pragma once

namespace zunt {

struct TimeComponent {
    float time = 0.0f;   // seconds accumulated over all finished frames
    float delta = 0.0f;  // duration of the previous frame in seconds
};

}  // namespace zunt
