// Type names, enum variant names, asset-path checks and the game's error text.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zunt::utils {

namespace detail {

template <class T>
constexpr std::string_view pretty_function() {
    return __PRETTY_FUNCTION__;
}

// "... [with T = <name>; ...]" or "... [with T = <name>]": the <name>.
constexpr std::string_view type_from_pretty_function(std::string_view pretty) {
    constexpr std::string_view kMarker = "[with T = ";
    const size_t begin = pretty.find(kMarker);
    if (begin == std::string_view::npos) {
        return pretty;
    }
    std::string_view rest = pretty.substr(begin + kMarker.size());
    int depth = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '<' || c == '(' || c == '[') {
            ++depth;
        } else if (c == '>' || c == ')' || (c == ']' && depth > 0)) {
            --depth;
        } else if ((c == ';' || c == ']') && depth == 0) {
            return rest.substr(0, i);
        }
    }
    return rest;
}

std::string short_type_name(std::string_view full_name);

}  // namespace detail

// The compiler's full name of T ("zunt::TransformComponent"), the same in
// every shared library built by the same compiler; not based on typeid. The
// view points into this library's constant data: copy it to keep it past an
// unload.
template <class T>
constexpr std::string_view get_full_type_name() {
    return detail::type_from_pretty_function(detail::pretty_function<T>());
}

// The short name: every qualifier before a "::" dropped, template arguments
// shortened the same way ("TransformComponent", "vector<Foo>").
template <class T>
std::string get_type_name() {
    return detail::short_type_name(get_full_type_name<T>());
}

// The debug text cut before its first "(" and trimmed: "Normal" for a
// TextureType value, "SceneAlreadyExists" for that EngineError.
std::string get_enum_variant_type_name(std::string_view debug_text);

// Succeeds when the path exists and its extension (the text after the last
// "." of the final component, none when that "." is the first character) is
// one of `allowed`, compared byte for byte. Otherwise
// EngineError::InvalidAssetPath (missing path, no extension) or
// EngineError::InvalidAssetFormat.
Status validate_asset_path(const std::filesystem::path& path,
                           std::span<const std::string_view> allowed);
Status validate_asset_path(const std::filesystem::path& path,
                           std::initializer_list<std::string_view> allowed);

// None for success; otherwise "Game error: <text>\n" followed by one line
// "  <n>: <text>\n" per error in the source chain. Consumes the error.
std::optional<std::string> get_game_error_message(Status result);

}  // namespace zunt::utils
