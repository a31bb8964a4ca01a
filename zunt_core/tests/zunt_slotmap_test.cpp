/*
 * Exercises ZuntSlotMap, whose keys pair a version with a slot index. Slot 0 is a sentinel,
 * occupied slots carry odd versions and vacant ones even, each removal pushes its slot on a
 * last-in-first-out free list that inserts pop before appending, and versions wrap back to 1 past
 * an odd limit. Further tests cover iteration order, ownership of move-only values, deep copies
 * and key hashing.
 */
#include "zunt_slotmap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zunt {
namespace {

using TestKey = Key<struct TestKeyTag>;
using StringMap = ZuntSlotMap<TestKey, std::string>;

// Copies the entries in iteration order so whole contents compare at once.
std::vector<std::pair<TestKey, std::string>> contents(const StringMap& map) {
    std::vector<std::pair<TestKey, std::string>> out;
    for (auto [key, value] : map) {
        out.emplace_back(key, value);
    }
    return out;
}

TEST(ZuntSlotMap, NewMapHoldsOnlyTheSentinel) {
    // Capacity adds no slots; only sentinel slot 0 exists.
    auto map = StringMap::with_capacity_and_key(4);
    EXPECT_EQ(map.slot_count(), 1u);
    EXPECT_EQ(map.len(), 0u);
    // The default limit is the largest 32-bit unsigned value, which is odd.
    EXPECT_EQ(map.version_limit(), 4294967295u);
    EXPECT_TRUE(contents(map).empty());
}

TEST(ZuntSlotMap, InsertsAppendWithVersionOne) {
    auto map = StringMap::with_capacity_and_key(0);
    // Keys are {version, index}; the first insert takes index 1, after the sentinel.
    EXPECT_EQ(map.insert_with_key("a"), (TestKey{1, 1}));
    EXPECT_EQ(map.insert_with_key("b"), (TestKey{1, 2}));
    EXPECT_EQ(map.len(), 2u);
    ASSERT_NE(map.get(TestKey{1, 2}), nullptr);
    EXPECT_EQ(*map.get(TestKey{1, 2}), "b");
}

TEST(ZuntSlotMap, ReusedSlotGetsTheNextOddVersionAndTheOldKeyStopsMatching) {
    auto map = StringMap::with_capacity_and_key(1);
    const TestKey first = map.insert_with_key("old");
    EXPECT_EQ(map.remove(first), "old");
    const TestKey second = map.insert_with_key("new");
    // Removal left slot 1 vacant at version 2; reuse makes it 3, so the old version-1 key stops
    // matching.
    EXPECT_EQ(second, (TestKey{3, 1}));
    EXPECT_EQ(map.get(first), nullptr);
    EXPECT_FALSE(map.contains(first));
    ASSERT_NE(map.get(second), nullptr);
    EXPECT_EQ(*map.get(second), "new");
    EXPECT_EQ(map.slot_count(), 2u);
}

TEST(ZuntSlotMap, MostRecentlyRemovedSlotIsReusedFirst) {
    auto map = StringMap::with_capacity_and_key(3);
    const TestKey a = map.insert_with_key("a");
    const TestKey b = map.insert_with_key("b");
    map.insert_with_key("c");
    map.remove(a);
    map.remove(b);
    // b's slot 2 was freed last, so it is reused first, then a's slot 1; only then is slot 4
    // appended after c's slot 3.
    EXPECT_EQ(map.insert_with_key("x").index, 2u);
    EXPECT_EQ(map.insert_with_key("y").index, 1u);
    EXPECT_EQ(map.insert_with_key("z").index, 4u);
}

// A removed key, the vacant slot's own (even) version, the sentinel and keys
// beyond the last slot never reach a slot: reading them would expose the
// free-list link, and removing them would corrupt the free list and the count.
TEST(ZuntSlotMap, VacantSlotsAndTheSentinelNeverMatch) {
    auto map = StringMap::with_capacity_and_key(2);
    const TestKey a = map.insert_with_key("a");
    const TestKey b = map.insert_with_key("b");
    ASSERT_TRUE(map.remove(a));

    const TestKey foreign[] = {
        a,              // removed
        TestKey{2, 1},  // the vacant slot's version
        TestKey{0, 0},  // the sentinel's version and index
        TestKey{1, 0},  // index 0 with a live-looking version
        TestKey{1, 3},  // beyond the last slot
        TestKey{0, 2},  // null key aimed at a live slot
    };
    for (const TestKey& key : foreign) {
        SCOPED_TRACE(testing::Message() << "key (" << key.version << ", " << key.index << ")");
        EXPECT_EQ(map.get(key), nullptr);
        // std::as_const covers the const overload of get.
        EXPECT_EQ(std::as_const(map).get(key), nullptr);
        EXPECT_FALSE(map.remove(key).has_value());
        EXPECT_EQ(map.len(), 1u);
    }
    // The free list is intact: slot 1 is reused, then a new slot appended.
    EXPECT_EQ(map.insert_with_key("c"), (TestKey{3, 1}));
    // Slots 0 to 2 exist, so the next fresh slot is index 3.
    EXPECT_EQ(map.insert_with_key("d"), (TestKey{1, 3}));
    EXPECT_EQ(map.len(), 3u);
    EXPECT_EQ(*map.get(b), "b");
}

TEST(ZuntSlotMap, VersionLimitMustBeOdd) {
    auto even = StringMap::with_capacity_and_key_and_version_limit(10, 256);
    ASSERT_FALSE(even);
    // An even limit is refused with this error instead of a map.
    EXPECT_EQ(even.error()->debug(), "NotMultipleOf2");
    auto odd = StringMap::with_capacity_and_key_and_version_limit(10, 255);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->version_limit(), 255u);
    EXPECT_EQ(odd->slot_count(), 1u);
}

