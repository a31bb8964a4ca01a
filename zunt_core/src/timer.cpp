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

TimerRecord Timer::make_record(std::string_view name, float duration) {
    if (spare_.empty()) {
        return TimerRecord{std::string(name), {}, duration};
    }
    TimerRecord record = std::move(spare_.back());
    spare_.pop_back();
    // Mostly the name it had in the last run.
    if (record.name != name) {
        record.name.assign(name);
    }
    record.duration = duration;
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
    const Clock::time_point start = clock_();
    stack_.emplace_back(std::move(record), start);
}

void Timer::record(std::string_view name) {
    flush_record();
    pending_name_.assign(name);
    pending_start_ = clock_();
}

void Timer::flush_record() {
    if (!stack_.empty() && pending_start_) {
        const float elapsed = duration_ms(clock_() - *pending_start_);
        stack_.back().record.children.push_back(make_record(pending_name_, elapsed));
    }
    pending_name_.clear();
    pending_start_.reset();
}

Status Timer::end_context() {
    flush_record();
    if (stack_.empty()) {
        return fail("No context to end");
    }
    // Moved once, straight into its parent or the top-level records.
    ActiveContext& context = stack_.back();
    context.record.duration = duration_ms(clock_() - context.start);
    std::vector<TimerRecord>& parent =
        stack_.size() == 1 ? records_ : stack_[stack_.size() - 2].record.children;
    parent.push_back(std::move(context.record));
    stack_.pop_back();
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
