/*
 * Reads a text format of nested values into a Value tree and converts number values to integers
 * and floats. parse first rejects text that is not UTF-8. Parser then walks the text once by
 * recursive descent, tracking a byte index plus a line and column for messages, with mark and
 * reset for lookahead. A value is a list, a tuple or struct (optionally named), a string, a number
 * kept as its text, or a bare word. The to_u64, to_u32, to_u8 and to_f32 functions turn a number's
 * text into a value.
 */
#include "dag/ron.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "path_text.hpp"

namespace zunt::assets::ron {

namespace {

// Identifiers use ASCII letters, digits and underscore, and may not start with a digit.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ident_char(char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

// 99 for anything that is not a hex digit; it is larger than any base, so a `digit_value(c) <
// base` test rejects it.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Encodes a code point as one to four UTF-8 bytes. Example: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // A document is exactly one value, followed only by blanks and comments.
    Result<Value> parse_document() {
        auto value = parse_value(0);
        if (!value)
            return value;
        if (auto s = skip_blank(); !s)
            return std::unexpected(std::move(s.error()));
        if (!at_end())
            return error_here("unexpected text after the value");
        return value;
    }

  private:
    // A saved place for lookahead; the byte index and the position are restored together.
    struct Mark {
        std::size_t index;
        Position position;
    };

    std::string_view text_;
    std::size_t index_ = 0;
    Position position_;

    bool at_end() const { return index_ >= text_.size(); }
    // Past the end, peek gives '\0', which matches none of the parser's tests, so lookahead needs
    // no bounds check.
    char peek(std::size_t ahead = 0) const {
        return index_ + ahead < text_.size() ? text_[index_ + ahead] : '\0';
    }
    // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) leave the column as
    // it is. Example: "é" is two bytes but one column.
    void advance() {
        const char c = text_[index_++];
        if (c == '\n') {
            ++position_.line;
            position_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++position_.column;
        }
    }
    Mark mark() const { return {index_, position_}; }
    void reset(const Mark& m) {
        index_ = m.index;
        position_ = m.position;
    }

    std::unexpected<BoxedError> error_at(const Position& p, std::string_view message) const {
        return fail(at(p, message));
    }
    std::unexpected<BoxedError> error_here(std::string_view message) const {
        return error_at(position_, message);
    }

    // What the next character is, for messages.
    std::string describe_next() const {
        if (at_end())
            return "the end of the text";
        // Starts with one byte, then widens below over any continuation bytes.
        const std::size_t end = std::min(text_.size(), index_ + 1);
        std::size_t len = end - index_;
        // Show a whole UTF-8 character.
        while (index_ + len < text_.size() &&
               (static_cast<unsigned char>(text_[index_ + len]) & 0xC0) == 0x80)
            ++len;
        return quote_text(text_.substr(index_, len));
    }

    // Whitespace and comments.
    Status skip_blank() {
        while (!at_end()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (!at_end() && peek() != '\n')
                    advance();
            } else if (c == '/' && peek(1) == '*') {
                const Position start = position_;
                advance();
                advance();
                int open = 1;
                while (open > 0) {
                    if (at_end())
                        return error_at(start, "comment is not closed");
                    if (peek() == '/' && peek(1) == '*') {
                        advance();
                        advance();
                        ++open;
                    } else if (peek() == '*' && peek(1) == '/') {
                        advance();
                        advance();
                        --open;
                    } else {
                        advance();
                    }
                }
            } else {
                break;
            }
        }
        return {};
    }

    std::string read_ident() {
        const std::size_t start = index_;
        while (!at_end() && is_ident_char(peek()))
            advance();
        return std::string(text_.substr(start, index_ - start));
    }

