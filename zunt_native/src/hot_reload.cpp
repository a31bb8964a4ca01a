// Sections: watchers and the counter; the launcher; the cook; the check;
// the runtime swap and the game reload; the application record's check.
#include "hot_reload.hpp"

#include <malloc.h>

#include <atomic>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "c_string.hpp"
#include "child_process.hpp"
#include "debug_text.hpp"
#include "dynamic_library.hpp"
#include "game_object_ref.hpp"
#include "host_error.hpp"
#include "ini_file.hpp"
#include "library_copy.hpp"
#include "location_safety.hpp"
#include "log.hpp"
#include "window_clear.hpp"

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

std::atomic<uint64_t> g_reload_generation{0};  // RELOAD_GEN

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

BoxedError start_error(const std::error_code& error) {
    return make_text_error(error.message());
}

// Whether any changed path is named `name`.
bool names_file(const std::vector<fs::path>& changes, const std::string& name) {
    for (const fs::path& path : changes) {
        const std::string file_name = path.filename().string();
        if (is_valid_utf8(file_name) && file_name == name) {
            return true;
        }
    }
    return false;
}

// A path as text for the runtime: invalid UTF-8 replaced; a NUL byte cannot
// be passed through C.
Result<std::string> path_text(const fs::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return fail("path contains an interior NUL byte: " + runtime::utf8_lossy(path.native()));
    }
    return runtime::utf8_lossy(path.native());
}

// Libraries are loaded only from places nobody else can write to: the
// hot-reloaded file and the data directory its copy goes into.
bool refuse_unsafe_library(const fs::path& library, const fs::path& data_directory) {
    std::optional<std::string> reason = unsafe_location_reason(library);
    if (!reason) {
        reason = unsafe_location_reason(data_directory);
    }
    if (!reason) {
        return false;
    }
    ZUNT_LOG_WARN("hot_reload", "Refusing hot-reloaded library {}: {}", library.string(), *reason);
    return true;
}

Status copy_with_context(const fs::path& source, const fs::path& destination, const char* context) {
    if (Status copied = copy_library_file(source, destination); !copied) {
        return std::unexpected(chain_error(context, std::move(copied.error())));
    }
    return {};
}

// The keys of config.ini that only the host reads, once, when it starts.
constexpr const char* kHostOnlyConfigKeys[] = {
    "WINDOW_TITLE",      "TITLE",     "WINDOW_WIDTH",       "WINDOW_HEIGHT", "WINDOW_FULLSCREEN",
    "WINDOW_FULLSCREEN_RELEASE", "LOG_LEVELS", "LOG_LEVELS_RELEASE"};

// Their values in `config` (none for a file that cannot be read).
std::vector<std::optional<std::string>> host_config_values(const fs::path& config) {
    const Result<IniFile> ini = load_ini_file(config);
    std::vector<std::optional<std::string>> values;
    for (const char* key : kHostOnlyConfigKeys) {
        values.push_back(ini ? ini->get_text(key) : std::nullopt);
    }
    return values;
}

constexpr const char* kRuntimeCopyContext =
    "Failed to copy hot-reloaded runtime dylib to unique loaded path";
constexpr const char* kGameCopyContext =
    "Failed to copy hot-reloaded game dylib to unique loaded path";
constexpr const char* kBuildFailedContext = "zunt_launcher build hot-reload failed";
constexpr const char* kCookContext = "Asset cook (resource-only change) failed";

}  // namespace

// --- Watchers and the counter -------------------------------------------------

Result<FileWatchers> create_file_watchers(const ProjectPaths& paths) {
    if (!paths.engine_source_directory_path) {
        return fail("engine_source_directory_path missing for hot reload");
    }
    const fs::path& ws = *paths.engine_source_directory_path;
    // What the developer edits: a save that leaves the bytes as they were
    // builds and cooks nothing.
    const auto edited = [](fs::path root) {
        return FileWatcher::create(std::move(root)).set_recursive(true).set_compare_contents(true);
    };
    return FileWatchers{.watchers =
                            {
                                edited(ws / "zunt_core" / "src"),
                                edited(ws / "zunt_engine" / "src"),
                                edited(ws / "zunt_engine" / "src" / "renderer"),
                                edited(ws / "zunt_engine" / "res" / "shaders"),
                                FileWatcher::create(paths.build_data_directory_path),
                                edited(paths.source_directory_path),
                                edited(paths.resources_source_directory_path.value_or(
                                    paths.resources_directory_path)),
                            },
                        .resources_after_cook = std::nullopt,
                        .host_config_values = host_config_values(paths.config_file_path)};
}

