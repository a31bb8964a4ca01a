// Keeps a line that repeats every frame from flooding the log: the first
// occurrence is logged as it is, then the same text at most once a second,
// with the number of occurrences since it was last logged. A different text
// is logged at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zunt {

struct RepeatThrottle {
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::seconds(1);

    // The line to log for this occurrence of `text` at `now`, or nothing.
    std::optional<std::string> next(std::string_view text, Clock::time_point now);
    // As next, for a line whose figures may change from one occurrence to
    // the next: each occurrence counts as a repeat of the last one logged,
    // and the line logged is the newest.
    std::optional<std::string> next_of_kind(std::string_view text, Clock::time_point now);

    std::string last_text;
    std::optional<Clock::time_point> last_logged;
    uint64_t repeats_since = 0;  // occurrences of `last_text` not logged
};

}  // namespace zunt
