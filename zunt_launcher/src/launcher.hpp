// The build launcher that hot reload runs: rebuilds a game project's library
// (and the runtime library) with the project's own CMake build and publishes
// the fresh libraries under their hot-reloaded names, only when their bytes
// changed.
//
// What to build comes from <output>/zunt_game_build.txt, which the build
// writes beside every game's host (cmake/ZuntGame.cmake):
//   build_directory=<the CMake build folder>
//   game_target=<the game library's target>
//   game_library=<output>/data/libzunt_game.so
//   runtime_target=zunt_runtime
//   runtime_library=<where the runtime library is built>
#pragma once

#include <filesystem>
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::launcher {

// The command line: -a <action> -p <game project> -c <profile> -o <output>.
struct LauncherOptions {
    std::string action;  // only "build"
    std::filesystem::path game_project_directory;
    std::string profile;  // "hot-reload", or anything: it does not change the build
    std::filesystem::path output_directory;
};

// Fails with a usage text naming the argument at fault.
Result<LauncherOptions> parse_launcher_args(const std::vector<std::string>& args);

struct GameBuildInfo {
    std::filesystem::path build_directory;
    std::string game_target;
    std::filesystem::path game_library;
    std::string runtime_target;
    std::filesystem::path runtime_library;
};

// The most bytes a build description may hold: a few lines of paths.
inline constexpr size_t kMaxGameBuildInfoBytes = 64 * 1024;

// Reads <output>/zunt_game_build.txt; fails naming the file and the missing
// or unknown key, or when the file cannot be read or holds more than
// kMaxGameBuildInfoBytes bytes.
Result<GameBuildInfo> read_game_build_info(const std::filesystem::path& output_directory);

// The build description in `text`, read from `path` (named in the errors).
Result<GameBuildInfo> parse_game_build_info(std::string_view text,
                                            const std::filesystem::path& path);

// Runs the build of the targets; fails when the build fails.
using BuildStep = std::function<Status(const GameBuildInfo& info)>;

// The real build, its output on this program's standard output: `cmake
// --build <build_directory> --target <runtime> <game>` when the runtime
// library is made in that folder; else the runtime's target first, without
// progress lines, then the game's.
Status cmake_build(const GameBuildInfo& info);

// What a run published.
struct LauncherReport {
    bool game_published = false;
    bool runtime_published = false;
};

// Builds, then for the game and the runtime library: when its
// hot-reloaded file in <output>/data exists and holds other bytes than the
// built library, or does not exist and the build changed the library, the
// built library is copied there (temporary file, then rename); so is it to
// its start-up name in <output>/data (libzunt_runtime.so), so that the next
// start of the host runs the newest build. Progress goes to `say`.
Result<LauncherReport> run_launcher(const LauncherOptions& options, const BuildStep& build,
                                    const std::function<void(const std::string&)>& say);

}  // namespace zunt::launcher
