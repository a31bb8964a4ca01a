// Starting outside programs (the build launcher, the cook) with the host's
// standard streams. Argument vectors only, never a shell.
//
// A hot-reload child runs in a process group of its own while the host goes
// on drawing frames and handling window events; the host polls it once a
// frame. Ending it (a quit request, a time limit) signals the whole group,
// so the compilers a launcher started end with it.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// A started child, leader of its own process group. Move-only; a child still
// running when this goes is ended (`terminate`), so none outlives the host's
// record of it.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), group_(other.group_) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { terminate(); }

    // Runs `program` (a path, or a name looked up on PATH) with `args` (the
    // program name not included). The child inherits the host's standard
    // streams and environment, with `extra_env` set over it. Fails with the
    // start error (ENOENT when the program is not found). With
    // `own_process_group` the child leads a new process group (a terminal's
    // Ctrl-C then reaches only the host, which ends the group); otherwise it
    // stays in the host's.
    static std::expected<ChildProcess, std::error_code> start(
        const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& extra_env = {},
        bool own_process_group = true);

    // How the child ended, once it has (then this holds no child any more);
    // nothing while it runs. A wait that fails ends the child and reports
    // the error.
    std::optional<std::expected<ChildExit, std::error_code>> poll();
    // Blocks until the child ends.
    std::expected<ChildExit, std::error_code> wait();
    // Ends the child (its whole process group when it leads one): SIGTERM,
    // and SIGKILL when the child has not ended within `grace`; then reaps
    // it. Nothing without a child.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(300)) noexcept;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

  private:
    ChildProcess(pid_t pid, bool group) : pid_(pid), group_(group) {}

    pid_t pid_ = -1;      // -1 once reaped
    bool group_ = false;  // whether it leads a process group (of id `pid_`)
};

// Starts `program` as ChildProcess::start does, in the host's process group,
// and waits for it.
std::expected<ChildExit, std::error_code> run_inheriting_streams(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env = {});

}  // namespace zunt::native
