/*
 * Tests the path text helpers: swapping a file's extension and taking its stem, quoting and lossy
 * conversion of text, UTF-8 validation, and comparing paths component by component or as text
 * relative to a root.
 */
#include "path_text.hpp"

#include <gtest/gtest.h>

namespace zunt::assets {
namespace {

TEST(PathText, ExtensionAndStem) {
    struct Case {
        const char* input;
        const char* with_cooked_tex;
        const char* stem;
    };
    // Only the part after the last dot of the file name is replaced, so a dot in a directory name
    // or earlier in the name stays. A name that is only ".studio" counts wholly as extension and
    // leaves an empty stem. Bytes that are not UTF-8 pass through unchanged.
    const Case cases[] = {
        {"ui/logo.png", "ui/logo.cooked_tex", "logo"},
        {"a/b.c.png", "a/b.c.cooked_tex", "b.c"},
        {"noext", "noext.cooked_tex", "noext"},
        {"dir.d/noext", "dir.d/noext.cooked_tex", "noext"},
        {"x.dag.ron", "x.dag.cooked_tex", "x.dag"},
        {"sky/.studio", "sky/.cooked_tex", ""},
        {"\xFF\xFE.png", "\xFF\xFE.cooked_tex", "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_extension(c.input, "cooked_tex"), std::filesystem::path(c.with_cooked_tex))
            << c.input;
        EXPECT_EQ(file_stem(c.input), c.stem) << c.input;
    }
    // An extension with its own dot still replaces only the final "ron", giving "x.dag.fx.bin".
    EXPECT_EQ(with_extension("x.dag.ron", "fx.bin"), std::filesystem::path("x.dag.fx.bin"));
}

TEST(PathText, QuotedAndLossyForms) {
    // Quote, backslash, newline and tab get short escapes; other control bytes get a braced hex
    // escape.
    EXPECT_EQ(quote_text("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u{1}\"");
    EXPECT_EQ(quote_text("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    // Valid multibyte text stays raw, as on the line above, while a byte that is not UTF-8 becomes
    // a two-digit hex escape.
    EXPECT_EQ(quote_text("bad\xFF"), "\"bad\\xFF\"");
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(lossy_utf8("\xE2\x82"
                         "x"),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_FALSE(is_utf8("\xED\xA0\x80"));  // a surrogate
    EXPECT_FALSE(is_utf8("\xC0\xAF"));      // an overlong form
    EXPECT_TRUE(is_utf8("\xF0\x9F\x98\x80"));
}

TEST(PathText, PathsCompareComponentByComponent) {
    EXPECT_TRUE(compare_paths("a/b", "a-b/c") < 0);  // plain text order would say otherwise
    EXPECT_TRUE(compare_paths("a/b", "a/b/c") < 0);
    EXPECT_TRUE(compare_paths("a//b/", "a/b") == 0);
    EXPECT_TRUE(compare_paths("a/./b", "a/b") == 0);
    EXPECT_TRUE(compare_paths("a/\xFF", "a/z") > 0);  // bytes compare unsigned
    EXPECT_TRUE(compare_paths("/x", "x") < 0);
    // The root is removed only when it matches the text as given: "./res/" does not, so the whole
    // path comes back, as it does for a path outside the root.
    EXPECT_EQ(relative_to_root_text("res/a/b.cooked_tex", "res"), "a/b.cooked_tex");
    EXPECT_EQ(relative_to_root_text("res/a/b.cooked_tex", "./res/"), "res/a/b.cooked_tex");
    EXPECT_EQ(relative_to_root_text("other/x", "res"), "other/x");
}

}  // namespace
}  // namespace zunt::assets