TEST(ZuntSlotMap, VersionsWrapAtTheLimit) {
    auto map = *StringMap::with_capacity_and_key_and_version_limit(1, 255);
    const TestKey first = map.insert_with_key("v1");
    TestKey key = first;
    std::vector<uint32_t> versions{key.version};
    while (key.version < 255) {
        map.remove(key);
        key = map.insert_with_key("v");
        versions.push_back(key.version);
    }
    // 1, 3, ..., 255: 128 occupied versions.
    EXPECT_EQ(versions.size(), 128u);
    EXPECT_EQ(versions.back(), 255u);
    EXPECT_FALSE(map.contains(first));

    map.remove(key);
    EXPECT_FALSE(map.contains(key));
    // The slot was removed at version 255, so this insert wraps its version to 1 instead of
    // passing the limit.
    const TestKey wrapped = map.insert_with_key("again");
    EXPECT_EQ(wrapped, (TestKey{1, 1}));
    // A key kept across a whole cycle matches again.
    EXPECT_TRUE(map.contains(first));
}

// The smallest limit: every slot has the single occupied version 1.
TEST(ZuntSlotMap, LimitOneKeepsVersionOne) {
    // With limit 1 every reinsert wraps straight back to version 1.
    auto map = *StringMap::with_capacity_and_key_and_version_limit(1, 1);
    const TestKey key = map.insert_with_key("a");
    EXPECT_EQ(key, (TestKey{1, 1}));
    map.remove(key);
    EXPECT_FALSE(map.contains(key));
    EXPECT_EQ(map.insert_with_key("b"), (TestKey{1, 1}));
}

