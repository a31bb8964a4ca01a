// zunt_cook <resources dir>: cooks a resources directory and prints what the
// pipeline did. Exit status 1 with the error on standard error when the cook
// fails.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "ahead_builds.hpp"
#include "cook_cache.hpp"
#include "cook_process.hpp"
#include "log.hpp"
#include "path_text.hpp"
#include "pipeline.hpp"
#include "transient_files.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: zunt_cook <resources dir>\n"
    "\n"
    "Cooks a game's resources directory in place: PNG images become .cooked_tex\n"
    "files, sky markers, meshes, shaders and point-set graphs their cooked forms.\n"
    "Only what is out of date is rebuilt; the record of what was cooked is kept in\n"
    "<resources dir>/.zunt_assets_cache. Exit status 0 on success, 1 when a file\n"
    "fails to cook (the error names it), 2 on a wrong command line.\n";

// A game's build cooks a copy of its res/ that sits beside a link to the
// project's Cargo.toml: the error then names the files where the developer
// keeps them, under the project's own res/.
std::string in_game_res(std::string text, const std::filesystem::path& root) {
    std::error_code error;
    const std::filesystem::path manifest = root.parent_path() / "Cargo.toml";
    if (!std::filesystem::is_symlink(manifest, error)) {
        return text;
    }
    const std::filesystem::path source = std::filesystem::read_symlink(manifest, error);
    if (error || !source.is_absolute()) {
        return text;
    }
    const std::string copy = root.lexically_normal().string();
    const std::string own = (source.parent_path() / "res").string();
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(copy); at != std::string::npos; at = text.find(copy, from)) {
        out.append(text, from, at - from).append(own);
        from = at + copy.size();
    }
    return out.append(text, from, std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zunt::assets;
    keep_freed_memory_for_cooking();
    // A cook ended by the host (a closed window, a time limit) or by Ctrl-C
    // leaves no stage folder and no half-written file behind.
    remove_transient_files_on_signals();
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        fmt::print("{}", kUsage);
        return 0;
    }
    if (argc != 2) {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    // Warnings of the cook (entries left out of the cache) on standard error.
    zunt::logging::set_log_levels(zunt::logging::get_default_log_levels(), false);
    const std::filesystem::path root = argv[1];
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        fmt::print(stderr, "zunt_cook: {} is not a directory\n", quote_path(root));
        return 1;
    }
    remove_abandoned_stage_roots();
    const Pipeline pipeline(root);
    auto stats = pipeline.run();
    if (!stats) {
        fmt::print(stderr, "zunt_cook: {}\n", in_game_res(stats.error()->display(), root));
        return 1;
    }
    for (const BuildTiming& timing : stats->timings) {
        fmt::print("cooked {} ({} ms)\n", display_path(timing.output),
                   whole_milliseconds(timing.elapsed));
    }
    fmt::print("zunt_cook: {} inputs, {} cooked, {} up to date\n", stats->inputs.size(),
               stats->cooked.size(), stats->skipped.size());
    return 0;
}
