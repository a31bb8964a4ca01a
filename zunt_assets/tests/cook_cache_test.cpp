/*
 * Tests the cook-time cache. parse_cook_times reads lines of "milliseconds TAB path" relative to a
 * root. format_cook_times sorts, converts and filters entries when writing. whole_milliseconds
 * truncates durations. read_cook_times and write_cook_times work on .zunt_assets_cache in a
 * temporary directory. Warnings for paths that cannot be written as one line are captured through
 * the test logger.
 */
#include "cook_cache.hpp"

#include <gtest/gtest.h>

#include "log.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Each case pairs cache text with the entries it must give; a bad line is dropped on its own, so
// "bad\n9\tok\n\n" still keeps ok.
TEST(CookCache, ParserCases) {
    const std::filesystem::path root = "res";
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, std::uint64_t>> entries;  // relative path, ms
    };
    const Case cases[] = {
        {"", {}},
        {"12\ta.cooked_tex\n", {{"a.cooked_tex", 12}}},
        {"12\ta.cooked_tex", {{"a.cooked_tex", 12}}},      // last line without LF
        {"12\ta.cooked_tex\r\n", {{"a.cooked_tex", 12}}},  // CR before LF dropped
        {"7\tx\ty.wgsl\n", {{"x\ty.wgsl", 7}}},            // later TABs stay in the path
        {"+5\tp\n", {{"p", 5}}},                           // leading plus counts
        {"1a\tp\n", {}},                                   // letter in the number
        {"no tab here\n", {}},
        {"\tp\n", {}},  // empty number
        {"+\tp\n", {}},
        {"-1\tp\n", {}},
        {"18446744073709551615\tmax\n", {{"max", 18446744073709551615ull}}},
        {"18446744073709551616\tover\n", {}},              // overflow
        {"1\tdup\n2\tdup\n", {{"dup", 2}}},                // later line wins
        {"3\tsub/./dup\n4\tsub/dup\n", {{"sub/dup", 4}}},  // same path, other spelling
        {"bad\n9\tok\n\n", {{"ok", 9}}},
    };
    // The expected relative paths are joined to root as the parser joins them, then sizes and each
    // value are compared.
    for (const Case& c : cases) {
        const CookTimes times = parse_cook_times(root, c.text);
        CookTimes expected;
        for (const auto& [rel, ms] : c.entries)
            expected[root / rel] = ms;
        EXPECT_EQ(times.size(), expected.size()) << ::testing::PrintToString(c.text);
        for (const auto& [path, ms] : expected) {
            auto it = times.find(path);
            ASSERT_NE(it, times.end()) << path << " in " << ::testing::PrintToString(c.text);
            EXPECT_EQ(it->second, ms);
        }
    }
}

// Joining an absolute path in std::filesystem replaces the left side, so the recorded path stands
// as written instead of under "res".
TEST(CookCache, AbsoluteRecordedPathReplacesTheRoot) {
    const CookTimes times = parse_cook_times("res", "3\t/elsewhere/x.wgsl\n");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times.begin()->first, std::filesystem::path("/elsewhere/x.wgsl"));
}

// The absolute path comes first, "B" sorts before "a" in byte order, and "a/b" precedes "a-b/c"
// because the component "a" is shorter than "a-b"; the invalid byte comes out as U+FFFD.
TEST(CookCache, FormatSortsComponentByComponent) {
    const std::filesystem::path root = "res";
    CookTimes times;
    times[root / "a-b/c.cooked_tex"] = 1;
    times[root / "a/b.cooked_tex"] = 2;
    times[root / "B.wgsl"] = 0;
    times["/outside/o.cooked_tex"] = 4;
    times[root / "bad\xFF.cooked_tex"] = 5;
    EXPECT_EQ(format_cook_times(root, times),
              "4\t/outside/o.cooked_tex\n"
              "0\tB.wgsl\n"
              "2\ta/b.cooked_tex\n"
              "1\ta-b/c.cooked_tex\n"
              "5\tbad\xEF\xBF\xBD.cooked_tex\n");
    EXPECT_EQ(format_cook_times(root, {}), "");
}

TEST(CookCache, MillisecondsAreTruncated) {
    using namespace std::chrono;
    // 999999 ns is just under one millisecond and gives 0; three seconds plus 4.999999 ms gives
    // 3004.
    EXPECT_EQ(whole_milliseconds(nanoseconds(999'999)), 0u);
    EXPECT_EQ(whole_milliseconds(nanoseconds(1'000'000)), 1u);
    EXPECT_EQ(whole_milliseconds(seconds(3) + nanoseconds(4'999'999)), 3004u);
}

// A missing file reads as empty, and one line that is not UTF-8 empties the whole result, unlike a
// bad number, which loses only its line.
TEST(CookCache, UnreadableOrInvalidFileIsEmpty) {
    TempDir dir;
    EXPECT_TRUE(read_cook_times(dir.path()).empty());
    write_text(dir / ".zunt_assets_cache", "5\tok\n6\tnot utf8 \xFF\n");
    EXPECT_TRUE(read_cook_times(dir.path()).empty());
    write_text(dir / ".zunt_assets_cache", "5\tok\n");
    EXPECT_EQ(read_cook_times(dir.path()).at(dir / "ok"), 5u);
    // Round trip through the file.
    ASSERT_TRUE(write_cook_times(dir.path(), read_cook_times(dir.path())).has_value());
    EXPECT_EQ(read_text(dir / ".zunt_assets_cache"), "5\tok\n");
}

// A path with LF would split its line and a trailing CR would be dropped on reading, so both are
// left out; a CR inside the path reads back unchanged.
TEST(CookCache, PathsThatAreNotOneLineAreLeftOutWithAWarning) {
    std::vector<std::string> lines;
    logging::install_logger_for_test(
        logging::get_default_log_levels(), false,
        [&](std::string_view line) { lines.emplace_back(line); }, [] { return std::tm{}; });
    const std::filesystem::path root = "res";
    CookTimes times;
    times[root / "ends in cr\r"] = 1;
    times[root / "line\nfeed"] = 2;
    times[root / "cr\rinside"] = 3;
    times[root / "plain"] = 4;
    const std::string text = format_cook_times(root, times);
    logging::remove_logger_for_test();

    EXPECT_EQ(text, "3\tcr\rinside\n4\tplain\n");
    // What is written reads back as written.
    const CookTimes again = parse_cook_times(root, text);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again.at(root / "cr\rinside"), 3u);
    // One warning per dropped path, in map order: "ends in cr\r" sorts before "line\nfeed".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"res/ends in cr\\r\" is left out of the cook-time cache"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"res/line\\nfeed\""), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace zunt::assets
