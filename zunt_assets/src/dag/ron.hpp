// A small reader of RON text: just what the node-graph files need, not a
// general RON library.
//
// It reads a text into a tree of values: structs (optionally named, fields in
// any order), tuples (optionally named, which covers `Some(...)`), lists,
// strings (with RON's escapes, and raw strings), numbers (integers over the
// whole unsigned 64-bit range, in decimal, hex, octal or binary; floats,
// `inf` and `NaN`) and bare words (`None`, `true`, enum variants). Comments
// (`//` and nested `/* */`) and trailing commas are allowed; maps and
// characters are not. Values nest at most 128 levels deep, and after the
// top-level value only whitespace and comments may follow.
//
// Every error names the line and column (both from 1; columns count
// characters) of the place at fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::assets::ron {

inline constexpr int kMaxDepth = 128;

struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

struct Value {
    enum class Kind : std::uint8_t {
        Struct,  // `(a: 1)` or `Name(a: 1)`; `()` is a tuple without items
        Tuple,   // `(1, 2)` or `Name(1, 2)`, `Some(x)`
        List,    // `[1, 2]`
        String,  // `"text"` or `r#"text"#`
        Number,  // `12`, `-0x1F`, `1.5e3`, `inf`, `-NaN`
        Word,    // `None`, `true`, `LoadMesh`
    };

    Kind kind = Kind::Word;
    Position position;
    // Struct and tuple: the type name, empty when none is written. String:
    // the decoded text. Word: the word. Number: its text without `_`.
    std::string text;
    // Struct fields, tuple items and list items, in the order written.
    std::vector<Value> items;
    // Struct only: one name per item.
    std::vector<std::string> field_names;

    // "struct", "tuple", "list", "string", "number" or "word".
    std::string_view kind_name() const;
};

// Reads one value and checks that nothing but whitespace and comments
// follows. The text must be UTF-8.
Result<Value> parse(std::string_view text);

// An error text at a position: "line 3, column 7: expected ...".
std::string at(const Position& position, std::string_view message);

// Number conversions. Each fails with an error at the value's position when
// the value is not a number of that kind or does not fit.
Result<std::uint64_t> to_u64(const Value& value);
Result<std::uint32_t> to_u32(const Value& value);
Result<std::uint8_t> to_u8(const Value& value);
// Integers and floats; a finite number beyond the float range fails.
Result<float> to_f32(const Value& value);

}  // namespace zunt::assets::ron
