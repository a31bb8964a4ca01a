/*
 * Works out where the game project, resources, engine workspace and libraries are from the
 * executable's path and the environment. resolve_project_layout drives it. It finds the game
 * project, from ZUNT_GAME_PROJECT_DIR or two levels above the executable's directory, then chooses
 * the layout and derives the resource and config paths. Next it picks the runtime mode, then
 * locates the workspace and runtime libraries through resolve_engine_workspace_dir and
 * first_loadable_library, which may add warnings. The file system is only read.
 */
#include "project_paths.hpp"

#include "engine_workspace.hpp"
#include "host_error.hpp"

#include <fmt/format.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zunt::native {

namespace fs = std::filesystem;

namespace {

// Uses the error_code overload, so a path that cannot be checked counts as absent rather than
// throwing.
bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string join_paths(const std::vector<fs::path>& paths) {
    std::string text;
    for (const fs::path& path : paths) {
        if (!text.empty()) {
            text += ", ";
        }
        text += path.string();
    }
    return text;
}

// What a folder lacks to be a game project, for the error that names it:
// "the folder does not exist" or "it has no Cargo.toml, no src".
std::string missing_project_parts(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return "the folder does not exist";
    }
    std::string missing;
    // For a folder holding only src, this yields "it has no Cargo.toml, no res/config.ini".
    for (const char* part : {"Cargo.toml", "src", "res/config.ini"}) {
        if (!path_exists(directory / part)) {
            missing += missing.empty() ? "it has no " : ", no ";
            missing += part;
        }
    }
    return missing;
}

// A set variable wins and must name a valid project. Otherwise the project is the grandparent of
// the executable's directory, so /g/build/bin gives /g. That fallback is not validated here;
// choose_layout reads it.
Result<fs::path> resolve_game_project_directory(const fs::path& executable_directory,
                                                const EnvLookup& env) {
    if (std::optional<std::string> variable = env_var_utf8(env, "ZUNT_GAME_PROJECT_DIR")) {
        fs::path directory(*variable);
        if (!game_project_exists(directory)) {
            return fail(fmt::format(
                "ZUNT_GAME_PROJECT_DIR was set but {} is not a valid game project: {} (a game "
                "project holds Cargo.toml, src and res/config.ini)",
                directory.string(), missing_project_parts(directory)));
        }
        return directory;
    }
    std::optional<fs::path> build_directory = parent_directory(executable_directory);
    if (!build_directory) {
        return fail("Build directory has no parent");
    }
    std::optional<fs::path> game_directory = parent_directory(*build_directory);
    if (!game_directory) {
        return fail("Game project directory resolution failed");
    }
    return *game_directory;
}

// Only the exact values "packaged" and "development" force a layout. An unset or any other value
// falls back to checking for a project.
Layout choose_layout(const fs::path& game_project_directory, const EnvLookup& env) {
    const std::optional<std::string> choice = env_var_utf8(env, "ZUNT_STANDALONE_LAYOUT");
    if (choice == "packaged") {
        return Layout::Packaged;
    }
    if (choice == "development") {
        return Layout::Development;
    }
    return game_project_exists(game_project_directory) ? Layout::Development : Layout::Packaged;
}

// In-process unless ZUNT_RUNTIME_MODE is "dylib". ZUNT_RUNTIME_IN_PROCESS=1
// asks for the default and so changes nothing; ZUNT_RUNTIME_MODE wins over it.
// The game's own res/ for a project whose src links to the game's folder,
// when it is another folder than `resources`.
std::optional<fs::path> resources_source_directory(const fs::path& source,
                                                   const fs::path& resources) {
    // Gives a result only when src is a link whose canonical target has a sibling res directory
    // that is not the same directory as `resources`. For example, src linking to /games/foo/src
    // gives /games/foo/res.
    std::error_code error;
    if (!fs::is_symlink(source, error)) {
        return std::nullopt;
    }
    const fs::path linked = fs::canonical(source, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path own = linked.parent_path() / "res";
    if (!fs::is_directory(own, error) || fs::equivalent(own, resources, error)) {
        return std::nullopt;
    }
    return own;
}

bool choose_in_process(const EnvLookup& env) {
    bool in_process = true;
    const std::optional<std::string> mode = env_var_utf8(env, "ZUNT_RUNTIME_MODE");
    if (mode == "in_process") {
        in_process = true;
    } else if (mode == "dylib") {
        in_process = false;
    }
    return in_process;
}

}  // namespace

std::string library_file_name(std::string_view base) {
    return "lib" + std::string(base) + ".so";
}

// Traces: "/a/b/" is trimmed to "/a/b" and gives "/a"; "/" stays "/", equals its root and gives
// nothing; "a" has an empty parent and gives nothing.
std::optional<fs::path> parent_directory(const fs::path& path) {
    std::string text = path.string();
    // Stops at one character so that "/" survives and is recognised as the root.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const fs::path trimmed(text);
    if (text.empty() || trimmed == trimmed.root_path()) {
        return std::nullopt;
    }
    fs::path parent = trimmed.parent_path();
    if (parent.empty()) {
        return std::nullopt;
    }
    return parent;
}

