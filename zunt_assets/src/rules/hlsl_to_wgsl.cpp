/*
 * Compiles one HLSL shader to WGSL by running `slangc` as a child process with its output
 * captured. `build` takes the entry point and stage from the stem's suffix and checks that both
 * paths are UTF-8, since they are passed as text arguments. It then reports a missing compiler, a
 * failure to spawn, or a non-zero exit together with the captured output.
 */
#include "rules/hlsl_to_wgsl.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "path_text.hpp"

namespace zunt::assets {

std::filesystem::path HlslToWgsl::output_for(const std::filesystem::path& input) const {
    return with_extension(input, "wgsl");
}

Status HlslToWgsl::build(const std::filesystem::path& input,
                         const std::filesystem::path& output) const {
    const std::string stem = file_stem(input);
    if (stem.empty() || !is_utf8(stem)) {
        return fail(fmt::format("can't read filename stem of {}", quote_path(input)));
    }
    std::string entry;
    std::string stage;
    // For example, "sky_vertex.hlsl" gives `vs_main` in the vertex stage. A stem with neither
    // suffix fails.
    if (stem.ends_with("_vertex")) {
        entry = "vs_main";
        stage = "vertex";
    } else if (stem.ends_with("_fragment")) {
        entry = "fs_main";
        stage = "fragment";
    } else {
        return fail(
            fmt::format("{}: can't infer shader stage from filename. Expected suffix `_vertex` or "
                        "`_fragment`.",
                        quote_path(input)));
    }
    if (!is_utf8(input.native()))
        return fail("input path is not UTF-8");
    if (!is_utf8(output.native()))
        return fail("output path is not UTF-8");

    // `-O0` and `-g` ask for unoptimised output with debug information. `slangc` writes the output
    // file itself.
    const std::vector<std::string> args = {
        input.native(), "-target", "wgsl", "-entry", entry,           "-stage",
        stage,          "-O0",     "-g",   "-o",     output.native(),
    };
    auto ran = run_captured("slangc", args);
    if (!ran) {
        // A missing executable shows up as no_such_file_or_directory and gets its own message
        // pointing to the Slang releases.
        if (ran.error() == std::errc::no_such_file_or_directory) {
            return fail(
                fmt::format("slangc not found on PATH. Install Slang from {} and add "
                            "slangc to PATH.",
                            kSlangReleasePage));
        }
        return fail(fmt::format("failed to spawn slangc: {}", io_error_text(ran.error().value())));
    }
    if (ran->exit_code != 0) {
        // `exit_code` is optional and empty when the process gave no exit code. Such an exit also
        // reaches this branch and prints as "None"; a code prints as "Some(n)".
        const std::string code =
            ran->exit_code ? fmt::format("Some({})", *ran->exit_code) : std::string("None");
        return fail(fmt::format("slangc exited {} for {}\n--- stdout ---\n{}\n--- stderr ---\n{}",
                                code, quote_path(input), lossy_utf8(ran->stdout_bytes),
                                lossy_utf8(ran->stderr_bytes)));
    }
    return {};
}

}  // namespace zunt::assets
