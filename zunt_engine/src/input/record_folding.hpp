// Making room in a full queue of input records without losing what a frame
// needs: a key, button or gamepad button record may be the release that ends
// a held state, so cursor, movement and stick records give way first.
//
// A queue's records are of three sorts: kept (never folded), and records of
// a fold group, each of which either keeps the newest (a position, a stick's
// value) or adds up (a movement). The engine's queue and the GUI's queues
// share this; each says which group a record is in and how two of a group
// make one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace zunt {

// A record's fold group, 0 or above; kKeptRecord for a record that is never
// folded.
inline constexpr int kKeptRecord = -1;

// What a record folds with: records of the same group about the same
// subject (for example the same gamepad's stick); groups of one subject
// leave it 0.
struct FoldKey {
    int group = kKeptRecord;
    uint64_t subject = 0;

    FoldKey(int group_of_record) : group(group_of_record) {}  // NOLINT: a group alone
    FoldKey(int group_of_record, uint64_t subject_of_record)
        : group(group_of_record), subject(subject_of_record) {}

    bool kept() const { return group == kKeptRecord; }
    bool operator==(const FoldKey&) const = default;
};

struct FoldKeyHash {
    size_t operator()(const FoldKey& key) const {
        return std::hash<uint64_t>{}(key.subject * 0x9E3779B97F4A7C15ull +
                                     static_cast<uint64_t>(key.group));
    }
};

// Where records of a group may be folded together.
enum class FoldReach : uint8_t {
    // Only between two kept records, so that a click still comes with the
    // pointer where it was then.
    BetweenKept,
    // Across the whole queue: one record per key is left.
    Everywhere,
};

// Folds the `count` records `at(0)` (the oldest) to `at(count - 1)` in place:
// each record of a key joins the key's first record within the reach
// (`fold(first, later)` makes `first` stand for both); the kept records and
// the order of what is left stay. Returns how many records are left, now at
// `at(0)` onwards.
template <class At, class GroupOf, class Fold>
size_t fold_records(size_t count, At&& at, GroupOf&& group_of, Fold&& fold, FoldReach reach) {
    // A key's first record, valid while no kept record came after it (when
    // the reach ends at kept records).
    struct First {
        size_t place;
        size_t stretch;
    };
    std::unordered_map<FoldKey, First, FoldKeyHash> first;
    size_t stretch = 0;
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) {
        const FoldKey key(group_of(at(i)));
        if (key.kept()) {
            if (reach == FoldReach::BetweenKept) {
                ++stretch;
            }
        } else {
            auto [entry, added] = first.try_emplace(key, First{left, stretch});
            if (!added && entry->second.stretch == stretch) {
                fold(at(entry->second.place), at(i));
                continue;
            }
            entry->second = First{left, stretch};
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

// Folding for a queue that stays full, at a constant cost a record on
// average: a fold that freed less than a quarter of the queue (nearly every
// record is kept) is not tried again before a quarter of the queue's worth
// of records has come; until then each record that finds the queue full
// drops the oldest.
class FullQueueFolding {
  public:
    // For a queue of `count` records at its `limit`: folds it when it is time
    // and returns how many records are left; between folds returns `count`.
    template <class At, class GroupOf, class Fold>
    size_t make_room(size_t count, size_t limit, At&& at, GroupOf&& group_of, Fold&& fold) {
        if (pushes_before_fold_ > 0) {
            --pushes_before_fold_;
            return count;
        }
        ++folds_;
        const size_t left = fold_full_queue(count, limit, at, group_of, fold);
        const size_t freed = count - left;
        pushes_before_fold_ = freed < limit / 4 ? limit / 4 - freed : 0;
        return left;
    }
    // How many times the queue was folded.
    size_t folds() const { return folds_; }

  private:
    size_t pushes_before_fold_ = 0;
    size_t folds_ = 0;
};

}  // namespace zunt
