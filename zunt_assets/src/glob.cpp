#include "glob.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "path_text.hpp"

namespace zunt::assets {

namespace {

// --- Characters --------------------------------------------------------------

// Characters outside Unicode stand for bytes that are not valid UTF-8, so that
// `?` and negated sets still match them one byte at a time.
constexpr std::uint32_t kInvalidByteBase = 0x110000;

// Decodes one character of `text` at `i`; returns it and its length in bytes.
std::pair<std::uint32_t, std::size_t> decode_char(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) {
        return {kInvalidByteBase + lead, 1};
    }
    if (i + length > text.size() || !is_utf8(text.substr(i, length))) {
        return {kInvalidByteBase + lead, 1};
    }
    std::uint32_t cp = length == 1   ? lead
                       : length == 2 ? lead & 0x1F
                       : length == 3 ? lead & 0x0F
                                     : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, length};
}

// --- Component patterns ------------------------------------------------------

struct CharSet {
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;

    bool contains(std::uint32_t c) const {
        bool in = std::any_of(ranges.begin(), ranges.end(),
                              [c](const auto& r) { return c >= r.first && c <= r.second; });
        return in != negated;
    }
};

// Parses the set that begins with '[' at `i`; returns it and the index after
// its ']', or nullopt when the set is not closed.
std::optional<std::pair<CharSet, std::size_t>> parse_set(std::string_view pattern, std::size_t i) {
    CharSet set;
    std::size_t k = i + 1;
    if (k < pattern.size() && pattern[k] == '!') {
        set.negated = true;
        ++k;
    }
    bool first = true;
    while (k < pattern.size()) {
        if (pattern[k] == ']' && !first) {
            return std::pair{std::move(set), k + 1};
        }
        first = false;
        const auto [lo, lo_len] = decode_char(pattern, k);
        k += lo_len;
        std::uint32_t hi = lo;
        if (k + 1 < pattern.size() && pattern[k] == '-' && pattern[k + 1] != ']') {
            const auto [h, h_len] = decode_char(pattern, k + 1);
            hi = h;
            k += 1 + h_len;
        }
        set.ranges.emplace_back(std::min(lo, hi), std::max(lo, hi));
    }
    return std::nullopt;
}

enum class TokenKind { Literal, AnyChar, Star, Set };

struct Token {
    TokenKind kind;
    char literal = 0;
    CharSet set;
};

std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '*') {
            tokens.push_back({TokenKind::Star, 0, {}});
            ++i;
        } else if (c == '?') {
            tokens.push_back({TokenKind::AnyChar, 0, {}});
            ++i;
        } else if (c == '[') {
            if (auto parsed = parse_set(pattern, i)) {
                tokens.push_back({TokenKind::Set, 0, std::move(parsed->first)});
                i = parsed->second;
            } else {
                // Only compiled patterns reach here; an unclosed set was refused.
                tokens.push_back({TokenKind::Literal, c, {}});
                ++i;
            }
        } else {
            tokens.push_back({TokenKind::Literal, c, {}});
            ++i;
        }
    }
    return tokens;
}

// Whether `token` matches at `name[i]`; on a match returns the bytes consumed.
std::optional<std::size_t> token_match(const Token& token, std::string_view name, std::size_t i) {
    if (i >= name.size())
        return std::nullopt;
    switch (token.kind) {
        case TokenKind::Literal:
            if (name[i] == token.literal)
                return 1;
            return std::nullopt;
        case TokenKind::AnyChar:
            return decode_char(name, i).second;
        case TokenKind::Set: {
            const auto [c, length] = decode_char(name, i);
            if (token.set.contains(c))
                return length;
            return std::nullopt;
        }
        case TokenKind::Star:
            break;
    }
    return std::nullopt;
}

// Whether a component's tokens match one file name.
bool tokens_match(const std::vector<Token>& tokens, std::string_view name) {
    // Greedy matching with one back-tracking point: the last star seen.
    std::size_t t = 0;
    std::size_t i = 0;
    std::optional<std::size_t> star_token;
    std::size_t star_name = 0;
    while (i < name.size()) {
        if (t < tokens.size() && tokens[t].kind == TokenKind::Star) {
            star_token = t++;
            star_name = i;
            continue;
        }
        if (t < tokens.size()) {
            if (const auto length = token_match(tokens[t], name, i)) {
                ++t;
                i += *length;
                continue;
            }
        }
        if (star_token) {
            // The star takes one more character (not byte), so that `?` and
            // sets always start on a character boundary.
            t = *star_token + 1;
            star_name += decode_char(name, star_name).second;
            i = star_name;
            continue;
        }
        return false;
    }
    while (t < tokens.size() && tokens[t].kind == TokenKind::Star)
        ++t;
    return t == tokens.size();
}

// --- Matching below the root -------------------------------------------------

using StateSet = std::vector<bool>;  // pattern positions 0..n; n means "matched"