    Result<Value> parse_value(int depth) {
        if (auto s = skip_blank(); !s)
            return std::unexpected(std::move(s.error()));
        const Position start = position_;
        const char c = peek();
        if (at_end())
            return error_here("expected a value, found the end of the text");
        if (c == '[')
            return parse_list(depth, start);
        if (c == '(')
            return parse_parens(depth, start, {});
        if (c == '"')
            return parse_string(start);
        // r starts a raw string only before ", #" or ##; otherwise, as in `rate`, it begins a
        // word.
        if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && (peek(2) == '"' || peek(2) == '#'))))
            return parse_raw_string(start);
        // A leading '.' also starts a number, as in ".5".
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            return parse_number(start);
        if (is_ident_start(c)) {
            std::string word = read_ident();
            // Place just after the word; when no '(' follows, reset undoes the blank skip so the
            // parser stands right after the word's last character.
            const Mark after = mark();
            if (auto s = skip_blank(); !s)
                return std::unexpected(std::move(s.error()));
            if (peek() == '(')
                return parse_parens(depth, start, std::move(word));
            reset(after);
            Value value;
            value.kind = Value::Kind::Word;
            value.position = start;
            value.text = std::move(word);
            return value;
        }
        if (c == '{')
            return error_here("maps are not read here");
        if (c == '\'')
            return error_here("characters are not read here");
        return error_here(fmt::format("expected a value, found {}", describe_next()));
    }

    // Checked before a bracket is consumed, which bounds the recursion; the error points at that
    // bracket.
    Status enter(int depth) const {
        if (depth + 1 > kMaxDepth)
            return error_here(fmt::format("values nest deeper than {} levels", kMaxDepth));
        return {};
    }

    Result<Value> parse_list(int depth, const Position& start) {
        if (auto s = enter(depth); !s)
            return std::unexpected(std::move(s.error()));
        advance();  // [
        Value list;
        list.kind = Value::Kind::List;
        list.position = start;
        for (;;) {
            if (auto s = skip_blank(); !s)
                return std::unexpected(std::move(s.error()));
            // An empty list and a trailing comma, as in "[1, 2,]", both end here.
            if (peek() == ']') {
                advance();
                return list;
            }
            auto item = parse_value(depth + 1);
            if (!item)
                return item;
            list.items.push_back(std::move(*item));
            if (auto s = after_item(']', "list"); !s)
                return std::unexpected(std::move(s.error()));
        }
    }

    // After an item: a comma, or the closing character (left for the caller).
    Status after_item(char close, std::string_view what) {
        if (auto s = skip_blank(); !s)
            return s;
        // The comma is consumed, but the closing character is left for the caller's loop to
        // consume.
        if (peek() == ',') {
            advance();
            return {};
        }
        if (peek() == close)
            return {};
        return error_here(
            fmt::format("expected ',' or '{}' in the {}, found {}", close, what, describe_next()));
    }

    // `(`...`)` after an optional name: a struct when it opens with `name:`,
    // else a tuple.
    Result<Value> parse_parens(int depth, const Position& start, std::string name) {
        if (auto s = enter(depth); !s)
            return std::unexpected(std::move(s.error()));
        advance();  // (
        Value value;
        value.position = start;
        value.text = std::move(name);
        value.kind = Value::Kind::Tuple;
        {
            if (auto s = skip_blank(); !s)
                return std::unexpected(std::move(s.error()));
            // Lookahead: a name followed by ':' makes the group a struct, and the place is then
            // restored so the loop reads that first entry again. "()" and "(1, 2)" are tuples,
            // "(x: 1)" is a struct.
            const Mark before = mark();
            if (is_ident_start(peek())) {
                read_ident();
                if (auto s = skip_blank(); !s)
                    return std::unexpected(std::move(s.error()));
                if (peek() == ':')
                    value.kind = Value::Kind::Struct;
            }
            reset(before);
        }
        const bool is_struct = value.kind == Value::Kind::Struct;
        for (;;) {
            if (auto s = skip_blank(); !s)
                return std::unexpected(std::move(s.error()));
            if (peek() == ')') {
                advance();
                return value;
            }
            // In a struct every entry needs `name:`, which keeps field_names and items parallel.
            if (is_struct) {
                if (!is_ident_start(peek()))
                    return error_here(
                        fmt::format("expected a field name, found {}", describe_next()));
                std::string field = read_ident();
                if (auto s = skip_blank(); !s)
                    return std::unexpected(std::move(s.error()));
                if (peek() != ':')
                    return error_here(fmt::format("expected ':' after field `{}`, found {}", field,
                                                  describe_next()));
                advance();
                value.field_names.push_back(std::move(field));
            }
            auto item = parse_value(depth + 1);
            if (!item)
                return item;
            value.items.push_back(std::move(*item));
            if (auto s = after_item(')', is_struct ? "struct" : "tuple"); !s)
                return std::unexpected(std::move(s.error()));
        }
    }

    Result<Value> parse_string(const Position& start) {
        advance();  // "
        Value value;
        value.kind = Value::Kind::String;
        value.position = start;
        for (;;) {
            if (at_end())
                return error_at(start, "string is not closed");
            const char c = peek();
            if (c == '"') {
                advance();
                return value;
            }
            // Other bytes, including those of multibyte UTF-8 characters, are copied unchanged.
            if (c != '\\') {
                value.text += c;
                advance();
                continue;
            }
            const Position escape = position_;
            advance();
            if (at_end())
                return error_at(start, "string is not closed");
            const char e = peek();
            advance();
            switch (e) {
                case '"':
                    value.text += '"';
                    break;
                case '\'':
                    value.text += '\'';
                    break;
                case '\\':
                    value.text += '\\';
                    break;
                case '/':
                    value.text += '/';
                    break;
                case 'b':
                    value.text += '\b';
                    break;
                case 'f':
                    value.text += '\f';
                    break;
                case 'n':
                    value.text += '\n';
                    break;
                case 'r':
                    value.text += '\r';
                    break;
                case 't':
                    value.text += '\t';
                    break;
                case '0':
                    value.text += '\0';
                    break;
                case 'x': {
                    const int hi = digit_value(peek());
                    const int lo = digit_value(peek(1));
                    if (hi > 15 || lo > 15)
                        return error_at(escape, "expected two hex digits after \\x");
                    advance();
                    advance();
                    const int byte = hi * 16 + lo;
                    if (byte > 0x7F)
                        return error_at(escape, "\\x escape above 7F in a string");
                    value.text += static_cast<char>(byte);
                    break;
                }
                case 'u': {
                    std::uint32_t cp = 0;
                    if (peek() == '{') {
                        advance();
                        int digits = 0;
                        // At the end of the text peek gives '\0', which is not a hex digit, so an
                        // unclosed brace is reported instead of being read past.
                        while (peek() != '}') {
                            const int d = digit_value(peek());
                            if (d > 15 || digits == 6)
                                return error_at(escape, "bad \\u{...} escape");
                            cp = cp * 16 + static_cast<std::uint32_t>(d);
                            ++digits;
                            advance();
                        }
                        advance();  // }
                        if (digits == 0)
                            return error_at(escape, "bad \\u{...} escape");
                    } else {
                        for (int i = 0; i < 4; ++i) {
                            const int d = digit_value(peek());
                            if (d > 15)
                                return error_at(escape, "expected four hex digits after \\u");
                            cp = cp * 16 + static_cast<std::uint32_t>(d);
                            advance();
                        }
                    }
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        return error_at(escape,
                                        fmt::format("\\u escape {:X} is not a character", cp));
                    append_utf8(value.text, cp);
                    break;
                }
                default:
                    return error_at(escape, fmt::format("unknown escape \\{}",
                                                        quote_text(std::string_view(&e, 1))));
            }
        }
    }

    // r"..." or r#"..."#, with any number of #; no escapes.
    Result<Value> parse_raw_string(const Position& start) {
        advance();  // r
        std::size_t hashes = 0;
        while (peek() == '#') {
            ++hashes;
            advance();
        }
        if (peek() != '"')
            return error_here("expected '\"' in a raw string");
        advance();
        Value value;
        value.kind = Value::Kind::String;
        value.position = start;
        for (;;) {
            if (at_end())
                return error_at(start, "string is not closed");
            if (peek() == '"') {
                std::size_t n = 0;
                // A quote closes the string only when as many '#' follow as opened it: in r#"a"b"#
                // the first inner quote is text and the value is a"b.
                while (n < hashes && peek(1 + n) == '#')
                    ++n;
                if (n == hashes) {
                    // Consumes the closing quote and its hashes.
                    for (std::size_t i = 0; i <= hashes; ++i)
                        advance();
                    return value;
                }
            }
            value.text += peek();
            advance();
        }
    }

    Result<Value> parse_number(const Position& start) {
        Value value;
        value.kind = Value::Kind::Number;
        value.position = start;
        if (peek() == '+' || peek() == '-') {
            value.text += peek();
            advance();
        }
        // After an optional sign, a letter can only start inf or NaN, as in "-inf"; the text keeps
        // the sign.
        if (is_ident_start(peek())) {
            std::string word = read_ident();
            if (word != "inf" && word != "NaN")
                return error_at(start, fmt::format("expected a number, found {}", word));
            value.text += word;
            return value;
        }
        // Appends digits of the base, skipping '_', and returns how many digits it took: "1_000"
        // yields "1000" and 4. Letters pass only in base 16, since digit_value gives 10 or more
        // for them.
        auto take_digits = [&](int base) {
            std::size_t n = 0;
            while (!at_end() && (digit_value(peek()) < base || peek() == '_')) {
                if (peek() != '_') {
                    value.text += peek();
                    ++n;
                }
                advance();
            }
            return n;
        };
        int base = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'b' || peek(1) == 'o')) {
            base = peek(1) == 'x' ? 16 : peek(1) == 'b' ? 2 : 8;
            value.text += '0';
            value.text += peek(1);
            advance();
            advance();
            if (take_digits(base) == 0)
                return error_at(start, "expected digits after the number's prefix");
        } else {
            const std::size_t whole = take_digits(10);
            std::size_t fraction = 0;
            // A '.' joins the number when a digit follows it, or after whole digits when no letter
            // follows: "5." is read, but in "5.x" the dot stays and the final check rejects it.
            if (peek() == '.' && digit_value(peek(1)) < 10) {
                value.text += '.';
                advance();
                fraction = take_digits(10);
            } else if (peek() == '.' && whole > 0 && !is_ident_start(peek(1))) {
                value.text += '.';
                advance();
            }
            // A lone "." or "-" has no digits.
            if (whole + fraction == 0)
                return error_at(start, "expected a number");
            if (peek() == 'e' || peek() == 'E') {
                // The exponent marker is stored as a lowercase e.
                value.text += 'e';
                advance();
                if (peek() == '+' || peek() == '-') {
                    value.text += peek();
                    advance();
                }
                if (take_digits(10) == 0)
                    return error_at(start, "expected digits in the number's exponent");
            }
        }
        // Rejects text glued to the number, such as "12ab" or "1.2.3".
        if (is_ident_char(peek()) || peek() == '.')
            return error_here(fmt::format("unexpected {} in a number", describe_next()));
        return value;
    }
};

