// Mistakes in a game's config.ini that the readers pass over without a word:
// a key a letter or two off one the engine or the host reads (it is simply
// not read), a boolean key whose value is not a boolean word, and a log-level
// entry whose level or target does not exist. Each gives one warning; the
// values keep the meaning the readers give them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "ini_text.hpp"
#include "startup_warning.hpp"

namespace zunt::native {

// Every config.ini key that the engine or the host reads.
inline constexpr std::string_view kKnownConfigKeys[] = {
    "WINDOW_TITLE",
    "TITLE",
    "WINDOW_WIDTH",
    "WINDOW_HEIGHT",
    "WINDOW_FULLSCREEN",
    "WINDOW_FULLSCREEN_RELEASE",
    "LOG_LEVELS",
    "LOG_LEVELS_RELEASE",
    "PANIC_ON_GAME_ERRORS",
    "MAX_ENTITIES",
    "MAX_MESHES",
    "MAX_MATERIALS",
    "MAX_TEXTURES",
    "MAX_SHADERS",
    "MAX_SOUNDS",
    "MAX_CONCURRENT_2D_SOUNDS",
    "MAX_CONCURRENT_3D_SOUNDS",
};

// The log targets the engine and the host write under.
inline constexpr std::string_view kKnownLogTargets[] = {
    "default", "hot_reload", "engine", "input", "ecs", "rendering", "resources", "frame",
};

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b);

// The known name that `name` is a near miss of: not equal, and at most one
// edit away (two for names longer than five characters). The nearest wins,
// the first listed among equals.
std::optional<std::string_view> near_miss(std::string_view name,
                                          std::span<const std::string_view> known);

// One warning (target "default") per mistake: the keys in alphabetical
// order, the top level first, then each section; then the log levels.
StartupWarnings check_config(const IniFile& config);

}  // namespace zunt::native
