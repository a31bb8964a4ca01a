/*
 * Decides for each occurrence whether a repeated log line is written. next logs new text at once
 * and counts repeats, giving a summary line at most once per kInterval. next_of_kind first adopts
 * the new text, so it counts as a repeat.
 */
#include "ecs/systems/repeat_throttle.hpp"

#include <fmt/format.h>

namespace zunt {

std::optional<std::string> RepeatThrottle::next(std::string_view text, Clock::time_point now) {
    if (!last_logged || text != last_text) {
        last_text = text;
        last_logged = now;
        repeats_since = 0;
        return std::string(text);
    }
    ++repeats_since;
    // With occurrences at 0, 0.4, 0.9 and 1.2 s, the first is logged, the next two return nothing,
    // and the fourth gives "text (repeated 3 times in 1.2 s)".
    if (now - *last_logged < kInterval) {
        return std::nullopt;
    }
    const std::chrono::duration<double> since = now - *last_logged;
    // The count goes before the text's own trailing line feeds, on its line.
    std::string_view body = text;
    while (body.ends_with('\n')) {
        body.remove_suffix(1);
    }
    std::string line = fmt::format("{} (repeated {} times in {:.1f} s){}", body, repeats_since,
                                   since.count(), text.substr(body.size()));
    last_logged = now;
    repeats_since = 0;
    return line;
}

std::optional<std::string> RepeatThrottle::next_of_kind(std::string_view text,
                                                        Clock::time_point now) {
    // Before anything has been logged, the call goes through next's new-text path unchanged.
    if (last_logged) {
        last_text = text;
    }
    return next(text, now);
}

}  // namespace zunt