uint64_t take_reload_generation() {
    return g_reload_generation.fetch_add(1, std::memory_order_seq_cst);
}

fs::path next_loaded_game_dylib_path(const fs::path& data_directory) {
    return data_directory / library_file_name(fmt::format("{}_{}", kLoadedGameLibraryBase,
                                                          take_reload_generation()));
}

// --- The launcher ---------------------------------------------------------------

Result<std::string> choose_launcher_program(const EnvLookup& env, const fs::path& workspace) {
    if (std::optional<std::string> bin = env_var_utf8(env, "ZUNT_LAUNCHER_BIN")) {
        std::error_code error;
        static_cast<void>(fs::status(*bin, error));
        if (error) {
            return fail("ZUNT_LAUNCHER_BIN points to missing file: " + *bin);
        }
        return *bin;
    }
    if (std::optional<std::string> command = env_var_utf8(env, "ZUNT_LAUNCHER_CMD")) {
        return *command;
    }
    const fs::path target = workspace / "zunt_launcher" / "target";
    for (const fs::path& candidate :
         {target / "debug" / "ZuntLauncher", target / "release" / "ZuntLauncher",
          target / "debug" / "ZuntLauncherUpstream", target / "release" / "ZuntLauncherUpstream"}) {
        if (path_exists(candidate)) {
            return candidate.string();
        }
    }
    return std::string("ZuntLauncherUpstream");
}

std::chrono::seconds hot_reload_time_limit(const EnvLookup& env) {
    const std::optional<std::string> text = env_var_utf8(env, "ZUNT_HOT_RELOAD_TIMEOUT");
    if (!text) {
        return kDefaultHotReloadTimeLimit;
    }
    const std::optional<int64_t> seconds = positive_whole_number(*text);
    if (!seconds) {
        ZUNT_LOG_WARN("hot_reload",
                      "Ignoring ZUNT_HOT_RELOAD_TIMEOUT={}: not a whole number of seconds of at "
                      "least 1; the limit stays {} s",
                      zunt::quoted(*text), kDefaultHotReloadTimeLimit.count());
        return kDefaultHotReloadTimeLimit;
    }
    return std::chrono::seconds(*seconds);
}

Result<ChildProcess> start_build_launcher(const ProjectPaths& paths, const EnvLookup& env) {
    if (!paths.engine_source_directory_path) {
        return fail("engine_source_directory_path missing for hot reload");
    }
    const fs::path& workspace = *paths.engine_source_directory_path;
    Result<std::string> program = choose_launcher_program(env, workspace);
    if (!program) {
        return std::unexpected(std::move(program.error()));
    }
    const std::optional<fs::path> output = parent_directory(paths.build_data_directory_path);
    if (!output) {
        return fail("build_data_directory_path has no parent");
    }
    // Paths go to the launcher as the bytes the file system holds.
    const std::vector<std::string> args{
        "-a", "build",      "-p", paths.game_project_directory_path.string(),
        "-c", "hot-reload", "-o", output->string()};
    const std::vector<std::pair<std::string, std::string>> extra_env{
        {"ZUNT_HOT_RELOAD_CHILD", "1"}, {"ZUNT_ENGINE_WORKSPACE_DIR", workspace.string()}};

    ZUNT_LOG_INFO("hot_reload", "Sources changed, rebuilding with {}", *program);
    auto child = ChildProcess::start(*program, args, extra_env);
    if (!child && child.error() == std::errc::no_such_file_or_directory) {
        std::vector<std::string> cargo_args{
            "run", "--manifest-path", (workspace / "zunt_launcher" / "Cargo.toml").string(), "--"};
        cargo_args.insert(cargo_args.end(), args.begin(), args.end());
        child = ChildProcess::start("cargo", cargo_args, extra_env);
        if (!child) {
            return std::unexpected(
                chain_error("Failed to invoke zunt_launcher via cargo for hot reload",
                            start_error(child.error())));
        }
    } else if (!child) {
        return std::unexpected(chain_error("Failed to invoke zunt_launcher for hot reload",
                                           start_error(child.error())));
    }
    return std::move(*child);
}

