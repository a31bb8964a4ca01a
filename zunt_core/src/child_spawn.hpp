// What every place that starts a child process with posix_spawn needs: a
// descriptor that closes itself, spawn settings destroyed with them, the
// argument vector, and a wait that survives signals.
//
// Errors are errno values (or the error a posix_spawn call returned): each
// caller words them for its own messages.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zunt {

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset();

  private:
    int fd_ = -1;
};

struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

// A pipe with both ends close-on-exec, so no other child started meanwhile
// inherits them.
std::expected<PipeEnds, int> open_pipe();

// A pipe whose read end becomes a child's standard input. The read end is
// kept above descriptor 2: when one of our standard descriptors was closed
// and the pipe took its number, the dup2 onto 0 would otherwise not happen.
std::expected<PipeEnds, int> open_child_input_pipe();

// posix_spawn's file actions and attributes, destroyed with this.
class SpawnSettings {
  public:
    SpawnSettings() = default;
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings();

    // 0, or the error of the first init call that failed. Call once, before
    // anything else.
    int init();

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool have_actions_ = false;
    bool have_attributes_ = false;
};

// The null-terminated argument vector posix_spawn takes, pointing into
// `program` and `args` (which must outlive it).
std::vector<char*> spawn_argv(const std::string& program, const std::vector<std::string>& args);

// waitpid for `pid`, retried on EINTR: the wait status, or errno.
std::expected<int, int> wait_for_child(pid_t pid);

}  // namespace zunt
