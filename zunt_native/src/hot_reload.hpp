// Hot reload: the seven file watchers and the periodic check that rebuilds
// through the build launcher when sources change, cooks when only resources
// change, and then swaps in freshly built libraries from uniquely numbered
// copies in the build data directory.
//
// Everything runs on the main thread during the redraw. The launcher and the
// cook run as child processes that the check polls once a frame, so the game
// goes on drawing and the window answers (a quit request ends the child)
// while they work; one that outlives the time limit is ended and reported.
// A new library is copied and tried before the running one is let go: when
// it cannot load, or the new game cannot start, the running game (or the
// previous one, started again) goes on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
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
    kWatchResources = 6,        // the game's own res/, else the resources directory
    kWatcherCount = 7,
};

// Changed paths by watcher index.
using EditsByWatcher = std::vector<std::pair<size_t, std::vector<std::filesystem::path>>>;

// A launcher run or a cook under way.
struct PendingStep {
    enum class Kind { Build, Cook };
    Kind kind = Kind::Build;
    ChildProcess child;  // ended when this goes (a quit request, say)
    std::chrono::steady_clock::time_point deadline;
    std::chrono::seconds time_limit{0};
    // Resources changed along with sources: a cook follows the build.
    bool cook_after_build = false;
    // Resources were added or changed (not only removed): the game starts
    // again once they are cooked, unless a new game library comes anyway.
    bool restart_for_resources = false;
    // The edits it takes in, by watcher. When it fails they are forgotten,
    // so that saving one again, unchanged, tries again.
    EditsByWatcher edits;
};

// The watchers and what the check carries from one frame to the next.
struct FileWatchers {
    std::array<FileWatcher, kWatcherCount> watchers;
    // The resources as the last cook left them: when the next poll finds
    // just that, the changes were the cook's own outputs.
    std::optional<FileSnapshot> resources_after_cook;
    // The build or cook the check waits for; none between them.
    std::optional<PendingStep> pending;
    // The unique copies the running game and runtime were loaded from; none
    // while they run from the start-up's libraries. Each is removed once a
    // later reload no longer needs it.
    std::optional<std::filesystem::path> running_game_copy;
    std::optional<std::filesystem::path> running_runtime_copy;
    // Whether the newest game or runtime the launcher published has not run
    // yet (it was refused, or failed to start, while the previous one went
    // on): the restart after a cook tries it, since what it lacked may be
    // what was cooked.
    bool game_build_not_run = false;
    bool runtime_build_not_run = false;
    // The values of the config.ini keys that only the host reads, as it
    // started with them (absent ones empty).
    std::vector<std::optional<std::string>> host_config_values;

    FileWatcher& operator[](size_t index) { return watchers[index]; }
};

// Fails when the engine workspace is unknown.
Result<FileWatchers> create_file_watchers(const ProjectPaths& paths);

// Checks are at most this often.
inline constexpr std::chrono::nanoseconds kHotReloadInterval = std::chrono::milliseconds(200);

// How long a launcher run or a cook may take before it is ended: the
// environment variable ZUNT_HOT_RELOAD_TIMEOUT in whole seconds (at least 1),
// else 30 minutes, a full rebuild of engine and game on a loaded machine
// included. A value that is no such number is warned about and the default
// used.
inline constexpr std::chrono::seconds kDefaultHotReloadTimeLimit = std::chrono::minutes(30);
std::chrono::seconds hot_reload_time_limit(const EnvLookup& env);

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

// Starts the launcher with its eight arguments and the two variables,
// falling back to `cargo run` on the launcher's manifest when the program is
// not found. (A non-zero exit or a signal, seen when the check polls it, is
// "zunt_launcher build hot-reload failed".)
Result<ChildProcess> start_build_launcher(const ProjectPaths& paths, const EnvLookup& env);

// Starts the cook of the resources directory in a child process (zunt_cook
// beside the host), so that a decoder crashing on a half-written file cannot
// end the game. Failure: "Asset cook (resource-only change) failed" over the
// cause.
Result<ChildProcess> start_cook(const ProjectPaths& paths);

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
    // down and the previous one could not start again either: nothing draws
    // into the window until a later build succeeds.
    bool game_stopped = false;
    // What became of the fallback after a failed swap or game reload, said
    // after the failure it answers.
    std::optional<std::string> fallback_note;
    bool fallback_failed = false;
};

// The periodic check, once a frame. While a launcher run or a cook is under
// way it only polls that child (and ends it past the time limit). Otherwise
// it is throttled to one pass per 200 ms: the launcher starts on source
// changes (with a cook after it when resources changed too), the cook on
// resource changes alone; once they succeeded, the build data directory's
// new libraries are swapped in. A game loads its resources when it starts,
// so after a cook of added or edited resources (not merely of the last
// cook's outputs, nor of removals) with no new library, the running game is
// restarted from the library it runs. Returns the first failure.
Status check_and_reload(HotReloadTarget& target, const EnvLookup& env,
                        std::chrono::steady_clock::time_point now);

// Whether a launcher run or a cook is under way.
inline bool hot_reload_busy(const FileWatchers& watchers) {
    return watchers.pending.has_value();
}

// The application record's check (App's HotReloadCheck): the check over the
// record's fields, with the process environment; clears the window when the
// game stopped.
Status check_and_reload_app(App& app);

}  // namespace zunt::native
