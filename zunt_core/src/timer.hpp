// Hierarchical frame profiler.
//
// A timer holds a stack of open contexts and at most one lap in progress.
// Laps (`record`) land in the innermost open context; closing a context turns
// it into a `TimerRecord` inside its parent, or into a top-level record.
// Durations are milliseconds as 32-bit floats.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
};

class Timer {
  public:
    using Clock = std::chrono::steady_clock;
    // Where a timer reads the current instant; tests pass their own.
    using ClockFn = Clock::time_point (*)();

    Timer() = default;
    explicit Timer(ClockFn clock) : clock_(clock) {}

    // Closes any lap, then opens a context.
    void begin_context(std::string_view name);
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
    size_t open_contexts() const { return stack_.size(); }

  private:
    struct ActiveContext {
        std::string name;
        std::vector<TimerRecord> children;
        Clock::time_point start;
    };

    static Clock::time_point steady_now() { return Clock::now(); }

    ClockFn clock_ = &steady_now;
    std::vector<ActiveContext> stack_;
    std::vector<TimerRecord> records_;
    std::optional<std::string> pending_name_;
    std::optional<Clock::time_point> pending_start_;
};

}  // namespace zunt
