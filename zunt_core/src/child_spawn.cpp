/*
 * Implements the spawn helpers. UniqueFd closes its descriptor on reset, on move assignment and on
 * destruction. Pipes open close-on-exec, and the child-input pipe lifts its read end above
 * descriptor 2. SpawnSettings remembers which posix_spawn objects init reached, so the destructor
 * destroys only those.
 */
#include "child_spawn.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zunt {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before another is moved in, so it does not leak; the
        // self-check above keeps a self-move from closing its own descriptor.
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

std::expected<PipeEnds, int> open_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(errno);
    }
    return PipeEnds{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::expected<PipeEnds, int> open_child_input_pipe() {
    std::expected<PipeEnds, int> pipe = open_pipe();
    // Example: with descriptor 0 closed, pipe2 can return 0 as the read end; F_DUPFD_CLOEXEC
    // copies it to the lowest free number of 3 or more, and the move assignment below closes 0.
    if (pipe && pipe->read.get() <= STDERR_FILENO) {
        UniqueFd moved(::fcntl(pipe->read.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!moved.is_open()) {
            return std::unexpected(errno);
        }
        pipe->read = std::move(moved);
    }
    return pipe;
}

SpawnSettings::~SpawnSettings() {
    if (have_actions_) {
        posix_spawn_file_actions_destroy(&actions_);
    }
    if (have_attributes_) {
        posix_spawnattr_destroy(&attributes_);
    }
}

int SpawnSettings::init() {
    if (int error = posix_spawn_file_actions_init(&actions_); error != 0) {
        return error;
    }
    // Each flag is set right after its init succeeds, so if the attributes init fails, the
    // destructor still destroys the actions.
    have_actions_ = true;
    if (int error = posix_spawnattr_init(&attributes_); error != 0) {
        return error;
    }
    have_attributes_ = true;
    return 0;
}

std::vector<char*> spawn_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::expected<int, int> wait_for_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
    return status;
}

}  // namespace zunt
