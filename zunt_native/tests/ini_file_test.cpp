/*
 * Tests for the INI parser and its value readers. parse_ok records a failed parse as a test
 * failure yet returns an empty file, so the remaining expectations still run. The cases cover
 * top-level keys versus sections, comments, byte-order mark, line endings, quoting, duplicate
 * keys, line-numbered errors, strict decimal and boolean parsing, and the system error text
 * returned when loading from disk.
 */
#include "ini_file.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zunt::native {
namespace {

IniFile parse_ok(std::string_view text) {
    Result<IniFile> file = parse_ini(text);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error()->display());
    // An empty IniFile on failure lets the calling test continue and report each missing key
    // instead of stopping.
    return file ? std::move(*file) : IniFile{};
}

TEST(IniFile, KeysUnderASectionHeaderAreNotTopLevel) {
    const IniFile file = parse_ok(
        "WINDOW_TITLE = Top\n"
        "[release]\n"
        "WINDOW_TITLE = Hidden\n"
        "WINDOW_WIDTH = 1920\n"
        "[ other ]\n"
        "x = 1\n");
    // Only keys before the first section header are top level; the later WINDOW_TITLE under
    // [release] does not replace "Top".
    EXPECT_EQ(file.get_text("WINDOW_TITLE"), "Top");
    EXPECT_EQ(file.get_text("WINDOW_WIDTH"), std::nullopt);
    EXPECT_EQ(file.get_text("X"), std::nullopt);
    ASSERT_EQ(file.sections.count("release"), 1u);
    EXPECT_EQ(file.sections.at("release").at("WINDOW_TITLE"), "Hidden");
    // The header "[ other ]" is trimmed to "other", and key x is stored upper-cased as "X".
    EXPECT_EQ(file.sections.at("other").at("X"), "1");
}

TEST(IniFile, LinesCommentsCaseAndQuotes) {
    const IniFile file = parse_ok(
        "\xEF\xBB\xBF"  // byte-order mark
        "; comment = no\r\n"
        "  # another = no\n"
        "\n"
        "  window_title  =  My Game  \r\n"
        "A=B=C\n"
        "QUOTED = \"  spaced  \"\n"
        "EMPTY =\n"
        "DUP = first\n"
        "dup = second");  // no final line feed
    // Leading and trailing spaces around key and value are dropped, and lookups ignore the case of
    // the key.
    EXPECT_EQ(file.get_text("WINDOW_TITLE"), "My Game");
    EXPECT_EQ(file.get_text("Window_Title"), "My Game");
    // Only the first "=" splits key from value, so the value keeps the second one.
    EXPECT_EQ(file.get_text("A"), "B=C");
    EXPECT_EQ(file.get_text("QUOTED"), "  spaced  ");
    EXPECT_EQ(file.get_text("EMPTY"), "");
    // "dup" matches "DUP" regardless of case, and the later line replaces the earlier value.
    EXPECT_EQ(file.get_text("DUP"), "second");
    EXPECT_EQ(file.get_text("COMMENT"), std::nullopt);
    EXPECT_EQ(file.get_text("ANOTHER"), std::nullopt);
    // WINDOW_TITLE, A, QUOTED, EMPTY and DUP make 5; the comment lines add nothing and the
    // duplicate does not add a sixth.
    EXPECT_EQ(file.top_level.size(), 5u);
}

TEST(IniFile, MalformedTextIsRejectedNamingTheLine) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"A = 1\nWINDOW_TITLE My Game\n",
         "line 2: expected \"key = value\", found \"WINDOW_TITLE My Game\""},
        {"\n\n[release\n", "line 3: section header \"[release\" has no closing \"]\""},
        {"A = \xFF\xFE\n", "the file is not valid UTF-8 text"},
    };
    for (const Case& c : cases) {
        Result<IniFile> file = parse_ini(c.text);
        ASSERT_FALSE(file.has_value()) << c.text;
        EXPECT_EQ(file.error()->display(), c.message);
    }
}

TEST(IniFile, IntegerReading) {
    struct Case {
        std::string_view text;
        std::optional<int64_t> value;
    };
    // Accepts only an optional single sign followed by decimal digits covering the whole int64
    // range; one past either limit, a bare sign, fractions, hex, separators and trailing text are
    // all rejected.
    const Case cases[] = {
        {"1920", 1920},
        {"+12", 12},
        {"-7", -7},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12.5", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"12 ;comment", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decimal_i64(c.text), c.value) << c.text;
    }
    const IniFile file = parse_ok("W = 640\n");
    // get_int looks up the key regardless of case, like get_text.
    EXPECT_EQ(file.get_int("w"), 640);
    EXPECT_EQ(file.get_int("MISSING"), std::nullopt);
}

TEST(IniFile, BooleanReading) {
    // The true and false words are matched regardless of case; any other word, including "on",
    // "off" and "2", gives no value.
    for (std::string_view word : {"1", "yes", "YES", "true", "True"}) {
        EXPECT_EQ(parse_bool_word(word), true) << word;
    }
    for (std::string_view word : {"0", "no", "No", "false", "FALSE"}) {
        EXPECT_EQ(parse_bool_word(word), false) << word;
    }
    for (std::string_view word : {"", "on", "off", "y", "n", "enabled", "2"}) {
        EXPECT_EQ(parse_bool_word(word), std::nullopt) << word;
    }
}

TEST(IniFile, LoadReportsTheSystemReason) {
    test::TempDir dir;
    Result<IniFile> missing = load_ini_file(dir / "config.ini");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error()->display(), "No such file or directory");

    // A directory with the .ini name shows that opening it is reported with the system reason
    // rather than read as empty text.
    test::make_dirs(dir / "folder.ini");
    Result<IniFile> folder = load_ini_file(dir / "folder.ini");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error()->display(), "Is a directory");

    test::write_file(dir / "ok.ini", "TITLE = x\n");
    Result<IniFile> ok = load_ini_file(dir / "ok.ini");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->get_text("TITLE"), "x");
}

}  // namespace
}  // namespace zunt::native