bool game_project_exists(const fs::path& directory) {
    return path_exists(directory / "Cargo.toml") && path_exists(directory / "res" / "config.ini") &&
           path_exists(directory / "src");
}

Result<fs::path> current_executable_path() {
    // readlink writes no terminator and fills at most the buffer. A length equal to the buffer
    // size may be truncated, so the buffer doubles (4096, 8192, ...) and the call repeats.
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return fail(chain_error("Failed to get current executable path",
                                    make_text_error(std::strerror(errno))));
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return fs::path(std::string(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<ProjectLayout> resolve_project_layout(const fs::path& executable_path, const EnvLookup& env,
                                             StartupWarnings& warnings) {
    ProjectLayout result;
    result.hot_reload_requested = env_var_utf8(env, "ZUNT_ENABLE_HOT_RELOAD") == "1";

    std::optional<fs::path> executable_directory = parent_directory(executable_path);
    if (!executable_directory) {
        return fail("Executable has no parent directory");
    }

    Result<fs::path> game_project_directory =
        resolve_game_project_directory(*executable_directory, env);
    if (!game_project_directory) {
        return std::unexpected(std::move(game_project_directory.error()));
    }

    result.layout = choose_layout(*game_project_directory, env);
    // Hot reload needs the project's source paths, so a packaged layout fails before any paths are
    // derived.
    if (result.hot_reload_requested && result.layout == Layout::Packaged) {
        return fail("Hot reload requires development layout paths");
    }

    ProjectPaths& paths = result.paths;
    paths.build_data_directory_path = *executable_directory / "data";
    paths.game_project_directory_path = *game_project_directory;
    // A packaged layout uses data/res beside the executable when it exists; every other case uses
    // the project's res.
    if (result.layout == Layout::Packaged && path_exists(paths.build_data_directory_path / "res")) {
        paths.resources_directory_path = paths.build_data_directory_path / "res";
    } else {
        paths.resources_directory_path = paths.game_project_directory_path / "res";
    }
    paths.source_directory_path = paths.game_project_directory_path / "src";
    paths.config_file_path = paths.resources_directory_path / "config.ini";
    if (result.hot_reload_requested) {
        paths.resources_source_directory_path =
            resources_source_directory(paths.source_directory_path, paths.resources_directory_path);
    }

    result.runtime_in_process = choose_in_process(env);

    // With hot reload, a workspace that cannot be found aborts start-up. In shared-library mode
    // without hot reload it is only searched for, and a failure leaves it unset.
    if (result.hot_reload_requested) {
        Result<fs::path> workspace =
            resolve_engine_workspace_dir(env, *executable_directory, *game_project_directory,
                                         /*member_test_required=*/true, warnings);
        if (!workspace) {
            return std::unexpected(std::move(workspace.error()));
        }
        paths.engine_source_directory_path = std::move(*workspace);
    } else if (!result.runtime_in_process) {
        Result<fs::path> workspace =
            resolve_engine_workspace_dir(env, *executable_directory, *game_project_directory,
                                         /*member_test_required=*/false, warnings);
        if (workspace) {
            paths.engine_source_directory_path = std::move(*workspace);
        }
    }

    // In-process, no library is searched for. Both runtime paths point at data/libzunt_runtime.so,
    // and hot reload is active whenever it was requested.
    if (result.runtime_in_process) {
        paths.runtime_library_path =
            paths.build_data_directory_path / library_file_name(kRuntimeLibraryBase);
        paths.hot_reloaded_runtime_library_path = paths.runtime_library_path;
        result.hot_reload_active = result.hot_reload_requested;
    } else {
        const std::vector<fs::path> candidates = resolve_runtime_dylib_candidates(
            paths.build_data_directory_path, paths.engine_source_directory_path,
            kRuntimeLibraryBase);
        std::optional<fs::path> runtime = first_loadable_library(candidates, warnings);
        if (!runtime) {
            return fail(fmt::format("Failed to find {} runtime dylib. Checked: {}",
                                    kRuntimeLibraryBase, join_paths(candidates)));
        }
        paths.runtime_library_path = std::move(*runtime);
        paths.hot_reloaded_runtime_library_path = paths.runtime_library_path;
        // Hot reload becomes active only if a rebuilt runtime is found. Otherwise
        // hot_reload_active stays false and the hot-reloaded path keeps equalling
        // runtime_library_path.
        if (result.hot_reload_requested) {
            std::optional<fs::path> hot_reloaded = first_loadable_library(
                resolve_runtime_dylib_candidates(paths.build_data_directory_path,
                                                 paths.engine_source_directory_path,
                                                 kHotReloadedRuntimeLibraryBase),
                warnings);
            if (hot_reloaded) {
                paths.hot_reloaded_runtime_library_path = std::move(*hot_reloaded);
                result.hot_reload_active = true;
            }
        }
    }

    // The game library paths are fixed under data in every mode, and their existence is not
    // checked here.
    paths.game_library_path = paths.build_data_directory_path / library_file_name(kGameLibraryBase);
    paths.hot_reloaded_game_library_path =
        paths.build_data_directory_path / library_file_name(kHotReloadedGameLibraryBase);
    return result;
}

}  // namespace zunt::native
