/*
 * Rebuilds a game's libraries through a build step passed in by the caller, then publishes each
 * library under its hot-reloaded name in <output>/data, but only when its bytes changed.
 * run_launcher reads the build description into GameBuildInfo and snapshots each built library
 * when nothing is published yet. It then runs the build, publishes each changed library and
 * refreshes that library's start-up copy. When a published file exists, the new build is compared
 * with it in 1 MiB pieces; otherwise it is compared with the snapshot. cmake_build is the real
 * build step and runs cmake once or twice, depending on where the runtime library is built.
 */
#include "launcher.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "child_process.hpp"
#include "file_read.hpp"
#include "library_copy.hpp"

#ifndef ZUNT_CMAKE_COMMAND
#error "ZUNT_CMAKE_COMMAND must name the cmake program of the build"
#endif

namespace zunt::launcher {
namespace {

namespace fs = std::filesystem;

// Far above any game or runtime library, sanitizer builds' (some 70 MB)
// included.
constexpr size_t kMaxLibraryBytes = size_t{1} << 32;

constexpr const char* kUsage =
    "usage: ZuntLauncher -a build -p <game project dir> -c <profile> -o <output dir>";

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> file_bytes(const fs::path& path) {
    // The bound stops a link to an endless or huge file from being read whole. Any read failure,
    // the bound included, becomes nullopt.
    Result<std::string> bytes = native::read_whole_file(path, kMaxLibraryBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

// Whether both files can be read and hold the same bytes. Files of other
// sizes are not read; others are read a piece at a time, up to the first
// difference.
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code error_a;
    std::error_code error_b;
    const uintmax_t size_a = fs::file_size(a, error_a);
    const uintmax_t size_b = fs::file_size(b, error_b);
    if (error_a || error_b || size_a != size_b) {
        return false;
    }
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    std::vector<char> piece_a(size_t{1} << 20);
    std::vector<char> piece_b(piece_a.size());
    // Each pass reads up to 1 MiB from both files. A pair of 2.5 MiB files takes three passes of
    // 1, 1 and 0.5 MiB. The last, short read sets eof and failbit on both streams, which ends the
    // loop.
    while (in_a && in_b) {
        in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
        in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
        // Only the gcount bytes just read are compared, so bytes left in the buffers from an
        // earlier piece never count.
        if (in_a.gcount() != in_b.gcount() ||
            !std::equal(piece_a.begin(), piece_a.begin() + in_a.gcount(), piece_b.begin())) {
            return false;
        }
    }
    // True only when both streams reached their ends. Two empty files pass: the first read gets 0
    // bytes from each.
    return in_a.eof() && in_b.eof();
}

// The built library's bytes before the build, kept only when nothing is
// published to compare the new build with.
std::optional<std::string> bytes_before_build(const fs::path& built, const fs::path& published) {
    std::error_code error;
    // When a published file exists, publish_if_changed compares against it instead, so no snapshot
    // is held. An error from exists counts as absent.
    if (fs::exists(published, error)) {
        return std::nullopt;
    }
    return file_bytes(built);
}

// Publishes `built` as `published` when it is new; true when it did.
Result<bool> publish_if_changed(const fs::path& built, const std::optional<std::string>& before,
                                const fs::path& published) {
    std::error_code error;
    if (!fs::is_regular_file(built, error)) {
        return fail("The build left no library at " + built.string());
    }
    // A published file alone decides. Without one, the library counts as changed when there is no
    // snapshot or when it reads differently now. For example, a game whose built bytes are "game
    // 1" both before and after the build publishes nothing.
    const bool changed = fs::exists(published, error) ? !same_bytes(built, published)
                                                      : !before || file_bytes(built) != before;
    if (!changed) {
        return false;
    }
    if (Status copied = native::copy_library_file(built, published); !copied) {
        return std::unexpected(std::move(copied.error()));
    }
    return true;
}

// The library the next start of the host loads, when it is not the one the
// build writes: the newest build.
Status update_start_library(const fs::path& built, const fs::path& start) {
    std::error_code error;
    // When the build writes straight to the start-up path, as it does for the game library,
    // equivalent holds and nothing is copied. If start is missing, equivalent returns false and
    // same_bytes fails on its size, so the copy creates it.
    if (fs::equivalent(built, start, error) || same_bytes(built, start)) {
        return {};
    }
    return native::copy_library_file(built, start);
}

}  // namespace

Result<LauncherOptions> parse_launcher_args(const std::vector<std::string>& args) {
    LauncherOptions options;
    bool seen[4] = {};
    // Arguments come as flag-value pairs, and a repeated flag keeps its last value. An odd count
    // leaves the last flag without a value.
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& flag = args[i];
        if (i + 1 >= args.size()) {
            return fail(flag + " needs a value; " + kUsage);
        }
        const std::string& value = args[i + 1];
        if (flag == "-a") {
            options.action = value;
            seen[0] = true;
        } else if (flag == "-p") {
            options.game_project_directory = value;
            seen[1] = true;
        } else if (flag == "-c") {
            options.profile = value;
            seen[2] = true;
        } else if (flag == "-o") {
            options.output_directory = value;
            seen[3] = true;
        } else {
            return fail("Unknown argument " + flag + "; " + kUsage);
        }
    }
    // Presence is checked in the order -a, -p, -c, -o, so only the first missing flag is named.
    // The action is checked only once all four are present.
    const char* flags[] = {"-a", "-p", "-c", "-o"};
    for (size_t i = 0; i < 4; ++i) {
        if (!seen[i]) {
            return fail(std::string("Missing ") + flags[i] + "; " + kUsage);
        }
    }
    if (options.action != "build") {
        return fail("Unknown action " + options.action + " (only build is known); " + kUsage);
    }
    return options;
}

Result<GameBuildInfo> read_game_build_info(const fs::path& output_directory) {
    const fs::path path = output_directory / "zunt_game_build.txt";
    std::error_code ignored;
    // Existence is checked before the read. A failed read of a file that exists and is not a
    // directory reports the reader's own error, such as the size bound. Any other failure gets the
    // hint about the output directory.
    const bool exists = fs::exists(path, ignored);
    Result<std::string> text = native::read_whole_file(path, kMaxGameBuildInfoBytes);
    if (!text && exists && !fs::is_directory(path, ignored)) {
        return fail(path.string() + ": " + text.error()->display());
    }
    if (!text) {
        return fail("Cannot read " + path.string() +
                    " (is the output directory a game's build output?)");
    }
    return parse_game_build_info(*text, path);
}

Result<GameBuildInfo> parse_game_build_info(std::string_view text, const fs::path& path) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t equals = line.find('=');
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (equals == std::string::npos) {
            return fail(path.string() + ": line without '=': " + std::string(line));
        }
        // The value is everything after the first '=', so a value may itself hold '='. A repeated
        // key keeps its last value, and keys not looked up below are ignored.
        values[std::string(line.substr(0, equals))] = line.substr(equals + 1);
    }
    GameBuildInfo info;
    const std::pair<const char*, std::string*> texts[] = {{"game_target", &info.game_target},
                                                          {"runtime_target", &info.runtime_target}};
    const std::pair<const char*, fs::path*> paths[] = {{"build_directory", &info.build_directory},
                                                       {"game_library", &info.game_library},
                                                       {"runtime_library", &info.runtime_library}};
    // operator[] inserts an empty entry for an absent key, so a missing key and an empty value
    // fail alike. The two text keys are checked before the three path keys, which decides which
    // missing key is reported first.
    for (const auto& [key, field] : texts) {
        if (values[key].empty()) {
            return fail(path.string() + ": " + key + " is missing");
        }
        *field = values[key];
    }
    for (const auto& [key, field] : paths) {
        if (values[key].empty()) {
            return fail(path.string() + ": " + key + " is missing");
        }
        *field = values[key];
    }
    return info;
}

