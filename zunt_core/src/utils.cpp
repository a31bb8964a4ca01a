/*
 * Turns compiler type names and enum debug texts into short names, checks asset paths against
 * allowed extensions, and formats a failed Status with its source chain. short_type_name is the
 * runtime half of get_type_name: it first removes every anonymous-namespace prefix, then drops
 * each qualifier before a "::". The initializer-list overload of validate_asset_path forwards to
 * the span overload.
 */
#include "utils.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "text.hpp"

namespace zunt::utils {

namespace detail {

std::string short_type_name(std::string_view full_name) {
    // "(anonymous namespace)::" holds a blank and parentheses; drop it first.
    constexpr std::string_view kAnonymous = "(anonymous namespace)::";
    std::string name(full_name);
    for (size_t at = name.find(kAnonymous); at != std::string::npos; at = name.find(kAnonymous)) {
        name.erase(at, kAnonymous.size());
    }
    std::string out;
    size_t segment_start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // On "::" the text since the last delimiter is erased and both colons skipped. Example:
        // "std::vector<zunt::Foo>" loses "std", the "<" sets segment_start, then "zunt" is erased,
        // leaving "vector<Foo>".
        if (c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out.erase(segment_start);
            ++i;
            continue;
        }
        out += c;
        // Each of these ends a name, so a later "::" erases only the qualifier written after it.
        if (c == '<' || c == '>' || c == ',' || c == ' ' || c == '*' || c == '&' || c == '(' ||
            c == ')' || c == '[' || c == ']') {
            segment_start = out.size();
        }
    }
    return out;
}

}  // namespace detail

std::string get_enum_variant_type_name(std::string_view debug_text) {
    // With no "(" paren is npos and substr keeps the whole text; "SceneAlreadyExists(x)" gives
    // "SceneAlreadyExists".
    const size_t paren = debug_text.find('(');
    return std::string(trim_whitespace(debug_text.substr(0, paren)));
}

Status validate_asset_path(const std::filesystem::path& path,
                           std::span<const std::string_view> allowed) {
    std::error_code ec;
    // The error_code overload reports a failed lookup without throwing; any error or a missing
    // path gives InvalidAssetPath.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return fail(EngineError::InvalidAssetPath(path.string()));
    }
    const std::string file_name = path.filename().string();
    const size_t dot = file_name.rfind('.');
    // dot == 0 rejects names such as ".gitignore"; ".." has its last dot at 1, so it is excluded
    // by name. A trailing "a." passes with an empty extension.
    if (dot == std::string::npos || dot == 0 || file_name == "..") {
        return fail(EngineError::InvalidAssetPath(path.string()));
    }
    const std::string_view extension = std::string_view(file_name).substr(dot + 1);
    for (std::string_view candidate : allowed) {
        if (candidate == extension) {
            return {};
        }
    }
    // The failure carries all allowed extensions and the one found, as owned strings.
    return fail(EngineError::InvalidAssetFormat(
        std::vector<std::string>(allowed.begin(), allowed.end()), std::string(extension)));
}

Status validate_asset_path(const std::filesystem::path& path,
                           std::initializer_list<std::string_view> allowed) {
    return validate_asset_path(path,
                               std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

std::optional<std::string> get_game_error_message(Status result) {
    if (result) {
        return std::nullopt;
    }
    // The error is moved out of result; its display text heads the output, then each source is
    // numbered from 0, so two sources give lines "  0:" and "  1:".
    const BoxedError error = std::move(result.error());
    std::string out = fmt::format("Game error: {}\n", error->display());
    size_t counter = 0;
    for (const Error* source = error->source(); source != nullptr; source = source->source()) {
        out += fmt::format("  {}: {}\n", counter, source->display());
        ++counter;
    }
    return out;
}

}  // namespace zunt::utils
