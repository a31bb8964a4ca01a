// Where everything is: the game project, the build data directory beside the
// executable, the resources, the engine workspace and the libraries.
#pragma once

#include "env_lookup.hpp"
#include "error.hpp"
#include "startup_warning.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::native {

// Library base names; the file names are made by `library_file_name`.
inline constexpr std::string_view kRuntimeLibraryBase = "zunt_runtime";
inline constexpr std::string_view kHotReloadedRuntimeLibraryBase = "zunt_runtime_hot_reloaded";
inline constexpr std::string_view kGameLibraryBase = "zunt_game";
inline constexpr std::string_view kHotReloadedGameLibraryBase = "zunt_game_hot_reloaded";
// Prefixes (after "lib") of the uniquely numbered copies made by hot reload.
inline constexpr std::string_view kLoadedRuntimeLibraryBase = "zunt_runtime_loaded";
inline constexpr std::string_view kLoadedGameLibraryBase = "zunt_game_loaded";

// "lib" + base + ".so".
std::string library_file_name(std::string_view base);

// The paths resolved at start-up; all owned.
struct ProjectPaths {
    std::filesystem::path build_data_directory_path;  // <executable dir>/data
    // The engine workspace; absent in the in-process mode without hot reload,
    // and when the search fails in the shared-library mode without hot reload.
    std::optional<std::filesystem::path> engine_source_directory_path;
    std::filesystem::path game_project_directory_path;
    std::filesystem::path resources_directory_path;
    // The game's own res/ when `resources_directory_path` is a build's copy
    // of it: the game project's src is then a link into the game's folder
    // (zunt_add_game_project), whose res/ the developer edits. Set only for
    // hot reload.
    std::optional<std::filesystem::path> resources_source_directory_path;
    std::filesystem::path source_directory_path;  // <game project>/src
    std::filesystem::path config_file_path;       // <resources>/config.ini
    // Loaded in the shared-library mode; in-process it is <data>/libzunt_runtime.so
    // and never loaded.
    std::filesystem::path runtime_library_path;
    // Where the build launcher puts a rebuilt runtime; equal to
    // `runtime_library_path` unless one was found.
    std::filesystem::path hot_reloaded_runtime_library_path;
    std::filesystem::path game_library_path;               // <data>/libzunt_game.so
    std::filesystem::path hot_reloaded_game_library_path;  // <data>/libzunt_game_hot_reloaded.so
};

enum class Layout {
    Development,  // the game project beside the build output
    Packaged,     // a build directory on its own
};

// What start-up decides from the environment and the file system before it
// reads the configuration.
struct ProjectLayout {
    ProjectPaths paths;
    Layout layout = Layout::Development;
    bool hot_reload_requested = false;
    bool hot_reload_active = false;
    bool runtime_in_process = true;
};

// The parent directory, or nothing for a root or an empty path. Trailing
// separators are ignored ("/a/b/" has the parent "/a").
std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path);

// True when `directory` holds "Cargo.toml", "res/config.ini" and "src"
// (links followed; files and directories alike).
bool game_project_exists(const std::filesystem::path& directory);

// The executable's path, from the system.
Result<std::filesystem::path> current_executable_path();

// Resolves the layout for an executable at `executable_path`: the game
// project, layout, hot reload, runtime mode, engine workspace and library
// paths. Reads the file system but changes nothing. Candidates skipped as
// unsafe add to `warnings`, also when the resolution then fails.
Result<ProjectLayout> resolve_project_layout(const std::filesystem::path& executable_path,
                                             const EnvLookup& env, StartupWarnings& warnings);

}  // namespace zunt::native