// An integer's text split into sign, base and digits, with the prefix removed.
struct IntegerText {
    bool negative = false;
    int base = 10;
    std::string_view digits;
};

// Splits an integer's text; nullopt for a float.
std::optional<IntegerText> integer_text(std::string_view text) {
    IntegerText out;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        out.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The prefix is checked first because hex digits may include 'e', which the float test below
    // would take for an exponent.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b' || text[1] == 'o')) {
        out.base = text[1] == 'x' ? 16 : text[1] == 'b' ? 2 : 8;
        out.digits = text.substr(2);
        return out;
    }
    // '.' or 'e' marks a float; 'i' comes from inf and 'N' from NaN.
    if (text.find_first_of(".eiN") != std::string_view::npos)
        return std::nullopt;
    out.digits = text;
    return out;
}

// The integer's magnitude, or nullopt when it passes 2^64 - 1.
std::optional<std::uint64_t> magnitude(const IntegerText& t) {
    std::uint64_t value = 0;
    const auto base = static_cast<std::uint64_t>(t.base);
    for (const char c : t.digits) {
        const auto d = static_cast<std::uint64_t>(digit_value(c));
        // Tests value * base + d <= 2^64 - 1 without overflowing: "18446744073709551615" is
        // accepted, but "18446744073709551616" fails at its last digit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base)
            return std::nullopt;
        value = value * base + d;
    }
    return value;
}