TEST(ZuntSlotMap, IterationSkipsVacantSlotsInIndexOrder) {
    auto map = StringMap::with_capacity_and_key(5);
    std::vector<TestKey> keys;
    for (const char* value : {"a", "b", "c", "d", "e"}) {
        keys.push_back(map.insert_with_key(value));
    }
    // This order leaves slot 1 on top of the free list, so f takes it at version 3; live slots are
    // then 1, 3 and 5.
    map.remove(keys[1]);
    map.remove(keys[3]);
    map.remove(keys[0]);
    const TestKey reused = map.insert_with_key("f");  // slot 1
    EXPECT_EQ(reused, (TestKey{3, 1}));

    using Entry = std::pair<TestKey, std::string>;
    EXPECT_THAT(contents(map),
                testing::ElementsAre(Entry{TestKey{3, 1}, "f"}, Entry{TestKey{1, 3}, "c"},
                                     Entry{TestKey{1, 5}, "e"}));

    // value refers to the stored string, so slot 5's e becomes e5 in the map itself.
    for (auto [key, value] : map) {
        value += std::to_string(key.index);
    }
    EXPECT_EQ(*map.get(TestKey{1, 5}), "e5");
}

// Counts live instances to check that only occupied slots own values.
struct Tracked {
    // Both constructors count up and the destructor counts down, so live counts every object,
    // moved-from ones too.
    explicit Tracked(int v, int* live) : value(v), live(live) { ++*live; }
    Tracked(Tracked&& other) noexcept : value(other.value), live(other.live) { ++*live; }
    Tracked(const Tracked&) = delete;
    ~Tracked() { --*live; }
    int value;
    int* live;
};

TEST(ZuntSlotMap, HoldsMoveOnlyValuesWithoutDefaultConstruction) {
    int live = 0;
    {
        auto map = ZuntSlotMap<TestKey, Tracked>::with_capacity_and_key(1);
        std::vector<TestKey> keys;
        // Twenty inserts from capacity one force growth, which must relocate values by moving.
        for (int i = 0; i < 20; ++i) {  // grows past the reserved capacity
            keys.push_back(map.insert_with_key(Tracked(i, &live)));
        }
        // The temporaries are gone, leaving one object per occupied slot.
        EXPECT_EQ(live, 20);
        std::optional<Tracked> removed = map.remove(keys[4]);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->value, 4);
        // The optional owns the removed value; resetting it drops the count.
        removed.reset();
        EXPECT_EQ(live, 19);
        EXPECT_FALSE(map.remove(keys[4]));
        EXPECT_EQ(live, 19);

        auto moved = std::move(map);
        EXPECT_EQ(moved.get(keys[7])->value, 7);
        EXPECT_EQ(live, 19);
    }
    // Vacant slots own no value, so destroying the map brings the count back to zero.
    EXPECT_EQ(live, 0);

    auto pointers = ZuntSlotMap<TestKey, std::unique_ptr<int>>::with_capacity_and_key(0);
    const TestKey key = pointers.insert_with_key(std::make_unique<int>(9));
    EXPECT_EQ(**pointers.get(key), 9);
}

TEST(ZuntSlotMap, CopiesAreDeepAndIndependent) {
    auto map = StringMap::with_capacity_and_key(2);
    const TestKey a = map.insert_with_key("a");
    const TestKey b = map.insert_with_key("b");
    map.remove(a);
    // Copied after a removal, the copy inherits the vacant slot and free list as well as the
    // values.
    StringMap copy = map;
    *copy.get(b) = "changed";
    EXPECT_EQ(*map.get(b), "b");
    // Both free lists point at slot 1.
    EXPECT_EQ(copy.insert_with_key("c"), (TestKey{3, 1}));
    EXPECT_EQ(map.insert_with_key("c"), (TestKey{3, 1}));
}

TEST(Key, NullAndHash) {
    EXPECT_TRUE(TestKey{}.is_null());
    // A zero index alone does not make a key null.
    EXPECT_FALSE((TestKey{1, 0}.is_null()));
    std::hash<TestKey> hash;
    // Swapping version and index must change the hash.
    EXPECT_NE(hash(TestKey{1, 2}), hash(TestKey{2, 1}));
    static_assert(sizeof(TestKey) == 8);
}

}  // namespace
}  // namespace zunt
