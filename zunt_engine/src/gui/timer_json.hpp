// The profiler's timings as JSON text, as the debug window's "[C]" button
// copies them to the clipboard:
//
//   [
//     {"phase":"PreGame","total_ms":0.012,"systems":[
//         {"name":"input_system","records":[
//           {"label":"input_system system update","ms":0.012}
//         ]}
//     ]},
//     ...
//   ]
//
// Phase totals and durations carry exactly three decimals (a negative zero
// keeps its sign); names are escaped so that the text is always valid JSON.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "gui/phase_snapshot.hpp"
#include "timer.hpp"

namespace zunt {

// The text as the body of a JSON string: backslash and double quote, and the
// control characters U+0000 to U+001F, escaped; a byte sequence that is not
// UTF-8 becomes U+FFFD.
std::string escape_json_text(std::string_view text);

// One record and its descendants, indented by 2 x depth blanks; its children
// are written at depth + 1.
std::string record_to_json(const TimerRecord& record, size_t depth);

std::string format_timers_json(std::span<const PhaseSnapshot> phases);

}  // namespace zunt
