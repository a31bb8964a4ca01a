/*
 * Turns the executable's location and the environment into a start-up record and hands it to the
 * event loop. `resolve_startup` finds the project layout, reads config.ini and derives the log
 * levels and window settings, collecting warnings instead of logging them, because the logger is
 * installed only afterwards in `run_app`. When the config cannot be read, the project directory
 * decides which of three errors is returned. `run_app` then installs the logger, logs the
 * warnings, clears stale hot-reload library copies and calls the loop runner with a new record.
 */
#include "startup.hpp"

#include "config_check.hpp"
#include "debug_text.hpp"
#include "host_error.hpp"
#include "hot_reload_cleanup.hpp"
#include "log.hpp"
#include "window_settings.hpp"

#include <fmt/format.h>

namespace zunt::native {

namespace {

// Each warning keeps its own log target. The text is passed through "{}" so that braces inside it
// are not read as format fields.
void log_warnings(const StartupWarnings& warnings) {
    for (const StartupWarning& warning : warnings) {
        ZUNT_LOG_WARN(warning.target, "{}", warning.text);
    }
}

// What the host is about to run, at level info.
void log_startup(const ProjectLayout& layout, const WindowStartSettings& window) {
    const ProjectPaths& paths = layout.paths;
    ZUNT_LOG_INFO("engine", "Game project: {} ({} layout)",
                  paths.game_project_directory_path.string(),
                  layout.layout == Layout::Development ? "development" : "packaged");
    ZUNT_LOG_INFO("engine", "Resources: {}", paths.resources_directory_path.string());
    if (layout.runtime_in_process) {
        ZUNT_LOG_INFO("engine", "Runtime mode: in-process");
    } else {
        ZUNT_LOG_INFO("engine", "Runtime mode: shared library {}",
                      paths.runtime_library_path.string());
    }
    ZUNT_LOG_INFO("engine", "Window: {}x{}{}, hot reload {}", window.attributes.inner_width,
                  window.attributes.inner_height, window.fullscreen ? " fullscreen" : "",
                  layout.hot_reload_active ? "on" : "off");
}

// Run where no game project is found (the executable's grandparent is none
// and nothing was packaged beside it), the missing config.ini is only the
// symptom: the hint says where the host looked and what to run instead.
BoxedError with_no_project_hint(BoxedError error, const ProjectPaths& paths) {
    // The cause chain is flattened into one string and the hint is appended to it. The result
    // becomes the new cause under the original top-level message.
    const Error* cause = error->source();
    // With no cause, the text starts with the hint's own ". No game project..." sentence.
    std::string text = cause != nullptr ? format_error_chain(*cause) : std::string();
    text += fmt::format(
        ". No game project was found: zunt_native looked for one in {} (two folders above "
        "itself; a game project holds Cargo.toml, src and res/config.ini) and for packaged "
        "resources in {}. Run the zunt_native that a game's build made "
        "(build/<game>/target/debug/zunt_native), or set ZUNT_GAME_PROJECT_DIR to the game's "
        "folder",
        paths.game_project_directory_path.string(),
        (paths.build_data_directory_path / "res").string());
    return chain_error(error->display(), make_text_error(std::move(text)));
}

}  // namespace

Result<IniFile> load_host_config(const std::filesystem::path& config_file_path) {
    // The runtime receives this path as UTF-8 text: bytes that are not would
    // reach it replaced, naming another file, and the game would run on an
    // empty configuration without a word.
    if (!is_valid_utf8(config_file_path.native())) {
        fatal_stop("Config path is not valid UTF-8: " + zunt::quoted(config_file_path.native()));
    }
    return with_cause(load_ini_file(config_file_path),
                      "Failed to load config from " + config_file_path.string());
}

Result<ResolvedStartup> resolve_startup(const std::filesystem::path& executable_path,
                                        const EnvLookup& env, StartupWarnings& warnings) {
    Result<ProjectLayout> layout = resolve_project_layout(executable_path, env, warnings);
    if (!layout) {
        return std::unexpected(std::move(layout.error()));
    }
    ResolvedStartup result;
    result.layout = std::move(*layout);

    Result<IniFile> config = load_host_config(result.layout.paths.config_file_path);
    if (!config) {
        const ProjectPaths& paths = result.layout.paths;
        // The existence checks take an error_code, so a path that cannot be examined counts as
        // absent instead of throwing.
        std::error_code ignored;
        const std::filesystem::path& project = paths.game_project_directory_path;
        // Case one: Cargo.toml and src are present but res/config.ini is not. The project was
        // found, and only its config is missing.
        if (std::filesystem::exists(project / "Cargo.toml", ignored) &&
            std::filesystem::exists(project / "src", ignored) &&
            !std::filesystem::exists(project / "res" / "config.ini", ignored)) {
            return fail(fmt::format(
                "The config file {} is missing: the game project {} has Cargo.toml and src but "
                "no res/config.ini, which sets its window and log levels. Create it (the "
                "engine's examples/minimal/res/config.ini is one to copy)",
                (project / "res" / "config.ini").string(), project.string()));
        }
        // Case two: there is neither a project nor a config file, so the read error is only a
        // symptom, and the hint says where the host looked. Any other failure, such as a config
        // file that exists but does not load, is returned unchanged.
        if (!game_project_exists(paths.game_project_directory_path) &&
            !std::filesystem::exists(paths.config_file_path, ignored)) {
            return fail(with_no_project_hint(std::move(config.error()), paths));
        }
        return std::unexpected(std::move(config.error()));
    }
    // Config-check warnings are added after those from layout discovery, so they are logged in
    // that order.
    for (StartupWarning& warning : check_config(*config)) {
        warnings.push_back(std::move(warning));
    }
    result.log_levels = log_levels_from_config(*config);
    result.window_start_settings = window_start_settings_from_config(
        *config, result.layout.paths.resources_directory_path, warnings);
    return result;
}

Status run_app(const EnvLookup& env, const EventLoopRunner& run_loop) {
    Result<std::filesystem::path> executable_path = current_executable_path();
    if (!executable_path) {
        return std::unexpected(std::move(executable_path.error()));
    }
    StartupWarnings warnings;
    Result<ResolvedStartup> startup = resolve_startup(*executable_path, env, warnings);
    if (!startup) {
        // No log levels have been read yet, so the defaults are installed just to show the
        // warnings that may explain the failure.
        if (!warnings.empty()) {
            logging::set_log_levels(logging::get_default_log_levels(), /*full_timestamp=*/false);
            log_warnings(warnings);
        }
        return std::unexpected(std::move(startup.error()));
    }

    if (startup->log_levels) {
        logging::set_log_levels(*startup->log_levels, /*full_timestamp=*/false);
    } else {
        // Without a LOG_LEVELS text, the defaults are used and named in a warning so that the user
        // can see which levels apply.
        const std::string defaults = logging::get_default_log_levels();
        logging::set_log_levels(defaults, /*full_timestamp=*/false);
        ZUNT_LOG_WARN("default", "Using default log levels: {}", defaults);
    }
    log_warnings(warnings);

    ProjectLayout& layout = startup->layout;
    // Done once the logger exists, so that clean-up failures are seen.
    if (layout.hot_reload_active) {
        // This runs before the leftover copies (files starting with "lib" and each loaded-library
        // base name) are removed and the new copies are prepared.
        limit_malloc_arenas_for_hot_reload();
        const std::filesystem::path& data = layout.paths.build_data_directory_path;
        try_remove_files_starting_with(data, "lib" + std::string(kLoadedRuntimeLibraryBase));
        try_remove_files_starting_with(data, "lib" + std::string(kLoadedGameLibraryBase));
        prepare_hot_reload_libraries(layout.paths, layout.runtime_in_process);
    }

    log_startup(layout, startup->window_start_settings);

    StartupRecord record;
    record.project_paths = std::move(layout.paths);
    record.hot_reload_active = layout.hot_reload_active;
    record.runtime_in_process = layout.runtime_in_process;
    record.window_start_settings = std::move(startup->window_start_settings);
    // A single clock reading is used for both, so the first frame's delta and the first hot-reload
    // check are measured from the same moment.
    const auto now = std::chrono::steady_clock::now();
    record.previous_frame_time = now;
    record.last_hot_reload_check_time = now;
    return run_loop(std::move(record));
}

}  // namespace zunt::native
