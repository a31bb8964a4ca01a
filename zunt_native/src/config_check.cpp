/*
 * Examines a parsed config.ini for likely mistakes and returns them as warnings under the
 * "default" target, changing nothing. Every key, top level and in each section, is compared with
 * the known keys, and only near misses produce a suggestion. Boolean keys are tested with
 * parse_bool_word, and the log-level list is split into entries whose level words and targets are
 * validated. Near misses come from `near_miss`, which ranks candidates with `edit_distance`.
 */
#include "config_check.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "text.hpp"

namespace zunt::native {
namespace {

// The boolean keys and what an invalid value counts as.
struct BooleanKey {
    std::string_view key;
    // Quoted in the warning to say what an unreadable value falls back to.
    std::string_view when_invalid;
};
constexpr BooleanKey kBooleanKeys[] = {
    {"PANIC_ON_GAME_ERRORS", "true (game errors end the program)"},
    {"WINDOW_FULLSCREEN", "false"},
    {"WINDOW_FULLSCREEN_RELEASE", "false"},
};

// Level words are compared after lowercasing the entry's word.
constexpr std::string_view kLevelWords[] = {"off", "error", "warning", "info", "debug"};

void warn(StartupWarnings& warnings, std::string text) {
    warnings.push_back({.target = "default", .text = std::move(text)});
}

std::string known_targets_text() {
    std::string text;
    for (std::string_view target : kKnownLogTargets) {
        // A separator goes before every name but the first.
        text += text.empty() ? "" : ", ";
        text += target;
    }
    return text;
}

void check_key(StartupWarnings& warnings, const std::string& key) {
    // An exact match ends the check; an unknown key far from every known key gets no warning.
    if (std::ranges::find(kKnownConfigKeys, key) != std::end(kKnownConfigKeys)) {
        return;
    }
    if (std::optional<std::string_view> nearest = near_miss(key, kKnownConfigKeys)) {
        warn(warnings, fmt::format("config.ini: {} is not a key the engine reads; did you mean {}?",
                                   key, *nearest));
    }
}

void check_boolean(StartupWarnings& warnings, const std::string& key, const std::string& value) {
    for (const BooleanKey& boolean : kBooleanKeys) {
        // A key can match at most one table entry, so each bad value is reported once.
        if (boolean.key == key && !parse_bool_word(value)) {
            warn(
                warnings,
                fmt::format("config.ini: {} = \"{}\" is not a boolean (accepted: true, false, yes, "
                            "no, 1, 0, in any letter case); it counts as {}",
                            key, value, boolean.when_invalid));
        }
    }
}

// The entries as the log-level parser reads them: a target and a level word
// split at the first "=" or else the first ":"; a bare target means info.
void check_log_levels(StartupWarnings& warnings, std::string_view key, std::string_view text) {
    size_t start = 0;
    // Using <= processes the text after the last comma; once the last entry is read start becomes
    // size + 1 and the loop ends. For "render=debug,,audio" the entries are "render=debug" and
    // "audio", with the empty middle skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view entry = trim_whitespace(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) {
            continue;
        }
        // "=" wins over ":", so "a:b=c" has the target "a:b" and the level "c".
        size_t split = entry.find('=');
        if (split == std::string_view::npos) {
            split = entry.find(':');
        }
        // With no separator substr takes the whole entry as the target, which means info and has
        // no level to check.
        const std::string_view target = trim_whitespace(entry.substr(0, split));
        if (split != std::string_view::npos) {
            // Lowercasing accepts "Debug"; the warning quotes the word as written.
            const std::string word = ascii_lower(trim_whitespace(entry.substr(split + 1)));
            if (std::ranges::find(kLevelWords, word) == std::end(kLevelWords)) {
                warn(warnings,
                     fmt::format("config.ini: {} entry \"{}\" has the level \"{}\", which does not "
                                 "exist (accepted: off, error, warning, info, debug); it counts "
                                 "as info",
                                 key, entry, trim_whitespace(entry.substr(split + 1))));
            }
        }
        // Known targets (distance 0) and names far from all of them, such as a game's own, pass
        // without a warning.
        if (std::optional<std::string_view> nearest = near_miss(target, kKnownLogTargets)) {
            warn(warnings,
                 fmt::format("config.ini: {} entry \"{}\" names the target \"{}\", which nothing "
                             "logs under; did you mean \"{}\"? (targets: {}, or a game's own)",
                             key, entry, target, *nearest, known_targets_text()));
        }
    }
}

void check_entries(StartupWarnings& warnings, const std::map<std::string, std::string>& entries) {
    for (const auto& [key, value] : entries) {
        check_key(warnings, key);
        check_boolean(warnings, key, value);
    }
}

}  // namespace

// Counts insertions, deletions, substitutions and swaps of adjacent characters at cost 1 each, so
// "LOG_LEVLES" to "LOG_LEVELS" is 1. before, previous and current hold rows i-2, i-1 and i.
size_t edit_distance(std::string_view a, std::string_view b) {
    // Optimal string alignment, three rows.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of the two characters before position i and j costs one step from row i-2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // The rotation leaves the last computed row in previous, and current gets the stale row
        // that the next pass overwrites entirely; with an empty a, previous[b.size()] is b.size().
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string_view> near_miss(std::string_view name,
                                          std::span<const std::string_view> known) {
    std::optional<std::string_view> nearest;
    size_t best = 0;
    for (std::string_view candidate : known) {
        const size_t distance = edit_distance(name, candidate);
        // Longer names tolerate more: when both are over 5 characters the limit is 2, otherwise 1.
        // With a known "WINDOW_FULLSCREEN", "WINDOW_FULSCREEN" is at distance 1 and is suggested.
        const size_t allowed = std::min(name.size(), candidate.size()) > 5 ? 2 : 1;
        // Distance 0 is an exact match, not a near miss.
        if (distance == 0 || distance > allowed) {
            continue;
        }
        // Strictly smaller wins, so among equal distances the earliest candidate in known is kept.
        if (!nearest || distance < best) {
            nearest = candidate;
            best = distance;
        }
    }
    return nearest;
}

StartupWarnings check_config(const IniFile& config) {
    StartupWarnings warnings;
    // The same key and boolean checks apply to every section as to the top level.
    check_entries(warnings, config.top_level);
    for (const auto& [section, entries] : config.sections) {
        check_entries(warnings, entries);
    }
    // Only one list is checked: LOG_LEVELS_RELEASE when it yields text, else LOG_LEVELS.
    if (std::optional<std::string> text = config.get_text("LOG_LEVELS_RELEASE")) {
        check_log_levels(warnings, "LOG_LEVELS_RELEASE", *text);
    } else if (std::optional<std::string> levels = config.get_text("LOG_LEVELS")) {
        check_log_levels(warnings, "LOG_LEVELS", *levels);
    }
    return warnings;
}

}  // namespace zunt::native
