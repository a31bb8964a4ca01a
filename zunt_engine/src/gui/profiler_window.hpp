// The engine's debug window "Zunt Engine": frame rate, frame time, entity
// count, and per update phase the profiler timings of every system as a tree
// of collapsing headers; its "[C]" button copies the timings as JSON.
//
// Drawn with the GUI library's current context, inside a GUI frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/clipboard_copy.hpp"
#include "gui/phase_snapshot.hpp"
#include "timer.hpp"

namespace zunt {

// What one frame's window shows; fixed when the frame's callback is built.
struct ProfilerWindowState {
    std::vector<PhaseSnapshot> phases;
    uint32_t entity_count = 0;  // of the active scene; 0 without one
    size_t system_count = 0;    // over all phases
    float frame_time_ms = 0.0f;
    float total_ms = -0.0f;  // every system's total, from negative zero
};

// Shows the window anchored at (4, H / 2 + 4), H being the height of the
// GUI's screen. "[C]" hands the JSON of the timings to `clipboard`, when it
// still exists.
void draw_profiler_window(const ProfilerWindowState& state,
                          const std::weak_ptr<ClipboardCopier>& clipboard);

// One record: a label "<ms, 3 decimals> ms - <name>" when it has no children,
// else a collapsing header with that text (closed at first, identified by "_"
// and the name) over its children.
void render_timer_tree_with_state(const TimerRecord& record);

// 1000 / frame time in the shortest decimal form that reads back as the same
// 32-bit value, never with an exponent; "inf" for a frame time of 0.
std::string fps_text(float frame_time_ms);

}  // namespace zunt
