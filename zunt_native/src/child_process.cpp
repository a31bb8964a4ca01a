/*
 * Starts and supervises child processes through posix_spawnp with an argument vector and an
 * environment built from the host's. `start` builds the environment and spawn attributes, and
 * `poll`, `wait` and `terminate` then share the pid_ field: each clears it to -1 once the child is
 * reaped, so later calls report no child or do nothing. `terminate` signals the whole group when
 * the child leads one, first with SIGTERM and then SIGKILL after the grace period.
 */
#include "child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "child_spawn.hpp"

// The process environment, copied into each child's.
extern char** environ;

namespace zunt::native {
namespace {

// A status that is neither a normal exit nor a signal leaves exit_code empty and signal 0.
ChildExit exit_from_status(int status) {
    ChildExit exit;
    if (WIFEXITED(status)) {
        exit.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

// The host's environment with `extra_env` set over it.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::vector<std::string> env_strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        bool replaced = false;
        for (const auto& [name, value] : extra_env) {
            // A match needs the name followed by "=", so an extra "PATH" replaces "PATH=..." but
            // not "PATHX=...".
            if (variable.size() > name.size() && variable.starts_with(name) &&
                variable[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            env_strings.emplace_back(variable);
        }
    }
    // Overrides are appended after the inherited variables, in the order given.
    for (const auto& [name, value] : extra_env) {
        env_strings.push_back(name + "=" + value);
    }
    return env_strings;
}

}  // namespace

std::string ChildExit::describe() const {
    // An exit code takes precedence over the signal field.
    if (exit_code) {
        return fmt::format("exit status {}", *exit_code);
    }
    return fmt::format("killed by signal {} ({})", signal, ::strsignal(signal));
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // The child this object already holds is ended first so it is not left unsupervised; self-move
    // is a no-op.
    if (this != &other) {
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        group_ = other.group_;
    }
    return *this;
}

std::expected<ChildProcess, std::error_code> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env, bool own_process_group) {
    // env_strings must outlive envp, whose entries point into its buffers; both argument and
    // environment arrays end with a null entry.
    std::vector<std::string> env_strings = child_environment(extra_env);
    const std::vector<char*> argv = spawn_argv(program, args);
    std::vector<char*> envp;
    for (std::string& variable : env_strings) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    SpawnSettings settings;
    if (const int error = settings.init(); error != 0) {
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    // A group of its own, led by the child: ending it ends what it started.
    // The host's signal handlers do not carry over an exec; SIGINT and
    // SIGTERM are set back to their defaults in case the host ignores them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // Without own_process_group this stays 0 and no attributes are set, so the child keeps the
    // host's group and signal dispositions.
    int error = 0;
    if (own_process_group) {
        // Group id 0 makes the child's own pid the new group's id, the group that terminate later
        // signals as -pid.
        error = posix_spawnattr_setpgroup(settings.attributes(), 0);
        if (error == 0) {
            error = posix_spawnattr_setsigdefault(settings.attributes(), &defaults);
        }
        if (error == 0) {
            error = posix_spawnattr_setflags(settings.attributes(),
                                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
        }
    }
    if (error != 0) {
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    pid_t pid = 0;
    // posix_spawnp reports failure as its return value rather than through errno.
    const int started = ::posix_spawnp(&pid, program.c_str(), settings.actions(),
                                       settings.attributes(), argv.data(), envp.data());
    if (started != 0) {
        return std::unexpected(std::error_code(started, std::generic_category()));
    }
    return ChildProcess(pid, own_process_group);
}

std::optional<std::expected<ChildExit, std::error_code>> ChildProcess::poll() {
    if (pid_ <= 0) {
        // An empty or already reaped object reports no_child_process instead of waiting on pid -1,
        // which would match any child.
        return std::unexpected(std::make_error_code(std::errc::no_child_process));
    }
    int status = 0;
    pid_t ended = 0;
    // A wait interrupted by a signal is retried.
    do {
        ended = ::waitpid(pid_, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) {
        return std::nullopt;
    }
    if (ended < 0) {
        const int error = errno;
        // The errno is saved before terminate, whose own calls may overwrite it.
        terminate();
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    // Reaped, so the object no longer holds a child and its destructor will not signal a reused
    // pid.
    pid_ = -1;
    return exit_from_status(status);
}

std::expected<ChildExit, std::error_code> ChildProcess::wait() {
    if (pid_ <= 0) {
        return std::unexpected(std::make_error_code(std::errc::no_child_process));
    }
    // pid_ is cleared before waiting, so even a failed wait leaves the object empty.
    const std::expected<int, int> status = wait_for_child(std::exchange(pid_, -1));
    if (!status) {
        return std::unexpected(std::error_code(status.error(), std::generic_category()));
    }
    return exit_from_status(*status);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) noexcept {
    if (pid_ <= 0) {
        return;
    }
    // Clearing pid_ first makes a second call, including from the destructor, do nothing.
    const pid_t pid = std::exchange(pid_, -1);
    const pid_t target = group_ ? -pid : pid;
    ::kill(target, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (true) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // Ends either when the child is reaped or when waitpid fails for another reason such as
        // ECHILD; with the default 300 ms grace there are about 60 checks, 5 ms apart.
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Not reaped yet, so the id (and the group's) is still this child's.
    ::kill(target, SIGKILL);
    // After SIGKILL the child is reaped with a blocking wait so no zombie remains.
    static_cast<void>(wait_for_child(pid));
}

std::expected<ChildExit, std::error_code> run_inheriting_streams(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::expected<ChildProcess, std::error_code> child =
        ChildProcess::start(program, args, extra_env, /*own_process_group=*/false);
    if (!child) {
        return std::unexpected(child.error());
    }
    return child->wait();
}

}  // namespace zunt::native
