// Host start-up: everything from the environment to the start-up record, and
// `run_app`, the program's whole run.
#pragma once

#include "env_lookup.hpp"
#include "error.hpp"
#include "ini_file.hpp"
#include "project_paths.hpp"
#include "startup_record.hpp"
#include "startup_warning.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zunt::native {

// Start-up decided, before anything process-wide (the logger, file removal)
// happens.
struct ResolvedStartup {
    ProjectLayout layout;
    // The log-level text from config.ini, or nothing for the default text.
    std::optional<std::string> log_levels;
    WindowStartSettings window_start_settings;
};

// Reads the configuration file; failure is "Failed to load config from
// <path>" over the reader's error. A path that is not valid UTF-8 stops the
// program with "Config path is not valid UTF-8: " and the quoted path.
Result<IniFile> load_host_config(const std::filesystem::path& config_file_path);

// Layout discovery, configuration, window settings and icon for an executable
// at `executable_path`. Reads files only. Warnings are added to `warnings`,
// on failure too: they often explain it (a skipped workspace, say).
Result<ResolvedStartup> resolve_startup(const std::filesystem::path& executable_path,
                                        const EnvLookup& env, StartupWarnings& warnings);

using EventLoopRunner = std::function<Status(StartupRecord)>;

// The whole run: resolve start-up, install the logger, log the warnings,
// remove stale library copies when hot reload is active, then hand the
// start-up record to `run_loop`, whose error is returned as it is. When
// start-up fails before the configuration is read, warnings found so far are
// logged with the default levels before the error is returned.
Status run_app(const EnvLookup& env, const EventLoopRunner& run_loop);

}  // namespace zunt::native
