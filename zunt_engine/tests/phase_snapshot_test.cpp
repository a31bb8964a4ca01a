// The per-frame copy of the systems' timings, written over the copy of an
// earlier frame: whatever that one held, the result equals a fresh copy.
#include "gui/phase_snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ecs/systems/system_manager.hpp"

namespace zunt {
namespace {

// A system function that does no work and returns a default Status; the snapshots read only each
// system's name and timer, so the body never matters.
Status no_work(Engine&) {
    return {};
}

// A timer that ran `contexts` top-level contexts, each with `laps` laps.
Timer ran(const std::string& name, int contexts, int laps) {
    Timer timer;
    for (int c = 0; c < contexts; ++c) {
        timer.begin_context(name + " context " + std::to_string(c));
        for (int l = 0; l < laps; ++l) {
            // The lap names are long, so the copied records hold strings that own heap memory
            // rather than fitting a small-string buffer, and copying over earlier records has to
            // replace real allocations.
            timer.record("lap " + std::to_string(l) + " of a name long enough to allocate");
        }
        // Each begin_context is closed before the next one opens, and end_context must report
        // success.
        EXPECT_TRUE(timer.end_context());
    }
    return timer;
}

void expect_same_snapshots(const std::vector<PhaseSnapshot>& got,
                           const std::vector<PhaseSnapshot>& want) {
    // ASSERT here returns only from this helper, so a size mismatch stops the indexing below but
    // not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t p = 0; p < got.size(); ++p) {
        EXPECT_EQ(got[p].phase, want[p].phase);
        ASSERT_EQ(got[p].systems.size(), want[p].systems.size());
        for (size_t s = 0; s < got[p].systems.size(); ++s) {
            const SystemTimerSnapshot& a = got[p].systems[s];
            const SystemTimerSnapshot& b = want[p].systems[s];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.total_ms, b.total_ms);
            // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is compared on its own; the
            // test below expects a negative total_ms for a system without a timer.
            EXPECT_EQ(std::signbit(a.total_ms), std::signbit(b.total_ms)) << a.name;
            EXPECT_EQ(a.records, b.records) << a.name;
        }
    }
}

// Managers by the shape of their phases: per phase, per system, the number
// of contexts and laps its timer ran (-1: no timer).
using Shape = std::vector<std::vector<std::pair<int, int>>>;

SystemManager manager_of(const Shape& shape) {
    // Phases are taken from the front of this list, so a shape may have at most three phases. An
    // empty shape gives a manager with no phases.
    const UpdatePhase order[] = {UpdatePhase::PreGame, UpdatePhase::Game, UpdatePhase::PostGame};
    std::vector<UpdatePhase> phases(order, order + shape.size());
    SystemManager manager = SystemManager::with_phases(phases);
    for (size_t p = 0; p < shape.size(); ++p) {
        for (size_t s = 0; s < shape[p].size(); ++s) {
            // Names are unique per phase and system, e.g. "system 1 of phase 0", so get_system
            // finds the system that was just added.
            const std::string name =
                "system " + std::to_string(s) + " of phase " + std::to_string(p);
            EXPECT_TRUE(manager.add_system(name, &no_work, phases[p]));
            System* system = *manager.get_system(name, phases[p]);
            const auto [contexts, laps] = shape[p][s];
            // A negative context count stands for "no timer": the timer is emptied instead of
            // being replaced. For example {{{2, 1}, {0, 0}}} gives one phase whose first system
            // ran two contexts of one lap each and whose second has a timer that ran nothing.
            if (contexts < 0) {
                system->timer.reset();
            } else {
                system->timer = ran(name, contexts, laps);
            }
        }
    }
    return manager;
}

TEST(PhaseSnapshotTest, ACopyWrittenOverAnEarlierOneEqualsAFreshCopy) {
    struct Case {
        const char* name;
        Shape earlier;
        Shape now;
    };
    // In "over more phases, systems and records", the earlier manager has three phases with 2, 3
    // and 1 systems, and the new one has two phases with one system each. The reused vector must
    // therefore shrink to match instead of keeping stale entries.
    const Case cases[] = {
        {"over nothing", {}, {{{1, 0}}, {{2, 1}, {0, 0}}, {{1, 3}}}},
        {"over more phases, systems and records",
         {{{3, 4}, {2, 2}}, {{4, 1}, {1, 1}, {2, 0}}, {{5, 5}}},
         {{{1, 0}}, {{1, 1}}}},
        {"over fewer", {{{1, 0}}}, {{{2, 3}, {1, 1}}, {{1, 0}, {3, 2}}, {{1, 1}}}},
        {"a system whose timer is gone keeps no records",
         {{{2, 2}}, {{3, 3}, {1, 1}}},
         {{{-1, 0}}, {{1, 1}, {-1, 0}}}},
        {"a timer that ran nothing", {{{2, 2}}}, {{{0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PhaseSnapshot> reused;
        // The earlier manager is a temporary. Only the vector it filled carries over, and that is
        // exactly the leftover state the second copy must overwrite.
        copy_phase_snapshots(manager_of(c.earlier), reused);
        const SystemManager now = manager_of(c.now);
        copy_phase_snapshots(now, reused);
        std::vector<PhaseSnapshot> fresh;
        copy_phase_snapshots(now, fresh);
        expect_same_snapshots(reused, fresh);
        // And the fresh copy is the manager's.
        ASSERT_EQ(fresh.size(), now.phases().size());
        for (size_t p = 0; p < fresh.size(); ++p) {
            ASSERT_EQ(fresh[p].systems.size(), now.phases()[p].systems.size());
            for (size_t s = 0; s < fresh[p].systems.size(); ++s) {
                const System& system = now.phases()[p].systems[s].second;
                EXPECT_EQ(fresh[p].systems[s].name, system.name);
                // With a timer, the snapshot's records equal the timer's. Without one, the records
                // are empty and total_ms has its sign bit set.
                if (system.timer) {
                    EXPECT_EQ(fresh[p].systems[s].records, system.timer->records());
                } else {
                    EXPECT_TRUE(fresh[p].systems[s].records.empty());
                    EXPECT_TRUE(std::signbit(fresh[p].systems[s].total_ms));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zunt
