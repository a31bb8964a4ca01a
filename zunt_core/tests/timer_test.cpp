#include "timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace zunt {
namespace {

using namespace std::chrono_literals;

// A clock the tests move by hand.
Timer::Clock::time_point g_now{};
Timer::Clock::time_point fake_now() {
    return g_now;
}
void advance(Timer::Clock::duration by) {
    g_now += by;
}

class TimerTest : public testing::Test {
  protected:
    void SetUp() override { g_now = Timer::Clock::time_point{} + 1h; }
    Timer timer{&fake_now};
};

TEST(DurationMs, ThirtyTwoBitFloatMaths) {
    EXPECT_EQ(duration_ms(0, 16'000'000), 16.0f);
    EXPECT_EQ(duration_ms(0, 1'500'000), 1.5f);
    EXPECT_EQ(duration_ms(2, 0), 2000.0f);
    EXPECT_EQ(duration_ms(0, 0), 0.0f);
    EXPECT_EQ(duration_ms(std::chrono::milliseconds(16)), 16.0f);
    EXPECT_EQ(duration_ms(std::chrono::milliseconds(100)), 100.0f);
    // The result of the float formula, not of double maths.
    const float expected = (1.0f + 123'456'789.0f / 1e9f) * 1000.0f;
    EXPECT_EQ(duration_ms(1, 123'456'789), expected);
}

TEST_F(TimerTest, LapsLandInTheOpenContextInOrder) {
    timer.begin_context("A");
    advance(1ms);
    timer.record("x");
    advance(2ms);
    timer.record("y");
    advance(3ms);
    ASSERT_TRUE(timer.end_context());

    ASSERT_EQ(timer.records().size(), 1u);
    const TimerRecord& a = timer.records()[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.duration, 6.0f);
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].name, "x");
    EXPECT_EQ(a.children[0].duration, 2.0f);
    EXPECT_EQ(a.children[1].name, "y");
    EXPECT_EQ(a.children[1].duration, 3.0f);
}

// Every reading moves the clock 1 ms. Where a lap ends and the next lap,
// context or context end comes, one reading serves both.
Timer::Clock::time_point ticking_now() {
    g_now += 1ms;
    return g_now;
}

TEST(Timer, OneReadingEndsALapAndStartsWhatFollows) {
    g_now = Timer::Clock::time_point{};
    Timer timer{&ticking_now};
    timer.begin_context("A");          // reading 1
    timer.record("x");                 // 2
    timer.record("y");                 // 3: x ends, y starts
    timer.begin_context("B");          // 4: y ends, B starts
    ASSERT_TRUE(timer.end_context());  // 5
    timer.record("z");                 // 6
    ASSERT_TRUE(timer.end_context());  // 7: z and A end
    EXPECT_EQ(g_now, Timer::Clock::time_point{} + 7ms);

    const TimerRecord& a = timer.records().at(0);
    EXPECT_EQ(a.duration, 6.0f);
    ASSERT_EQ(a.children.size(), 4u);
    for (const TimerRecord& child : a.children) {
        EXPECT_EQ(child.duration, 1.0f) << child.name;
    }

    // Another timer's context begins at the instant this one's ended; the
    // *_at forms read no clock.
    Timer next{&ticking_now};
    const Timer::Clock::time_point handed = g_now;
    next.begin_context_at("C", handed);
    ASSERT_TRUE(next.end_context_at(handed + 2ms));
    EXPECT_EQ(next.records().at(0).duration, 2.0f);
    EXPECT_EQ(g_now, handed);
}

TEST_F(TimerTest, NestedContextsAndLapsClosedByBegin) {
    timer.begin_context("A");
    timer.record("lap");
    advance(1ms);
    timer.begin_context("B");  // closes "lap" into A
    advance(4ms);
    ASSERT_TRUE(timer.end_context());
    ASSERT_TRUE(timer.end_context());

    ASSERT_EQ(timer.records().size(), 1u);
    const TimerRecord& a = timer.records()[0];
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].name, "lap");
    EXPECT_EQ(a.children[0].duration, 1.0f);
    EXPECT_EQ(a.children[1].name, "B");
    EXPECT_EQ(a.children[1].duration, 4.0f);
    EXPECT_EQ(a.duration, 5.0f);
}

TEST_F(TimerTest, LapWithoutContextIsDiscarded) {
    timer.record("x");
    advance(1ms);
    timer.begin_context("A");
    ASSERT_TRUE(timer.end_context());
    ASSERT_EQ(timer.records().size(), 1u);
    EXPECT_TRUE(timer.records()[0].children.empty());
}