// --- The cook ---------------------------------------------------------------------

Result<ChildProcess> start_cook(const ProjectPaths& paths) {
    const std::optional<fs::path> output = parent_directory(paths.build_data_directory_path);
    const fs::path cook = output.value_or(fs::path(".")) / "zunt_cook";
    if (!path_exists(cook)) {
        return std::unexpected(chain_error(
            kCookContext, make_text_error("no zunt_cook beside the host at " + cook.string())));
    }
    ZUNT_LOG_INFO("hot_reload", "Resources changed, cooking {}",
                  paths.resources_directory_path.string());
    auto child = ChildProcess::start(cook.string(), {paths.resources_directory_path.string()});
    if (!child) {
        return std::unexpected(chain_error(
            kCookContext,
            make_text_error("cannot start " + cook.string() + ": " + child.error().message())));
    }
    return std::move(*child);
}

// --- The runtime swap and the game reload ----------------------------------------

namespace {

// Removes a unique copy that nothing runs from any more.
void remove_copy(const std::optional<fs::path>& copy) {
    if (!copy) {
        return;
    }
    std::error_code error;
    if (!fs::remove(*copy, error) && error) {
        ZUNT_LOG_WARN("hot_reload", "Ignoring cleanup failure for {}: {}", copy->string(),
                      error.message());
    }
}

// Once a reload is done: the old engine, its GPU device and threads, the
// closed library's data and what building the new engine needed only for a
// while were freed meanwhile. Their pages go back to the system rather than
// stay with the allocator, where a long session of reloads piles them up.
void give_back_free_memory() {
    malloc_trim(0);
}

// What the dynamic loader says of a game library, tried before the running
// game is let go: it opens with every symbol resolved and has get_game.
Status check_game_library(const fs::path& library) {
    Result<runtime::DynamicLibrary> opened = runtime::DynamicLibrary::open(library.string());
    if (!opened) {
        return fail("Failed to load game dynamic library at " + library.string() + ": " +
                    opened.error()->display());
    }
    if (Result<void*> symbol = opened->symbol(runtime::kGetGameSymbol); !symbol) {
        return fail("Missing symbol get_game: " + symbol.error()->display());
    }
    return {};
}

// Records what became of starting `what` again after a failure; nothing
// draws into the window when that failed too.
void note_fallback(HotReloadTarget& target, const std::string& what, const Status& again) {
    if (again) {
        target.fallback_note = "Started " + what + " again";
        return;
    }
    target.game_stopped = true;
    target.fallback_failed = true;
    target.fallback_note = fmt::format("Could not start {} again either: {}", what,
                                       format_error_chain(*again.error()));
}

constexpr const char* kGameRefusedContext = "New game library refused, the running game goes on";
constexpr const char* kRuntimeRefusedContext =
    "New runtime library refused, the running game goes on";

// Creates a runtime through `host` with the creation record of start-up,
// the window's current size and `game`.
Status create_runtime(RuntimeHost& host, const HotReloadTarget& target, const fs::path& game) {
    Result<std::string> game_text = path_text(game);
    if (!game_text) {
        return std::unexpected(std::move(game_text.error()));
    }
    const RuntimeCreateContext& context = target.creation_context;
    runtime::CreateArgs args;
    args.window_ptr = context.window.share().detach();  // the runtime takes this reference over
    args.game_dylib_path = game_text->c_str();
    args.resources_path = context.resources_path.c_str();
    args.config_path = context.config_path.c_str();
    args.width = target.width;
    args.height = target.height;
    return host.create(args, context.gpu.get());
}

Status swap_runtime(HotReloadTarget& target, bool game_changed) {
    const ProjectPaths& paths = target.project_paths;
    const fs::path& data = paths.build_data_directory_path;
    FileWatchers& state = target.watchers;

    // The runtime's unique copy, and the game's when it changed too (else
    // the game that runs goes on in the new runtime).
    const fs::path runtime_copy =
        data / library_file_name(
                   fmt::format("{}_{}", kLoadedRuntimeLibraryBase, take_reload_generation()));
    if (Status copied = copy_with_context(paths.hot_reloaded_runtime_library_path, runtime_copy,
                                          kRuntimeCopyContext);
        !copied) {
        return copied;
    }
    std::optional<fs::path> game_copy;
    if (game_changed) {
        game_copy = next_loaded_game_dylib_path(data);
        if (Status copied = copy_with_context(paths.hot_reloaded_game_library_path, *game_copy,
                                              kGameCopyContext);
            !copied) {
            remove_copy(runtime_copy);
            return copied;
        }
    }
    // A failure leaves the new builds untried: the restart after a cook
    // tries them again.
    const auto drop_copies = [&] {
        remove_copy(runtime_copy);
        remove_copy(game_copy);
        state.runtime_build_not_run = true;
        state.game_build_not_run = state.game_build_not_run || game_copy.has_value();
    };

    // Both are loaded before anything of the running one goes.
    if (game_copy) {
        if (Status loadable = check_game_library(*game_copy); !loadable) {
            drop_copies();
            return std::unexpected(chain_error(kGameRefusedContext, std::move(loadable.error())));
        }
    }
    Result<RuntimeHost> host = RuntimeHost::load(runtime_copy, /*in_process=*/false);
    if (!host) {
        drop_copies();
        return std::unexpected(chain_error(kRuntimeRefusedContext, std::move(host.error())));
    }

    // From here on the record holds no runtime. The old runtime library stays
    // open until the new runtime is created, to start the previous game in it
    // again should that fail.
    std::optional<RuntimeHost> old = std::exchange(target.runtime_host, std::nullopt);
    if (old) {
        old->destroy_runtime();
    }
    // The old runtime's engine, GPU device and threads are gone: their
    // pages go back to the system (as in the runtime's own game reload).
    malloc_trim(0);

    const fs::path running_game = state.running_game_copy.value_or(paths.game_library_path);
    const fs::path game = game_copy.value_or(running_game);
    if (Status created = create_runtime(*host, target, game); !created) {
        host->release();
        drop_copies();
        Status again = old ? create_runtime(*old, target, running_game)
                           : fail("no runtime ran before this one");
        if (again) {
            target.runtime_host = std::move(*old);
        }
        note_fallback(target, "the previous runtime and game " + running_game.string(), again);
        return created;
    }

    // 6. The next frame updates it.
    target.runtime_host = std::move(*host);
    target.game_stopped = false;
    old.reset();  // closes the old runtime library
    remove_copy(std::exchange(state.running_runtime_copy, runtime_copy));
    state.runtime_build_not_run = false;
    if (game_copy) {
        remove_copy(std::exchange(state.running_game_copy, game_copy));
        state.game_build_not_run = false;
    }
    give_back_free_memory();
    ZUNT_LOG_INFO("hot_reload", "Runtime reloaded from {} with the game {}", runtime_copy.string(),
                  game.string());
    return {};
}

// `source` is copied to the next unique game copy, which the runtime loads
// once it showed it can; when the new game does not start, the previous one
// starts again.
Status reload_game(HotReloadTarget& target, const fs::path& source) {
    const ProjectPaths& paths = target.project_paths;
    FileWatchers& state = target.watchers;
    const fs::path copy = next_loaded_game_dylib_path(paths.build_data_directory_path);
    if (Status copied = copy_with_context(source, copy, kGameCopyContext); !copied) {
        return copied;
    }
    // A new build that does not run stays the one a restart tries.
    const bool new_build = source == paths.hot_reloaded_game_library_path;
    const auto drop_copy = [&] {
        remove_copy(copy);
        state.game_build_not_run = state.game_build_not_run || new_build;
    };
    if (!target.runtime_host || target.runtime_host->runtime() == nullptr) {
        drop_copy();
        return fail("Engine not initialized");
    }
    if (Status loadable = check_game_library(copy); !loadable) {
        drop_copy();
        return std::unexpected(chain_error(kGameRefusedContext, std::move(loadable.error())));
    }
    Result<std::string> text = path_text(copy);
    if (!text) {
        drop_copy();
        return std::unexpected(std::move(text.error()));
    }
    const runtime::API& table = *target.runtime_host->table();
    runtime::Runtime* runtime = target.runtime_host->runtime();
    if (table.reload_game(runtime, text->c_str()) != 0) {
        // The runtime shut the old game down; it has no engine now.
        Status failed =
            fail("engine reload_game failed: " + runtime::utf8_lossy(table.last_error_utf8()));
        const fs::path previous = state.running_game_copy.value_or(paths.game_library_path);
        Result<std::string> previous_text = path_text(previous);
        Status again = previous_text ? Status{} : std::unexpected(std::move(previous_text.error()));
        if (again && table.reload_game(runtime, previous_text->c_str()) != 0) {
            again = fail(runtime::utf8_lossy(table.last_error_utf8()));
        }
        note_fallback(target, "the previous game " + previous.string(), again);
        drop_copy();
        return failed;
    }
    target.game_stopped = false;
    state.game_build_not_run = state.game_build_not_run && !new_build;
    remove_copy(std::exchange(state.running_game_copy, copy));
    give_back_free_memory();
    ZUNT_LOG_INFO("hot_reload", "Game reloaded from {}", copy.string());
    return {};
}

// The game again, so that it loads freshly cooked resources: the newest
// build when it has not run yet (it failed to start, for want of those
// resources, say), else the library the game runs. Nothing without a
// running game, unless a runtime swap is what did not run.
Status restart_game(HotReloadTarget& target) {
    const ProjectPaths& paths = target.project_paths;
    const FileWatchers& state = target.watchers;
    const fs::path& data = paths.build_data_directory_path;
    const auto say_untried = [](const char* what, const fs::path& library) {
        ZUNT_LOG_INFO("hot_reload",
                      "Resources cooked, restarting the game so that it loads them, with the "
                      "newest {} {}, which has not run yet",
                      what, library.string());
    };
    if (state.runtime_build_not_run && !target.runtime_in_process &&
        !refuse_unsafe_library(paths.hot_reloaded_runtime_library_path, data)) {
        say_untried("runtime", paths.hot_reloaded_runtime_library_path);
        return swap_runtime(target, state.game_build_not_run &&
                                        !refuse_unsafe_library(paths.hot_reloaded_game_library_path,
                                                               data));
    }
    if (!target.runtime_host || target.runtime_host->runtime() == nullptr) {
        return {};
    }
    if (state.game_build_not_run) {
        const fs::path& newest = paths.hot_reloaded_game_library_path;
        if (!refuse_unsafe_library(newest, data)) {
            say_untried("build", newest);
            return reload_game(target, newest);
        }
    }
    const fs::path running = state.running_game_copy.value_or(paths.game_library_path);
    if (refuse_unsafe_library(running, data)) {
        return {};
    }
    ZUNT_LOG_INFO("hot_reload",
                  "Resources cooked, restarting the game so that it loads them, with the build "
                  "it runs, {}",
                  running.string());
    return reload_game(target, running);
}

// Whether `path` (a cooked file is "<stem>.cooked_<kind>") was made by the cook.
bool is_cooked_file(const fs::path& path) {
    return path.extension().string().starts_with(".cooked_");
}

// The changes of a resource poll but the cooked files as the last cook left
// them: the cook's own outputs are no edit (the developer's files are, also
// when saved while the cook ran).
std::vector<fs::path> edits_since_cook(const std::vector<fs::path>& changes,
                                       const FileSnapshot& now,
                                       const std::optional<FileSnapshot>& after_cook) {
    std::vector<fs::path> edits;
    for (const fs::path& path : changes) {
        if (after_cook && is_cooked_file(path)) {
            const auto current = now.find(path.string());
            const auto cooked = after_cook->find(path.string());
            const bool gone_in_both = current == now.end() && cooked == after_cook->end();
            if (gone_in_both || (current != now.end() && cooked != after_cook->end() &&
                                 cooked->second == current->second)) {
                continue;  // as the cook left it
            }
        }
        edits.push_back(path);
    }
    return edits;
}

// Whether edits added or modified something (removals alone need no
// restart: nothing new to load).
bool resources_added_or_changed(const std::vector<fs::path>& edits, const FileSnapshot& now) {
    for (const fs::path& path : edits) {
        if (now.contains(path.string())) {
            return true;
        }
    }
    return false;
}

// The watchers of sources that a build compiles.
constexpr WatcherIndex kSourceWatchers[] = {kWatchCoreSources, kWatchEngineSources,
                                            kWatchRendererSources, kWatchEngineShaders,
                                            kWatchGameSources};

// The build tools decide by modification times, so a file saved while the
// compiler ran looks older than the object written after it. Once a build
// ended, what was saved meanwhile (with other bytes than before the build)
// gets the time of now, and the watcher forgets its bytes: the next poll
// sees it changed and the build that follows compiles it.
void touch_saves_made_during_build(FileWatchers& watchers) {
    for (WatcherIndex index : kSourceWatchers) {
        const std::optional<std::vector<fs::path>> saved = watchers[index].get_changes();
        for (const fs::path& path : saved.value_or(std::vector<fs::path>{})) {
            std::error_code error;
            if (fs::is_regular_file(path, error)) {
                fs::last_write_time(path, fs::file_time_type::clock::now(), error);
            }
        }
        watchers[index].forget_contents(saved.value_or(std::vector<fs::path>{}));
    }
}

// After a failed build or cook: saving what it took in again, unchanged,
// tries again.
void forget_edits(FileWatchers& watchers, const EditsByWatcher& edits) {
    for (const auto& [index, paths] : edits) {
        watchers[index].forget_contents(paths);
    }
}

// Removes a resource the developer removed, and what the cook made of it
// (<stem>.cooked_* beside it), so that no game loads it any more.
void forget_removed_resource(const fs::path& resource) {
    std::error_code error;
    fs::remove(resource, error);
    const std::string cooked_prefix = resource.stem().string() + ".cooked_";
    for (fs::directory_iterator it(resource.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(cooked_prefix)) {
            fs::remove(it->path(), error);
        }
    }
}

// Brings the changes of the watched resources into the folder the cook and
// the game read: from the game's own res/ into the build's copy, files
// copied over; a resource removed goes with its cooked twins, as in the
// game's build.
void apply_resource_changes(const ProjectPaths& paths, const std::vector<fs::path>& changes) {
    const fs::path& copy = paths.resources_directory_path;
    std::error_code error;
    const fs::path watched =
        fs::weakly_canonical(paths.resources_source_directory_path.value_or(copy), error);
    for (const fs::path& path : changes) {
        const fs::path relative = path.lexically_relative(watched);
        if (relative.empty() || *relative.begin() == "..") {
            continue;  // outside the folder (through a link)
        }
        const fs::path target = copy / relative;
        if (fs::exists(path, error)) {
            if (paths.resources_source_directory_path) {
                fs::create_directories(target.parent_path(), error);
                fs::copy_file(path, target, fs::copy_options::overwrite_existing, error);
                if (error) {
                    ZUNT_LOG_WARN("hot_reload", "Cannot copy {} to {}: {}", path.string(),
                                  target.string(), error.message());
                }
            }
        } else if (!is_cooked_file(path)) {
            forget_removed_resource(target);
        }
    }
}

// The game starts again with the new config.ini; what only the host reads
// stays as the host started with it, and the log says so of each such key
// that now differs from that.
void warn_of_host_only_config_changes(const ProjectPaths& paths, const FileWatchers& watchers) {
    const std::vector<std::optional<std::string>> now = host_config_values(paths.config_file_path);
    for (size_t i = 0; i < now.size() && i < watchers.host_config_values.size(); ++i) {
        if (now[i] != watchers.host_config_values[i]) {
            ZUNT_LOG_WARN("hot_reload",
                          "{} changed in {}: zunt_native reads it only when it starts; restart "
                          "it for the change",
                          kHostOnlyConfigKeys[i], paths.config_file_path.string());
        }
    }
}

Status start_step(HotReloadTarget& target, const EnvLookup& env,
                  std::chrono::steady_clock::time_point now, PendingStep::Kind kind,
                  bool cook_after_build, bool restart_for_resources, EditsByWatcher edits) {
    Result<ChildProcess> child = kind == PendingStep::Kind::Build
                                     ? start_build_launcher(target.project_paths, env)
                                     : start_cook(target.project_paths);
    if (!child) {
        forget_edits(target.watchers, edits);
        return std::unexpected(std::move(child.error()));
    }
    const std::chrono::seconds limit = hot_reload_time_limit(env);
    target.watchers.pending = PendingStep{
        .kind = kind,
        .child = std::move(*child),
        .deadline = now + limit,
        .time_limit = limit,
        .cook_after_build = cook_after_build,
        .restart_for_resources = restart_for_resources,
        .edits = std::move(edits),
    };
    return {};
}

// After a successful build or cook: the build data directory's new libraries.
Status swap_in_new_libraries(HotReloadTarget& target, bool restart_for_resources) {
    const ProjectPaths& paths = target.project_paths;
    FileWatchers& watchers = target.watchers;
    const std::optional<std::vector<fs::path>> built = watchers[kWatchBuildData].get_changes();
    if (!built) {
        return restart_for_resources ? restart_game(target) : Status{};
    }
    // (Its own copies of the last reload show up here and are ignored.)
    const fs::path& data = paths.build_data_directory_path;
    bool runtime_changed = names_file(*built, library_file_name(kHotReloadedRuntimeLibraryBase));
    bool game_changed = names_file(*built, library_file_name(kHotReloadedGameLibraryBase));
    if (runtime_changed && !target.runtime_in_process &&
        refuse_unsafe_library(paths.hot_reloaded_runtime_library_path, data)) {
        runtime_changed = false;
    }
    if (game_changed && refuse_unsafe_library(paths.hot_reloaded_game_library_path, data)) {
        game_changed = false;
    }

    if (runtime_changed && target.runtime_in_process) {
        ZUNT_LOG_WARN("hot_reload", "Runtime hot-reload skipped for in-process runtime.");
    } else if (runtime_changed) {
        return swap_runtime(target, game_changed);
    }
    if (!game_changed) {
        return restart_for_resources ? restart_game(target) : Status{};
    }
    // After a failed swap there is no runtime to reload the game into: a
    // fresh one is created around the new game instead.
    if (!target.runtime_in_process && !target.runtime_host) {
        return swap_runtime(target, /*game_changed=*/true);
    }
    return reload_game(target, paths.hot_reloaded_game_library_path);
}

// Polls the build or cook under way; once it succeeded, goes on with what
// follows it.
Status continue_pending_step(HotReloadTarget& target, const EnvLookup& env,
                             std::chrono::steady_clock::time_point now) {
    FileWatchers& watchers = target.watchers;
    PendingStep& step = *watchers.pending;
    const bool build = step.kind == PendingStep::Kind::Build;
    std::optional<std::expected<ChildExit, std::error_code>> ended = step.child.poll();
    if (!ended && now < step.deadline) {
        return {};
    }
    PendingStep done = std::move(*std::exchange(watchers.pending, std::nullopt));
    if (build) {
        touch_saves_made_during_build(watchers);
    }
    const char* context = build ? kBuildFailedContext : kCookContext;
    const auto failed = [&](std::string why) -> Status {
        forget_edits(watchers, done.edits);
        return std::unexpected(chain_error(context, make_text_error(std::move(why))));
    };
    if (!ended) {
        // (`done` ended the child's process group when it went.)
        return failed(fmt::format(
            "{} timed out after {} s and was ended (ZUNT_HOT_RELOAD_TIMEOUT sets the limit in "
            "seconds)",
            build ? "the build" : "zunt_cook", done.time_limit.count()));
    }
    if (!*ended) {
        return failed("waiting for the child failed: " + ended->error().message());
    }
    if (!(*ended)->success()) {
        return failed(build ? "the build failed (" + (*ended)->describe() + "); its output is above"
                            : "zunt_cook " + (*ended)->describe());
    }
    if (!build) {
        FileSnapshot after;
        FileWatcher::scan_directory(watchers[kWatchResources].root, true, after);
        watchers.resources_after_cook = std::move(after);
    } else if (done.cook_after_build) {
        return start_step(target, env, now, PendingStep::Kind::Cook, false,
                          done.restart_for_resources, std::move(done.edits));
    }
    return swap_in_new_libraries(target, done.restart_for_resources);
}

}  // namespace

