// C strings crossing the table: the null check, the UTF-8 decoder's messages
// and the lossy conversion.
#include <gtest/gtest.h>

#include <string>

#include "c_string.hpp"
#include "last_error.hpp"

namespace zunt::runtime {
namespace {

TEST(CString, ValidTextAndNull) {
    // A valid string comes back byte for byte as a view, including two- and four-byte sequences
    // and the empty string.
    EXPECT_EQ(*read_c_string("res/config.ini"), "res/config.ini");
    EXPECT_EQ(*read_c_string("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"),
              "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(*read_c_string(""), "");
    Result<std::string_view> null = read_c_string(nullptr);
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error()->display(), "null cstr");
}

TEST(CString, InvalidUtf8NamesTheSequenceAndIndex) {
    struct Case {
        const char* text;
        const char* message;
    };
    // "N bytes" counts the bytes that still fit a valid sequence before the bad one. For
    // "x\xE2\x82\x28" the lead sits at index 1, \xE2\x82 is a valid start and \x28 is no
    // continuation, giving 2 bytes from index 1. A string that ends mid-sequence is reported as
    // incomplete instead.
    const Case cases[] = {
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong lead
        {"\xC3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},      // bad continuation
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"x\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"\xF8\x88\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const Case& c : cases) {
        // Tags any failure with the expected message, so the failing case can be told apart from
        // the others.
        SCOPED_TRACE(c.message);
        Result<std::string_view> text = read_c_string(c.text);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error()->display(), c.message);
    }
}

TEST(CString, LossyReplacesEachBadSequence) {
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    // Each bad sequence becomes one U+FFFD, written as the three bytes \xEF\xBF\xBD.
    EXPECT_EQ(utf8_lossy("a\x80z"), "a\xEF\xBF\xBDz");
    // The two bytes of a cut-off three-byte sequence become one replacement,
    // then decoding goes on.
    EXPECT_EQ(utf8_lossy("x\xE2\x82(y"), "x\xEF\xBF\xBD(y");
    EXPECT_EQ(utf8_lossy("end\xF0\x9F"), "end\xEF\xBF\xBD");
}

TEST(LastError, NulByteIsStoredAsError) {
    // A text with an embedded NUL cannot be handed out as a C string, so the stored error becomes
    // the fixed word "error". Valid UTF-8 without NUL is stored unchanged.
    set_last_error(std::string_view("bad\0text", 8));
    EXPECT_STREQ(last_error(), "error");
    set_last_error("Game error: \xE2\x9C\x97 broke");
    EXPECT_STREQ(last_error(), "Game error: \xE2\x9C\x97 broke");
}

}  // namespace
}  // namespace zunt::runtime
