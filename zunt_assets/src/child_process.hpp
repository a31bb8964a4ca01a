// Runs an outside program and captures what it prints.
//
// The program is found through PATH and started directly with an argument
// array (never through a shell). Its standard input is empty; standard output
// and standard error are read at the same time, so a child that fills one
// pipe while the parent waits on the other cannot hang the cook.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zunt::assets {

struct ProcessOutput {
    std::optional<int> exit_code;  // nullopt when a signal ended the process
    int signal = 0;                // the signal that ended it, or 0
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs `program` with `args` (not including the program name) and waits for
// it. Fails with the start error (ENOENT when the program is not found, EACCES
// when it is not executable) or with the error of a pipe or wait call.
std::expected<ProcessOutput, std::error_code> run_captured(const std::string& program,
                                                           const std::vector<std::string>& args);

}  // namespace zunt::assets
