/*
 * Converts clock durations to float milliseconds and keeps a Timer's tree of contexts and laps.
 * Each clock-reading call reads the clock once and passes that instant to flush_record_at, which
 * closes the pending lap into the innermost open context. The caller then opens or closes a
 * context; end_context_at moves the finished context into its parent's children or into records_.
 * reset sends records to spare_, and place_record reuses them so repeated runs keep their strings'
 * and vectors' memory.
 */
#include "timer.hpp"

#include <utility>

namespace zunt {

float duration_ms(uint64_t seconds, uint32_t nanos) {
    return (static_cast<float>(seconds) + static_cast<float>(nanos) / 1000000000.0f) * 1000.0f;
}

float duration_ms(std::chrono::steady_clock::duration elapsed) {
    using namespace std::chrono;
    // Clamping to zero keeps the unsigned casts below from wrapping a negative count.
    if (elapsed.count() < 0) {
        elapsed = steady_clock::duration::zero();
    }
    const auto whole = duration_cast<seconds>(elapsed);
    // Splitting off whole seconds keeps nanos below one billion, within uint32_t. Example: 1.5 s
    // gives 1 and 500000000, so 1500.0f.
    const auto nanos = duration_cast<nanoseconds>(elapsed - whole);
    return duration_ms(static_cast<uint64_t>(whole.count()), static_cast<uint32_t>(nanos.count()));
}

void Timer::reset(ClockFn clock) {
    clock_ = clock;
    // Open contexts and finished records are recycled, children included, before the clear() calls
    // drop the moved-from shells.
    for (TimerRecord& context : open_) {
        recycle(context);
    }
    open_.clear();
    starts_.clear();
    for (TimerRecord& record : records_) {
        recycle(record);
    }
    records_.clear();
    pending_name_.clear();
    pending_start_.reset();
}

TimerRecord& Timer::place_record(std::vector<TimerRecord>& into, std::string_view name,
                                 float duration) {
    if (spare_.empty()) {
        // With no spare a new record is built; otherwise the last spare is moved in, keeping its
        // name's capacity and its emptied children list.
        return into.emplace_back(TimerRecord{std::string(name), {}, duration});
    }
    TimerRecord& record = into.emplace_back(std::move(spare_.back()));
    spare_.pop_back();
    // Mostly the name it had in the last run.
    if (record.name != name) {
        record.name.assign(name);
    }
    record.duration = duration;
    return record;
}

void Timer::recycle(TimerRecord& record) {
    // Children go to spare_ before this record, so every nested record is kept; the moved-from
    // record stays for its container to clear.
    for (TimerRecord& child : record.children) {
        recycle(child);
    }
    record.children.clear();
    spare_.push_back(std::move(record));
}

// One reading serves both ends: a lap that closes here ends at the instant
// the next lap or context starts, or its context ends.
void Timer::begin_context(std::string_view name) { begin_context_at(name, clock_()); }

// The pending lap is closed before the new context is pushed, so it lands in the enclosing
// context, not the new one.
void Timer::begin_context_at(std::string_view name, Clock::time_point now) {
    flush_record_at(now);
    place_record(open_, name, 0.0f);
    starts_.push_back(now);
}

void Timer::record(std::string_view name) {
    const Clock::time_point now = clock_();
    flush_record_at(now);
    pending_name_.assign(name);
    pending_start_ = now;
}

void Timer::flush_record() {
    // The clock is read only for a lap that lands in a context.
    flush_record_at(!open_.empty() && pending_start_ ? clock_() : Clock::time_point{});
}

void Timer::flush_record_at(Clock::time_point now) {
    if (!open_.empty() && pending_start_) {
        place_record(open_.back().children, pending_name_, duration_ms(now - *pending_start_));
    }
    pending_name_.clear();
    pending_start_.reset();
}

Status Timer::end_context() { return end_context_at(clock_()); }

Status Timer::end_context_at(Clock::time_point now) {
    flush_record_at(now);
    if (open_.empty()) {
        return fail("No context to end");
    }
    // Moved once, straight into its parent or the top-level records.
    TimerRecord& context = open_.back();
    // open_ and starts_ are pushed, popped and cleared together, so starts_.back() is this
    // context's start.
    context.duration = duration_ms(now - starts_.back());
    std::vector<TimerRecord>& parent =
        open_.size() == 1 ? records_ : open_[open_.size() - 2].children;
    parent.push_back(std::move(context));
    open_.pop_back();
    starts_.pop_back();
    return {};
}

float Timer::total_duration() const {
    // With no records the sum stays -0.0f; adding any record, even one of +0.0f, gives a
    // non-negative result.
    float total = -0.0f;
    for (const TimerRecord& record : records_) {
        total += record.duration;
    }
    return total;
}

}  // namespace zunt
