// Making room in a full queue of input records without losing what a frame
// needs: a key, button or gamepad record may be the release that ends a
// held state, so cursor and movement records give way first.
//
// A queue's records are of three sorts: kept (never folded), and records of
// a fold group, each of which either keeps the newest (a position) or adds up
// (a movement). The engine's queue and the GUI's queues share this; each
// says which group a record is in and how two of a group make one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zunt {

// A record's fold group, 0 to kFoldGroups - 1; kKeptRecord for a record that
// is never folded.
inline constexpr int kKeptRecord = -1;
inline constexpr size_t kFoldGroups = 4;

// Where records of a group may be folded together.
enum class FoldReach : uint8_t {
    // Only between two kept records, so that a click still comes with the
    // pointer where it was then.
    BetweenKept,
    // Across the whole queue: one record per group is left.
    Everywhere,
};

// Folds the `count` records `at(0)` (the oldest) to `at(count - 1)` in place:
// each record of a group joins the group's first record within the reach
// (`fold(first, later)` makes `first` stand for both); the kept records and
// the order of what is left stay. Returns how many records are left, now at
// `at(0)` onwards.
template <class At, class GroupOf, class Fold>
size_t fold_records(size_t count, At&& at, GroupOf&& group_of, Fold&& fold, FoldReach reach) {
    std::array<std::optional<size_t>, kFoldGroups> first{};
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) {
        const int group = group_of(at(i));
        if (group == kKeptRecord) {
            if (reach == FoldReach::BetweenKept) {
                first.fill(std::nullopt);
            }
        } else {
            std::optional<size_t>& place = first[static_cast<size_t>(group)];
            if (place) {
                fold(at(*place), at(i));
                continue;
            }
            place = left;
        }
        if (left != i) {
            at(left) = at(i);
        }
        ++left;
    }
    return left;
}

// Folds a queue of `count` records that has reached its `limit`: between
// kept records first, then, when that leaves it more than three quarters
// full, across it. Returns how many records are left; when they are still
// too many (nearly all kept), the caller drops the oldest.
template <class At, class GroupOf, class Fold>
size_t fold_full_queue(size_t count, size_t limit, At&& at, GroupOf&& group_of, Fold&& fold) {
    count = fold_records(count, at, group_of, fold, FoldReach::BetweenKept);
    if (count > limit - limit / 4) {
        count = fold_records(count, at, group_of, fold, FoldReach::Everywhere);
    }
    return count;
}

}  // namespace zunt
