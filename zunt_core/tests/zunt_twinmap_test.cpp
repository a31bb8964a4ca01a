/*
 * Checks ZuntTwinMap, which keeps each key paired with one value: get looks up by key,
 * get_by_value by value, and both return null on a miss. Inserting an existing key or value first
 * removes the whole old pair, and remove drops both directions and reports whether anything was
 * there.
 */
#include "zunt_twinmap.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zunt_slotmap.hpp"

namespace zunt {
namespace {

using Handle = Key<struct TwinHandleTag>;

TEST(ZuntTwinMap, LooksUpBothWays) {
    ZuntTwinMap<std::string, Handle> map;
    map.insert("a", Handle{1, 1});
    ASSERT_NE(map.get("a"), nullptr);
    EXPECT_EQ(*map.get("a"), (Handle{1, 1}));
    ASSERT_NE(map.get_by_value(Handle{1, 1}), nullptr);
    EXPECT_EQ(*map.get_by_value(Handle{1, 1}), "a");
    EXPECT_EQ(map.get("b"), nullptr);
}

// Replacing either side of a pair removes the whole old pair, so the two
// directions never disagree.
TEST(ZuntTwinMap, ReplacingAKeyOrValueKeepsBothDirectionsInStep) {
    ZuntTwinMap<std::string, Handle> map;
    map.insert("a", Handle{1, 1});
    // Reusing key a drops its old handle, so {1,1} finds nothing afterwards.
    map.insert("a", Handle{1, 2});
    EXPECT_EQ(*map.get("a"), (Handle{1, 2}));
    EXPECT_EQ(map.get_by_value(Handle{1, 1}), nullptr);
    EXPECT_EQ(*map.get_by_value(Handle{1, 2}), "a");
    EXPECT_EQ(map.size(), 1u);

    // Reusing handle {1,2} under key b evicts the pair for a.
    map.insert("b", Handle{1, 2});
    EXPECT_EQ(map.get("a"), nullptr);
    EXPECT_EQ(*map.get("b"), (Handle{1, 2}));
    EXPECT_EQ(*map.get_by_value(Handle{1, 2}), "b");
    EXPECT_EQ(map.size(), 1u);
}

TEST(ZuntTwinMap, RemoveDropsBothDirections) {
    ZuntTwinMap<std::string, Handle> map;
    map.insert("a", Handle{1, 1});
    map.insert("b", Handle{1, 2});
    EXPECT_TRUE(map.remove("a"));
    EXPECT_FALSE(map.remove("a"));
    EXPECT_EQ(map.get_by_value(Handle{1, 1}), nullptr);
    EXPECT_TRUE(map.contains("b"));
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace zunt