// --- The check ----------------------------------------------------------------------

Status check_and_reload(HotReloadTarget& target, const EnvLookup& env,
                        std::chrono::steady_clock::time_point now) {
    FileWatchers& watchers = target.watchers;
    if (watchers.pending) {
        return continue_pending_step(target, env, now);
    }
    if (now - target.last_check_time < kHotReloadInterval) {
        return {};
    }
    target.last_check_time = now;

    EditsByWatcher edits;
    const auto poll = [&](size_t index) {
        std::optional<std::vector<fs::path>> changes = watchers[index].get_changes();
        if (changes && index == kWatchResources) {
            changes = edits_since_cook(*changes, watchers[index].files,
                                       watchers.resources_after_cook);
        }
        if (!changes || changes->empty()) {
            return false;
        }
        edits.emplace_back(index, std::move(*changes));
        return true;
    };
    bool engine_changed = false;
    for (size_t index :
         {kWatchCoreSources, kWatchEngineSources, kWatchRendererSources, kWatchEngineShaders}) {
        engine_changed = poll(index) || engine_changed;
    }
    const bool resources_changed = poll(kWatchResources);
    const std::vector<fs::path> resource_edits =
        resources_changed ? edits.back().second : std::vector<fs::path>{};
    const bool game_sources_changed = poll(kWatchGameSources);
    if (!engine_changed && !resources_changed && !game_sources_changed) {
        return {};
    }

    apply_resource_changes(target.project_paths, resource_edits);
    if (names_file(resource_edits, "config.ini")) {
        warn_of_host_only_config_changes(target.project_paths, watchers);
    }
    const bool restart_for_resources =
        resources_added_or_changed(resource_edits, watchers[kWatchResources].files);
    if (engine_changed || game_sources_changed) {
        return start_step(target, env, now, PendingStep::Kind::Build, resources_changed,
                          restart_for_resources, std::move(edits));
    }
    return start_step(target, env, now, PendingStep::Kind::Cook, false, restart_for_resources,
                      std::move(edits));
}

