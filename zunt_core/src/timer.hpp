// Hierarchical frame profiler.
//
// A timer holds a stack of open contexts and at most one lap in progress.
// Laps (`record`) land in the innermost open context; closing a context turns
// it into a `TimerRecord` inside its parent, or into a top-level record.
// Durations are milliseconds as 32-bit floats.
//
// A timer that is reset and used again keeps the memory of its earlier
// records, so a timer run once per frame stops allocating once it has seen
// its largest frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace zunt {

// (s + n / 1e9) * 1000 with every operand a 32-bit float, so whole
// milliseconds come out exact (16 ms is 16.0f).
float duration_ms(uint64_t seconds, uint32_t nanos);
float duration_ms(std::chrono::steady_clock::duration elapsed);

struct TimerRecord {
    std::string name;
    std::vector<TimerRecord> children;  // in the order they finished
    float duration = 0.0f;              // milliseconds

    // Names, durations and children alike.
    friend bool operator==(const TimerRecord&, const TimerRecord&) = default;
};

class Timer {
  public:
    using Clock = std::chrono::steady_clock;
    // Where a timer reads the current instant; tests pass their own.
    using ClockFn = Clock::time_point (*)();

    Timer() = default;
    explicit Timer(ClockFn clock) : clock_(clock) {}

    // The state of a new timer reading `clock`: no records, no open context,
    // no lap. The memory of the records dropped is kept for the next ones.
    void reset(ClockFn clock = &steady_now);

    // Closes any lap, then opens a context.
    void begin_context(std::string_view name);
    // begin_context and end_context at an instant the caller read from this
    // timer's clock: one reading can end one timer's context and begin the
    // next timer's.
    void begin_context_at(std::string_view name, Clock::time_point now);
    Status end_context_at(Clock::time_point now);
    // Closes any lap, then starts a new lap that runs until the next call of
    // record, begin_context, end_context or flush_record.
    void record(std::string_view name);
    // Closes the lap in progress into the innermost context; a lap pending
    // while no context is open is dropped.
    void flush_record();
    // Closes any lap, then the innermost context. Fails with the text error
    // "No context to end" when none is open.
    Status end_context();

    // Sum of the top-level records' durations, from negative zero.
    float total_duration() const;
    const std::vector<TimerRecord>& records() const { return records_; }
    // Number of contexts still open.
    size_t open_contexts() const { return open_.size(); }

  private:
    static Clock::time_point steady_now() { return Clock::now(); }

    // flush_record with the lap ending at `now`.
    void flush_record_at(Clock::time_point now);

    // Appends to `into` a record named `name` without children, moved from
    // a recycled one when there is one.
    TimerRecord& place_record(std::vector<TimerRecord>& into, std::string_view name,
                              float duration);
    // Keeps the record, its children and their memory for place_record.
    void recycle(TimerRecord& record);

    ClockFn clock_ = &steady_now;
    // The open contexts, innermost last: each one's name and the children
    // finished so far (its duration is set when it ends), and its start.
    std::vector<TimerRecord> open_;
    std::vector<Clock::time_point> starts_;
    std::vector<TimerRecord> records_;
    // The lap in progress: its name is pending_name_ while pending_start_
    // holds its start.
    std::string pending_name_;
    std::optional<Clock::time_point> pending_start_;
    // Records dropped by reset, each with its name's and its child list's
    // memory (the lists emptied).
    std::vector<TimerRecord> spare_;
};

}  // namespace zunt
