/*
 * Checks that context() passes a success through unchanged, that nested contexts display outermost
 * first joined by ": " with a null source(), and that a text error's debug form quotes and escapes
 * its text.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace zunt {
namespace {

Result<int> fails() {
    return fail("inner");
}

TEST(ErrorContext, SuccessPassesThrough) {
    Result<int> ok = 7;
    auto result = context(std::move(ok), "unused");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
}

TEST(ErrorContext, ContextsNestOutermostFirst) {
    auto result = context(context(fails(), "A"), std::string("B"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->display(), "B: A: inner");
    EXPECT_EQ(result.error()->source(), nullptr);
}

TEST(TextError, DebugTextIsQuotedWithEscapes) {
    EXPECT_EQ(TextError("a\"b\\c\n").debug(), "\"a\\\"b\\\\c\\n\"");
}

}  // namespace
}  // namespace zunt