struct Walker {
    const GlobPattern& pattern;
    // Each component's tokens, made once for the whole walk.
    std::vector<std::vector<Token>> tokens;
    std::vector<Result<std::filesystem::path>> entries;
    // The directories of the current descent, root first, each with the
    // matching state it was entered in. A directory met again on its own
    // descent (through a link back up) would loop and is cut; one reached
    // again by another road (a second link to it) is walked again.
    std::vector<std::tuple<dev_t, ino_t, StateSet>> descent;
    bool failed = false;

    std::size_t size() const { return pattern.components.size(); }

    // `**` also matches zero levels: a position on it implies the next one.
    void close_over(StateSet& states) const {
        for (std::size_t i = 0; i < size(); ++i) {
            if (states[i] && pattern.components[i].recursive)
                states[i + 1] = true;
        }
    }

    StateSet advance(const StateSet& states, std::string_view name) const {
        StateSet next(size() + 1, false);
        for (std::size_t i = 0; i < size(); ++i) {
            if (!states[i])
                continue;
            const GlobPattern::Component& component = pattern.components[i];
            if (component.recursive) {
                next[i] = true;
            } else if (tokens_match(tokens[i], name)) {
                next[i + 1] = true;
            }
        }
        close_over(next);
        return next;
    }

    bool can_go_deeper(const StateSet& states) const {
        return std::find(states.begin(), states.end() - 1, true) != states.end() - 1;
    }

    void read_error(const std::filesystem::path& dir, int error) {
        entries.emplace_back(fail(
            fmt::format("could not read directory {}: {}", quote_path(dir), io_error_text(error))));
        failed = true;
    }

    void visit(const std::filesystem::path& dir, const StateSet& states) {
        const char* open_path = dir.empty() ? "." : dir.c_str();
        DIR* handle = ::opendir(open_path);
        if (handle == nullptr) {
            // A directory that vanished while the walk ran matches nothing.
            if (errno != ENOENT && errno != ENOTDIR)
                read_error(dir, errno);
            return;
        }
        // Each name with its entry's type, where the file system tells it.
        std::vector<std::pair<std::string, unsigned char>> names;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(handle);
            if (entry == nullptr)
                break;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name, entry->d_type);
        }
        const int read_errno = errno;
        ::closedir(handle);
        if (read_errno != 0) {
            read_error(dir, read_errno);
            return;
        }
        std::sort(names.begin(), names.end());

        for (const auto& [name, type] : names) {
            const StateSet next = advance(states, name);
            const bool matched = next[size()];
            const bool deeper = can_go_deeper(next);
            if (!matched && !deeper)
                continue;
            std::filesystem::path full = dir / name;
            if (matched)
                entries.emplace_back(full);
            // An entry known to be neither a directory nor a link to one
            // needs no look at its metadata.
            if (!deeper || (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN))
                continue;
            struct stat info {};
            if (::stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            std::tuple<dev_t, ino_t, StateSet> entered{info.st_dev, info.st_ino, next};
            if (std::find(descent.begin(), descent.end(), entered) != descent.end())
                continue;
            descent.push_back(std::move(entered));
            visit(full, next);
            descent.pop_back();
            if (failed)
                return;
        }
    }
};

}  // namespace

Result<GlobPattern> compile_glob(std::string_view pattern) {
    GlobPattern compiled;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find('/', start);
        if (end == std::string_view::npos)
            end = pattern.size();
        const std::string_view text = pattern.substr(start, end - start);
        if (text == "**") {
            compiled.components.push_back({true, {}});
        } else if (!text.empty()) {
            if (const std::size_t at = text.find("**"); at != std::string_view::npos) {
                return fail(fmt::format(
                    "pattern syntax error near position {}: recursive wildcards must form a "
                    "single path component",
                    start + at));
            }
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] != '[')
                    continue;
                const auto set = parse_set(text, i);
                if (!set) {
                    return fail(fmt::format(
                        "pattern syntax error near position {}: invalid range pattern", start + i));
                }
                i = set->second - 1;
            }
            compiled.components.push_back({false, std::string(text)});
        }
        start = end + 1;
    }
    return compiled;
}

bool glob_component_matches(std::string_view pattern, std::string_view name) {
    return tokens_match(tokenize(pattern), name);
}

std::vector<Result<std::filesystem::path>> glob_under(const std::filesystem::path& root,
                                                      const GlobPattern& pattern) {
    Walker walker{pattern, {}, {}, {}, false};
    for (const GlobPattern::Component& component : pattern.components)
        walker.tokens.push_back(component.recursive ? std::vector<Token>{}
                                                    : tokenize(component.text));
    if (pattern.components.empty())
        return {};
    struct stat info {};
    const char* root_path = root.empty() ? "." : root.c_str();
    if (::stat(root_path, &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    StateSet initial(pattern.components.size() + 1, false);
    initial[0] = true;
    walker.close_over(initial);
    walker.descent.emplace_back(info.st_dev, info.st_ino, initial);
    walker.visit(root, initial);
    return std::move(walker.entries);
}

}  // namespace zunt::assets
