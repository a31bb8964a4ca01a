#include "timer.hpp"

#include <utility>

namespace zunt {

float duration_ms(uint64_t seconds, uint32_t nanos) {
    return (static_cast<float>(seconds) + static_cast<float>(nanos) / 1000000000.0f) * 1000.0f;
}

float duration_ms(std::chrono::steady_clock::duration elapsed) {
    using namespace std::chrono;
    if (elapsed.count() < 0) {
        elapsed = steady_clock::duration::zero();
    }
    const auto whole = duration_cast<seconds>(elapsed);
    const auto nanos = duration_cast<nanoseconds>(elapsed - whole);
    return duration_ms(static_cast<uint64_t>(whole.count()), static_cast<uint32_t>(nanos.count()));
}

void Timer::reset(ClockFn clock) {
    clock_ = clock;
    for (ActiveContext& context : stack_) {
        recycle(context.record);
    }
    stack_.clear();
    for (TimerRecord& record : records_) {
        recycle(record);
    }
    records_.clear();
    pending_name_.clear();
    pending_start_.reset();
}

TimerRecord Timer::make_record(std::string_view name) {
    if (spare_.empty()) {
        return TimerRecord{std::string(name), {}, 0.0f};
    }
    TimerRecord record = std::move(spare_.back());
    spare_.pop_back();
    // Mostly the name it had in the last run.
    if (record.name != name) {
        record.name.assign(name);
    }
    record.duration = 0.0f;
    return record;
}

void Timer::recycle(TimerRecord& record) {
    for (TimerRecord& child : record.children) {
        recycle(child);
    }
    record.children.clear();
    spare_.push_back(std::move(record));
}

void Timer::begin_context(std::string_view name) {
    flush_record();
    TimerRecord record = make_record(name);
    stack_.push_back(ActiveContext{std::move(record), clock_()});
}

void Timer::record(std::string_view name) {
    flush_record();
    pending_name_.assign(name);
    pending_start_ = clock_();
}

void Timer::flush_record() {
    if (!stack_.empty() && pending_start_) {
        const float elapsed = duration_ms(clock_() - *pending_start_);
        TimerRecord lap = make_record(pending_name_);
        lap.duration = elapsed;
        stack_.back().record.children.push_back(std::move(lap));
    }
    pending_name_.clear();
    pending_start_.reset();
}

Status Timer::end_context() {
    flush_record();
    if (stack_.empty()) {
        return fail("No context to end");
    }
    ActiveContext context = std::move(stack_.back());
    stack_.pop_back();
    TimerRecord record = std::move(context.record);
    record.duration = duration_ms(clock_() - context.start);
    if (stack_.empty()) {
        records_.push_back(std::move(record));
    } else {
        stack_.back().record.children.push_back(std::move(record));
    }
    return {};
}

float Timer::total_duration() const {
    float total = -0.0f;
    for (const TimerRecord& record : records_) {
        total += record.duration;
    }
    return total;
}

}  // namespace zunt
