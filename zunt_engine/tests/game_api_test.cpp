// The game API's one-line error handling: what ZUNT_TRY binds and when it
// returns.
#include "zunt_game_api.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace zunt {
namespace {

struct Counter {
    int value = 0;
};

Result<Counter*> counter_of(Counter& counter) {
    return &counter;
}
Result<const Counter*> read_only_counter_of(const Counter& counter) {
    return &counter;
}
Result<std::string> name_of(bool ok) {
    if (!ok) {
        return fail("no name");
    }
    return std::string("cube");
}

// A pointer result binds the pointer itself: the next line uses `->`.
Status bump(Counter& counter) {
    ZUNT_TRY(pointer, counter_of(counter));
    static_assert(std::is_same_v<std::remove_reference_t<decltype(pointer)>, Counter*>);
    pointer->value += 1;
    ZUNT_TRY(read_only, read_only_counter_of(counter));
    static_assert(std::is_same_v<std::remove_reference_t<decltype(read_only)>, const Counter*>);
    pointer->value += read_only->value;
    return {};
}

// A value result binds a reference to the value, which lives to the end of
// the enclosing block; two on one line do not collide.
Result<std::string> greeting(bool ok) {
    // clang-format off
    ZUNT_TRY(name, name_of(ok)); ZUNT_TRY(other, name_of(true));
    // clang-format on
    static_assert(std::is_same_v<decltype(name), std::string&>);
    name += "!";
    return name + other;
}

Result<int> steps_before_failing(int& steps) {
    ++steps;
    ZUNT_TRY(name, name_of(false));
    ++steps;
    return static_cast<int>(name.size());
}

TEST(GameApiTest, TryBindsThePointerOfAPointerResult) {
    Counter counter{.value = 1};
    ASSERT_TRUE(bump(counter));
    EXPECT_EQ(counter.value, 4);
}

TEST(GameApiTest, TryBindsAReferenceToAValueResult) {
    Result<std::string> text = greeting(true);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "cube!cube");
}

TEST(GameApiTest, TryReturnsTheErrorAndRunsNothingAfterIt) {
    int steps = 0;
    Result<int> result = steps_before_failing(steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->display(), "no name");
    EXPECT_EQ(steps, 1);
    Result<std::string> text = greeting(false);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error()->display(), "no name");
}

}  // namespace
}  // namespace zunt