Result<std::uint64_t> to_unsigned(const Value& value, std::uint64_t max, std::string_view type) {
    if (value.kind != Value::Kind::Number) {
        return fail(at(value.position, fmt::format("expected an integer ({}), found a {}", type,
                                                   value.kind_name())));
    }
    const auto t = integer_text(value.text);
    if (!t) {
        return fail(at(value.position,
                       fmt::format("expected an integer ({}), found {}", type, value.text)));
    }
    const auto m = magnitude(*t);
    // A sign is allowed only on zero: "-0" reads as 0, and "-1" is rejected.
    if (!m || *m > max || (t->negative && *m != 0)) {
        return fail(
            at(value.position, fmt::format("integer {} does not fit in {}", value.text, type)));
    }
    return *m;
}

}  // namespace

std::string_view Value::kind_name() const {
    switch (kind) {
        case Kind::Struct:
            return "struct";
        case Kind::Tuple:
            return "tuple";
        case Kind::List:
            return "list";
        case Kind::String:
            return "string";
        case Kind::Number:
            return "number";
        case Kind::Word:
            return "word";
    }
    // Reached only for a kind outside the listed enumerators.
    return "value";
}

std::string at(const Position& position, std::string_view message) {
    return fmt::format("line {}, column {}: {}", position.line, position.column, message);
}

