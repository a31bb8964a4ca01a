// Timer records and system snapshots written in one line, for the tests of
// what the debug window shows and copies.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/phase_snapshot.hpp"
#include "timer.hpp"

namespace zunt::testing {

inline TimerRecord leaf(std::string name, float ms) {
    return TimerRecord{std::move(name), {}, ms};
}

inline TimerRecord node(std::string name, float ms, std::vector<TimerRecord> children) {
    return TimerRecord{std::move(name), std::move(children), ms};
}

// A system's snapshot whose total is the sum of its top-level records.
inline SystemTimerSnapshot system_snapshot(std::string name, std::vector<TimerRecord> records) {
    SystemTimerSnapshot snapshot{std::move(name), std::move(records), -0.0f};
    for (const TimerRecord& record : snapshot.records) {
        snapshot.total_ms += record.duration;
    }
    return snapshot;
}

}  // namespace zunt::testing
