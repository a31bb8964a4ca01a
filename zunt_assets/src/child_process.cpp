/*
 * Runs a program with standard input from /dev/null, captures its standard output and error into
 * strings, and reports its exit code or the signal that ended it. run_captured makes two pipes,
 * sets up file actions and signal handling, then spawns the program. It closes its own write ends
 * and drains both read ends with poll until both reach end of file, then reaps the child. A read
 * failure is reported only after the child has been waited for.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "child_spawn.hpp"

extern char** environ;

namespace zunt::assets {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Reads both pipes until both are at their end.
std::error_code drain(UniqueFd& out, UniqueFd& err, ProcessOutput& result) {
    // One 64 KiB buffer serves both pipes; each read is appended to its string right away.
    char buffer[65536];
    while (out.is_open() || err.is_open()) {
        pollfd fds[2];
        // Closed pipes are left out of the poll set, so count goes from 2 to 1 to 0, and the loop
        // ends.
        nfds_t count = 0;
        UniqueFd* ends[2];
        std::string* sinks[2];
        if (out.is_open()) {
            fds[count] = {out.get(), POLLIN, 0};
            ends[count] = &out;
            sinks[count++] = &result.stdout_bytes;
        }
        if (err.is_open()) {
            fds[count] = {err.get(), POLLIN, 0};
            ends[count] = &err;
            sinks[count++] = &result.stderr_bytes;
        }
        // A timeout of -1 waits without limit; a signal's EINTR just retries.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        for (nfds_t i = 0; i < count; ++i) {
            // POLLHUP and POLLERR also lead to a read, which returns 0 or an error, so a hung-up
            // pipe is closed instead of being polled forever.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t n = ::read(ends[i]->get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return last_error();
            }
            if (n == 0) {
                // End of file closes this end, so the next round leaves it out of the poll set.
                ends[i]->reset();
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return {};
}

}  // namespace

std::expected<ProcessOutput, std::error_code> run_captured(const std::string& program,
                                                           const std::vector<std::string>& args) {
    std::expected<PipeEnds, int> out = open_pipe();
    // The second pipe is opened only if the first succeeded; otherwise the first one's error is
    // carried on.
    std::expected<PipeEnds, int> err = out ? open_pipe() : std::unexpected(out.error());
    if (!err)
        return std::unexpected(std::error_code(err.error(), std::generic_category()));

    SpawnSettings settings;
    int e = settings.init();
    if (e == 0)
        e = posix_spawn_file_actions_addopen(settings.actions(), STDIN_FILENO, "/dev/null",
                                             O_RDONLY, 0);
    if (e == 0)
        e = posix_spawn_file_actions_adddup2(settings.actions(), out->write.get(), STDOUT_FILENO);
    if (e == 0)
        e = posix_spawn_file_actions_adddup2(settings.actions(), err->write.get(), STDERR_FILENO);
    // A host that ignores SIGPIPE must not pass that on to the compiler.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (e == 0)
        e = posix_spawnattr_setsigdefault(settings.attributes(), &defaults);
    // Nor the signals a cook blocks to clean up after itself.
    sigset_t none;
    sigemptyset(&none);
    if (e == 0)
        e = posix_spawnattr_setsigmask(settings.attributes(), &none);
    if (e == 0)
        e = posix_spawnattr_setflags(settings.attributes(),
                                     POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (e != 0)
        return std::unexpected(std::error_code(e, std::generic_category()));

    const std::vector<char*> argv = spawn_argv(program, args);
    pid_t pid = 0;
    e = posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attributes(), argv.data(),
                     environ);
    if (e != 0)
        return std::unexpected(std::error_code(e, std::generic_category()));

    // Only the child writes; our copies would keep the pipes open forever.
    out->write.reset();
    err->write.reset();

    ProcessOutput result;
    const std::error_code read_error = drain(out->read, err->read, result);
    // After a failed read the child must not block on a full pipe.
    out->read.reset();
    err->read.reset();

    // The child is reaped even after a read error, so it is waited for before that error is
    // returned.
    const std::expected<int, int> status = wait_for_child(pid);
    if (!status)
        return std::unexpected(std::error_code(status.error(), std::generic_category()));
    if (read_error)
        return std::unexpected(read_error);

    // A status that shows neither an exit nor a signal leaves exit_code and signal at their
    // defaults.
    if (WIFEXITED(*status)) {
        result.exit_code = WEXITSTATUS(*status);
    } else if (WIFSIGNALED(*status)) {
        result.signal = WTERMSIG(*status);
    }
    return result;
}

}  // namespace zunt::assets
