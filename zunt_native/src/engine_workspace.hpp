// Finding the engine workspace (for hot reload and the shared-library runtime)
// and the runtime library inside the build output.
#pragma once

#include "env_lookup.hpp"
#include "error.hpp"
#include "startup_warning.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zunt::native {

// The workspace named by the text of a game's manifest: the first line that
// begins with "workspace" and names, in double quotes, a path that `exists`
// accepts. The path is taken as written: a relative one is relative to the
// working directory. A deciding line that is malformed ends the search.
std::optional<std::filesystem::path> manifest_workspace_path(
    std::string_view manifest, const std::function<bool(const std::filesystem::path&)>& exists);

// True when both "zunt_core" and "zunt_engine" exist in `directory`.
bool looks_like_engine_workspace(const std::filesystem::path& directory);

// The candidate directories, in order: the game's Cargo.toml workspace line,
// ZUNT_ENGINE_WORKSPACE_DIR, then the automatic search over the executable's
// directory and its ancestors, then the game project's siblings.
std::vector<std::filesystem::path> engine_workspace_candidates(
    const EnvLookup& env, const std::filesystem::path& executable_directory,
    const std::filesystem::path& game_project_directory);

// The first acceptable candidate. With `member_test_required`, the
// candidate's Cargo.toml must mention the game project directory's name.
// Candidates in a place others can write are skipped with a warning.
Result<std::filesystem::path> resolve_engine_workspace_dir(
    const EnvLookup& env, const std::filesystem::path& executable_directory,
    const std::filesystem::path& game_project_directory, bool member_test_required,
    StartupWarnings& warnings);

// Runtime library candidates for `base`, in order: <data>/lib<base>.so, then
// with a workspace W: <W/..>/target/{debug,release}, W/target/{debug,release}.
std::vector<std::filesystem::path> resolve_runtime_dylib_candidates(
    const std::filesystem::path& build_data_directory,
    const std::optional<std::filesystem::path>& engine_workspace, std::string_view base);

// The first candidate that exists and lies in a safe place; unsafe ones are
// skipped with a warning.
std::optional<std::filesystem::path> first_loadable_library(
    const std::vector<std::filesystem::path>& candidates, StartupWarnings& warnings);

}  // namespace zunt::native