Result<Value> parse(std::string_view text) {
    // Checked up front, so string contents copied byte by byte stay UTF-8.
    if (!is_utf8(text))
        return fail("the text is not UTF-8");
    return Parser(text).parse_document();
}

Result<std::uint64_t> to_u64(const Value& value) {
    return to_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint32_t> to_u32(const Value& value) {
    auto v = to_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v)
        return std::unexpected(std::move(v.error()));
    // to_unsigned has already bounded the value by u32's maximum, so the narrowing keeps it.
    return static_cast<std::uint32_t>(*v);
}

Result<std::uint8_t> to_u8(const Value& value) {
    auto v = to_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!v)
        return std::unexpected(std::move(v.error()));
    return static_cast<std::uint8_t>(*v);
}

Result<float> to_f32(const Value& value) {
    std::string_view text = value.text;
    // An unsigned "inf" or "NaN" starts with a letter and so is parsed as a word; with a sign it
    // is a number.
    if (value.kind == Value::Kind::Word && (text == "inf" || text == "NaN")) {
        // A bare word spelt like a float.
    } else if (value.kind != Value::Kind::Number) {
        return fail(
            at(value.position, fmt::format("expected a number, found a {}", value.kind_name())));
    }
    bool negative = false;
    // The sign is stripped because std::from_chars takes no leading '+', and it is restored by
    // multiplying, which also gives -0 for "-0".
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (text == "inf")
        return sign * std::numeric_limits<float>::infinity();
    if (text == "NaN")
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
    // Prefixed integers go through magnitude and are then converted to float: "0x10" gives 16.
    if (const auto t = integer_text(value.text); t && t->base != 10) {
        const auto m = magnitude(*t);
        if (!m)
            return fail(at(value.position, fmt::format("number {} is too large", value.text)));
        return sign * static_cast<float>(*m);
    }
    float result = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error == std::errc::result_out_of_range) {
        // Too small for a float rounds to zero; too large is an error.
        double wide = 0.0;
        const auto wide_result = std::from_chars(text.data(), text.data() + text.size(), wide);
        // When the double read succeeds, a magnitude below 1 means underflow. When it fails too, a
        // negative exponent or a leading "0." counts as underflow. Example: 1e-50 is too small for
        // a float but not for a double, so it gives 0; 1e50 is an error.
        const bool tiny = wide_result.ec == std::errc()
                              ? std::fabs(wide) < 1.0
                              : text.find("e-") != std::string_view::npos || text.starts_with("0.");
        if (tiny)
            return sign * 0.0f;
        return fail(
            at(value.position, fmt::format("number {} is beyond the float range", value.text)));
    }
    // The whole text must be consumed by the read.
    if (error != std::errc() || end != text.data() + text.size())
        return fail(at(value.position, fmt::format("bad number {}", value.text)));
    return sign * result;
}

}  // namespace zunt::assets::ron