// --- The application record's check ------------------------------------------------

Status check_and_reload_app(App& app) {
    if (!app.file_watchers() || !app.runtime_create_context()) {
        return {};
    }
    HotReloadTarget target{
        .runtime_host = app.runtime_host(),
        .creation_context = *app.runtime_create_context(),
        .project_paths = app.project_paths(),
        .last_check_time = app.last_hot_reload_check_time(),
        .width = app.width(),
        .height = app.height(),
        .watchers = *app.file_watchers(),
        .runtime_in_process = app.runtime_in_process(),
    };
    static const EnvLookup env = process_env_lookup();
    // Said to the game's developer at warning level, without the engine's
    // source locations, and each fallback after the failure it answers.
    if (Status checked = check_and_reload(target, env, std::chrono::steady_clock::now());
        !checked) {
        ZUNT_LOG_WARN("hot_reload", "Hot reload failed: {}", format_error_chain(*checked.error()));
    }
    if (target.fallback_note && target.fallback_failed) {
        ZUNT_LOG_WARN("hot_reload", "{}", *target.fallback_note);
    } else if (target.fallback_note) {
        ZUNT_LOG_INFO("hot_reload", "{}", *target.fallback_note);
    }
    if (target.game_stopped && app.window()) {
        // No renderer draws into the window any more: clear it rather than
        // leave the last frame of the old game standing.
        clear_window(*app.window());
        ZUNT_LOG_WARN("hot_reload", "No game is running; the next successful build starts one");
    }
    return {};
}

}  // namespace zunt::native
