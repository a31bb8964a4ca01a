#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace zunt::assets {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// A pipe whose two ends close with it; both ends are close-on-exec so that no
// other child started meanwhile inherits them.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
    void close_read() {
        if (read_end >= 0)
            ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0)
            ::close(write_end);
        write_end = -1;
    }
};

struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;
    SpawnSettings() = default;
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        if (actions_ready)
            posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready)
            posix_spawnattr_destroy(&attributes);
    }
};

// Reads both pipes until both are at their end.
std::error_code drain(Pipe& out, Pipe& err, ProcessOutput& result) {
    char buffer[65536];
    while (out.read_end >= 0 || err.read_end >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        int* ends[2];
        std::string* sinks[2];
        if (out.read_end >= 0) {
            fds[count] = {out.read_end, POLLIN, 0};
            ends[count] = &out.read_end;
            sinks[count++] = &result.stdout_bytes;
        }
        if (err.read_end >= 0) {
            fds[count] = {err.read_end, POLLIN, 0};
            ends[count] = &err.read_end;
            sinks[count++] = &result.stderr_bytes;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        for (nfds_t i = 0; i < count; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return last_error();
            }
            if (n == 0) {
                ::close(*ends[i]);
                *ends[i] = -1;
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
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return std::unexpected(last_error());

    SpawnSettings settings;
    if (int e = posix_spawn_file_actions_init(&settings.actions); e != 0) {
        return std::unexpected(std::error_code(e, std::generic_category()));
    }
    settings.actions_ready = true;
    if (int e = posix_spawnattr_init(&settings.attributes); e != 0) {
        return std::unexpected(std::error_code(e, std::generic_category()));
    }
    settings.attributes_ready = true;

    int e =
        posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (e == 0)
        e = posix_spawn_file_actions_adddup2(&settings.actions, out.write_end, STDOUT_FILENO);
    if (e == 0)
        e = posix_spawn_file_actions_adddup2(&settings.actions, err.write_end, STDERR_FILENO);
    // A host that ignores SIGPIPE must not pass that on to the compiler.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (e == 0)
        e = posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    if (e == 0)
        e = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGDEF);
    if (e != 0)
        return std::unexpected(std::error_code(e, std::generic_category()));

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    e = posix_spawnp(&pid, program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                     environ);
    if (e != 0)
        return std::unexpected(std::error_code(e, std::generic_category()));

    // Only the child writes; our copies would keep the pipes open forever.
    out.close_write();
    err.close_write();

    ProcessOutput result;
    const std::error_code read_error = drain(out, err, result);
    // After a failed read the child must not block on a full pipe.
    out.close_read();
    err.close_read();

    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return std::unexpected(last_error());
    if (read_error)
        return std::unexpected(read_error);

    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace zunt::assets
