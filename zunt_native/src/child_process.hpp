// Starting outside programs (the build launcher, the cook) with the host's
// standard streams and waiting for them. Argument vectors only, never a
// shell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zunt::native {

// How a child ended: an exit code, or the signal that killed it.
struct ChildExit {
    std::optional<int> exit_code;
    int signal = 0;

    bool success() const { return exit_code == 0; }
    // "exit status 2", "killed by signal 11 (Segmentation fault)".
    std::string describe() const;
};

// Runs `program` (a path, or a name looked up on PATH) with `args` (the
// program name not included). The child inherits the host's standard streams
// and environment, with `extra_env` set over it. Fails with the start error
// (ENOENT when the program is not found) or the error of waiting.
std::expected<ChildExit, std::error_code> run_inheriting_streams(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env = {});

}  // namespace zunt::native
