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

void Timer::begin_context(std::string_view name) {
    flush_record();
    stack_.push_back(ActiveContext{std::string(name), {}, clock_()});
}

void Timer::record(std::string_view name) {
    flush_record();
    pending_name_ = std::string(name);
    pending_start_ = clock_();
}

void Timer::flush_record() {
    if (!stack_.empty() && pending_name_ && pending_start_) {
        const float elapsed = duration_ms(clock_() - *pending_start_);
        stack_.back().children.push_back(TimerRecord{std::move(*pending_name_), {}, elapsed});
    }
    pending_name_.reset();
    pending_start_.reset();
}

Status Timer::end_context() {
    flush_record();
    if (stack_.empty()) {
        return fail("No context to end");
    }
    ActiveContext context = std::move(stack_.back());
    stack_.pop_back();
    TimerRecord record{std::move(context.name), std::move(context.children),
                       duration_ms(clock_() - context.start)};
    if (stack_.empty()) {
        records_.push_back(std::move(record));
    } else {
        stack_.back().children.push_back(std::move(record));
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
