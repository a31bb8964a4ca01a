// Hot reload: the seven file watchers and the periodic check that rebuilds
// through the build launcher when sources change, cooks when only resources
// change, and then swaps in freshly built libraries from uniquely numbered
// copies in the build data directory.
//
// Everything runs on the main thread during the redraw and blocks the frame
// while it works (the launcher and the cook are waited for).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "env_lookup.hpp"
#include "error.hpp"
#include "file_watcher.hpp"
#include "project_paths.hpp"
#include "runtime_create_context.hpp"
#include "runtime_host.hpp"

namespace zunt::native {

class App;

// The watchers, in their fixed order.
enum WatcherIndex : size_t {
    kWatchCoreSources = 0,      // <ws>/zunt_core/src
    kWatchEngineSources = 1,    // <ws>/zunt_engine/src
    kWatchRendererSources = 2,  // <ws>/zunt_engine/src/renderer
    kWatchEngineShaders = 3,    // <ws>/zunt_engine/res/shaders
    kWatchBuildData = 4,        // the build data directory, not recursive
    kWatchGameSources = 5,      // the game project's src
    kWatchResources = 6,        // the resources directory
    kWatcherCount = 7,
};
struct FileWatchers {
    std::array<FileWatcher, kWatcherCount> watchers;
    // The resources as the last cook left them: when the next poll finds
    // just that, the changes were the cook's own outputs.
    std::optional<FileSnapshot> resources_after_cook;

    FileWatcher& operator[](size_t index) { return watchers[index]; }
};

// Fails when the engine workspace is unknown.
Result<FileWatchers> create_file_watchers(const ProjectPaths& paths);

// Checks are at most this often.
inline constexpr std::chrono::nanoseconds kHotReloadInterval = std::chrono::milliseconds(200);

// The process-wide counter of unique library copies: runtime and game copies
// share one sequence, so no number repeats within a run.
uint64_t take_reload_generation();
// <data>/libzunt_game_loaded_{n}.so with the next counter value n.
std::filesystem::path next_loaded_game_dylib_path(const std::filesystem::path& data_directory);

// The build launcher program, first match: ZUNT_LAUNCHER_BIN (which must
// exist), ZUNT_LAUNCHER_CMD (unchecked), the first existing of the four
// places under <ws>/zunt_launcher/target, then the bare name
// "ZuntLauncherUpstream".
Result<std::string> choose_launcher_program(const EnvLookup& env,
                                            const std::filesystem::path& workspace);

// Runs the launcher with its eight arguments and the two variables, falling
// back to `cargo run` on the launcher's manifest when the program is not
// found. A non-zero exit or a signal is "zunt_launcher build hot-reload
// failed".
Status run_build_launcher(const ProjectPaths& paths, const EnvLookup& env);

// Cooks the resources directory in a child process (zunt_cook beside the
// host), so that a decoder crashing on a half-written file cannot end the
// game. Failure: "Asset cook (resource-only change) failed" over the cause.
Status cook_resources(const ProjectPaths& paths);

// What the check works on; all owned by the application record.
struct HotReloadTarget {
    std::optional<RuntimeHost>& runtime_host;
    const RuntimeCreateContext& creation_context;
    const ProjectPaths& project_paths;
    std::chrono::steady_clock::time_point& last_check_time;
    uint32_t width = 0;
    uint32_t height = 0;
    FileWatchers& watchers;
    bool runtime_in_process = true;
    // Set when a swap or a game reload failed after the old game was shut
    // down: nothing draws into the window until a later build succeeds.
    bool game_stopped = false;
};

// The periodic check: throttled to one pass per 200 ms; then the launcher
// (source changes) or the cook (resource changes only), then the build data
// directory's new libraries. A game loads its resources when it starts, so
// after a cook of edited resources (not merely of the last cook's outputs)
// with no new library, the running game is restarted from its library.
// Returns the first failure.
Status check_and_reload(HotReloadTarget& target, const EnvLookup& env,
                        std::chrono::steady_clock::time_point now);

// The application record's check (App's HotReloadCheck): the check over the
// record's fields, with the process environment; clears the window when the
// game stopped.
Status check_and_reload_app(App& app);

}  // namespace zunt::native