namespace {

Status cmake_build_targets(const GameBuildInfo& info, const std::vector<std::string>& targets,
                           std::vector<std::string> tool_args) {
    // For the targets {zunt_runtime, game} with tool_args {"--quiet"}, this gives `cmake --build
    // <dir> --target zunt_runtime game -- --quiet`. Everything after "--" goes to the underlying
    // build tool.
    std::vector<std::string> args{"--build", info.build_directory.string(), "--target"};
    args.insert(args.end(), targets.begin(), targets.end());
    if (!tool_args.empty()) {
        args.push_back("--");
        args.insert(args.end(), tool_args.begin(), tool_args.end());
    }
    auto exit = native::run_inheriting_streams(ZUNT_CMAKE_COMMAND, args);
    if (!exit) {
        return fail(std::string("Cannot start ") + ZUNT_CMAKE_COMMAND + ": " +
                    exit.error().message());
    }
    if (!exit->success()) {
        return fail("The build failed: cmake " + exit->describe());
    }
    return {};
}

bool is_under(const fs::path& path, const fs::path& folder) {
    // Purely lexical: links are not resolved. /b/lib/x.so against /b gives lib/x.so, which is
    // inside; /e/x.so gives ../e/x.so, which is outside. An empty result is outside. The folder
    // itself gives "." and counts as inside.
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Status cmake_build(const GameBuildInfo& info) {
    // A runtime that this build folder makes is in the game's build graph:
    // one run of the build tool builds both.
    if (is_under(info.runtime_library, info.build_directory)) {
        return cmake_build_targets(info, {info.runtime_target, info.game_target}, {});
    }
    // Else the runtime first, on its own: a game built against an engine
    // built elsewhere links the engine's libraries, which that step may
    // rebuild, and a build tool judges a file it does not make once, when it
    // starts. Without its progress lines (its errors still show): mostly it
    // has nothing to do.
    if (Status runtime = cmake_build_targets(info, {info.runtime_target}, {"--quiet"}); !runtime) {
        return runtime;
    }
    return cmake_build_targets(info, {info.game_target}, {});
}

Result<LauncherReport> run_launcher(const LauncherOptions& options, const BuildStep& build,
                                    const std::function<void(const std::string&)>& say) {
    Result<GameBuildInfo> info = read_game_build_info(options.output_directory);
    if (!info) {
        return std::unexpected(std::move(info.error()));
    }
    const fs::path data = options.output_directory / "data";
    // The snapshots must be taken before the build runs. They are the only record of what the
    // build replaced when nothing is published yet.
    const std::optional<std::string> game_before =
        bytes_before_build(info->game_library, data / "libzunt_game_hot_reloaded.so");
    const std::optional<std::string> runtime_before =
        bytes_before_build(info->runtime_library, data / "libzunt_runtime_hot_reloaded.so");

    say("ZuntLauncher: building " + info->game_target + " and " + info->runtime_target + " in " +
        info->build_directory.string());
    if (Status built = build(*info); !built) {
        return std::unexpected(std::move(built.error()));
    }

    LauncherReport report;
    // The references tie each row to info's paths, the snapshots and the report's flags, so
    // assigning library.published through a const row sets the report field. The game comes first,
    // and a failure on it returns before the runtime is handled.
    const struct {
        const char* what;
        const fs::path& built;
        const std::optional<std::string>& before;
        const char* name;
        const char* start_name;
        bool& published;
    } libraries[] = {
        {"game", info->game_library, game_before, "libzunt_game_hot_reloaded.so",
         "libzunt_game.so", report.game_published},
        {"runtime", info->runtime_library, runtime_before, "libzunt_runtime_hot_reloaded.so",
         "libzunt_runtime.so", report.runtime_published},
    };
    for (const auto& library : libraries) {
        Result<bool> published =
            publish_if_changed(library.built, library.before, data / library.name);
        if (!published) {
            return std::unexpected(std::move(published.error()));
        }
        library.published = *published;
        // The start-up copy is refreshed only after a publish, so an unchanged library never
        // touches it.
        if (*published) {
            if (Status updated = update_start_library(library.built, data / library.start_name);
                !updated) {
                return std::unexpected(std::move(updated.error()));
            }
        }
        say(std::string("ZuntLauncher: ") + library.what + " library " +
            (*published ? "changed, published as " + (data / library.name).string()
                        : std::string("unchanged")));
    }
    return report;
}

}  // namespace zunt::launcher