TEST_F(TimerTest, EndWithoutContextFailsAndChangesNothing) {
    Status result = timer.end_context();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->display(), "No context to end");
    EXPECT_TRUE(timer.records().empty());

    // A pending lap outside any context is dropped, and still nothing lands.
    timer.record("x");
    EXPECT_FALSE(timer.end_context());
    timer.begin_context("A");
    ASSERT_TRUE(timer.end_context());
    EXPECT_TRUE(timer.records()[0].children.empty());
}

TEST_F(TimerTest, FlushWithoutLapChangesNothing) {
    timer.begin_context("A");
    timer.flush_record();
    timer.flush_record();
    ASSERT_TRUE(timer.end_context());
    EXPECT_TRUE(timer.records()[0].children.empty());
}

TEST_F(TimerTest, TotalDurationSumsTopLevelRecordsFromNegativeZero) {
    const float empty = timer.total_duration();
    EXPECT_EQ(empty, 0.0f);
    EXPECT_TRUE(std::signbit(empty));
    EXPECT_EQ(fmt::format("{}", empty), "-0");

    timer.begin_context("a");
    advance(1500us);
    timer.begin_context("nested");  // not top-level: not counted twice
    ASSERT_TRUE(timer.end_context());
    ASSERT_TRUE(timer.end_context());
    timer.begin_context("b");
    advance(2ms);
    ASSERT_TRUE(timer.end_context());
    EXPECT_EQ(timer.total_duration(), 3.5f);
}

TEST_F(TimerTest, CopiesAreDeep) {
    timer.begin_context("A");
    timer.record("x");
    Timer copy = timer;
    advance(1ms);
    ASSERT_TRUE(copy.end_context());
    EXPECT_TRUE(timer.records().empty());
    EXPECT_EQ(timer.open_contexts(), 1u);
    timer.record("y");
    ASSERT_TRUE(timer.end_context());
    ASSERT_EQ(copy.records().size(), 1u);
    ASSERT_EQ(copy.records()[0].children.size(), 1u);
    EXPECT_EQ(copy.records()[0].children[0].name, "x");
    EXPECT_EQ(timer.records()[0].children.size(), 2u);
}

// A reset timer reuses the memory of its old records: whatever it held, its
// next run records exactly what a new timer records.
TEST_F(TimerTest, ResetTimerRecordsLikeANewOne) {
    // One frame: a context with a long name, a lap, a nested context with
    // its own lap; then a second top-level context.
    auto frame = [](Timer& t, std::string_view top, std::string_view lap) {
        t.begin_context(top);
        t.record(lap);
        advance(1ms);
        t.begin_context("Render");
        t.record("x");
        advance(2ms);
        EXPECT_TRUE(t.end_context());
        EXPECT_TRUE(t.end_context());
        t.begin_context("short");
        EXPECT_TRUE(t.end_context());
    };
    struct Case {
        const char* name;
        void (*before_reset)(Timer& t);
    };
    const Case cases[] = {
        {"nothing recorded", [](Timer&) {}},
        {"a context left open with a lap pending",
         [](Timer& t) {
             t.begin_context("open");
             t.begin_context("nested and open");
             t.record("pending lap");
         }},
        {"more and deeper records than the next run",
         [](Timer& t) {
             for (int i = 0; i < 3; ++i) {
                 t.begin_context("a context whose name is longer than the next ones");
                 t.record("a lap whose name is long as well");
                 t.begin_context("deeper");
                 t.begin_context("deeper still");
                 EXPECT_TRUE(t.end_context());
                 EXPECT_TRUE(t.end_context());
                 EXPECT_TRUE(t.end_context());
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timer reused{&fake_now};
        c.before_reset(reused);
        reused.reset(&fake_now);
        EXPECT_TRUE(reused.records().empty());
        EXPECT_EQ(reused.open_contexts(), 0u);
        // A lap pending at the reset does not land in the next context.
        reused.begin_context("A");
        ASSERT_TRUE(reused.end_context());
        EXPECT_TRUE(reused.records()[0].children.empty());
        reused.reset(&fake_now);

        Timer fresh{&fake_now};
        const auto start = g_now;
        frame(fresh, "rendering_system update", "Get active camera");
        g_now = start;
        frame(reused, "rendering_system update", "Get active camera");
        EXPECT_EQ(reused.records(), fresh.records());
        EXPECT_EQ(reused.total_duration(), fresh.total_duration());
    }
}

TEST(Timer, DefaultClockIsMonotonic) {
    Timer timer;
    timer.begin_context("real");
    ASSERT_TRUE(timer.end_context());
    EXPECT_GE(timer.records()[0].duration, 0.0f);
}

}  // namespace
}  // namespace zunt
