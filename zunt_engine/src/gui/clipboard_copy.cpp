/*
 * Copies text to the system clipboard by piping it into an external clipboard tool found on PATH.
 * find_clipboard_tool picks the first candidate, in preference order, that exists anywhere on PATH
 * and builds its argv. copy_to_clipboard spawns that tool with its stdin on a pipe, writes the
 * text with SIGPIPE blocked, and kills the tool once the time limit has passed. ClipboardCopier
 * runs each copy on its own thread with a done flag, reaps finished threads under its mutex, and
 * joins the rest on destruction.
 */
#include "gui/clipboard_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "child_spawn.hpp"
#include "error.hpp"

extern char** environ;

namespace zunt {
namespace {

struct ToolCandidate {
    std::string_view program;
    std::vector<std::string_view> args;
};

// Preference order.
const ToolCandidate kCandidates[] = {
    {"pbcopy", {}},
    {"wl-copy", {}},
    {"xclip", {"-selection", "clipboard"}},
    {"xsel", {"--clipboard", "--input"}},
};

// Only a regular file the process may execute counts, so directories and non-executable matches
// let the search go on to the next PATH entry.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Tries each colon-separated directory in order and returns the first executable match; empty
// entries are skipped rather than read as the current directory. E.g. "/usr/bin:/bin" with "xsel"
// tries "/usr/bin/xsel", then "/bin/xsel".
std::optional<std::string> find_on_path(std::string_view path_list, std::string_view program) {
    while (true) {
        const size_t colon = path_list.find(':');
        const std::string_view dir = path_list.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate(dir);
            if (candidate.back() != '/') {
                candidate += '/';
            }
            candidate += program;
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        path_list.remove_prefix(colon + 1);
    }
}

// Drops a SIGPIPE that a broken pipe left pending on this thread, then
// gives the thread its signal mask back.
struct SigpipeRestore {
    // The thread's mask from before SIGPIPE was blocked.
    sigset_t previous_mask;
    ~SigpipeRestore() {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            const timespec no_wait{0, 0};
            // The zero timeout consumes the pending SIGPIPE without waiting, so restoring the mask
            // below cannot deliver it.
            sigtimedwait(&pipe_signal, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    }
};

}  // namespace

// Returns none when PATH is unset; otherwise argv[0] is the tool's full path, followed by the
// candidate's fixed arguments.
std::optional<ClipboardTool> find_clipboard_tool() {
    const char* path_list = std::getenv("PATH");
    if (path_list == nullptr) {
        return std::nullopt;
    }
    for (const ToolCandidate& candidate : kCandidates) {
        if (std::optional<std::string> path = find_on_path(path_list, candidate.program)) {
            ClipboardTool tool;
            tool.argv.push_back(std::move(*path));
            tool.argv.insert(tool.argv.end(), candidate.args.begin(), candidate.args.end());
            return tool;
        }
    }
    return std::nullopt;
}

void copy_to_clipboard(const ClipboardTool& tool, std::string_view text,
                       std::chrono::milliseconds time_limit) {
    if (tool.argv.empty()) {
        return;
    }
    // A write to a pipe whose reader is gone raises SIGPIPE in the writing
    // thread; blocked, it stays pending (until SigpipeRestore drops it) and
    // the write fails with EPIPE. The tool itself gets the mask and the
    // SIGPIPE handling it would have had.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous_mask;
    if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask) != 0) {
        return;
    }
    // Declared before the pipe, so it is destroyed after the pipe ends close, once every write
    // that could raise SIGPIPE is done.
    const SigpipeRestore restore{previous_mask};

    std::expected<PipeEnds, int> pipe = open_child_input_pipe();
    if (!pipe) {
        return;
    }
    SpawnSettings settings;
    // The child's stdin becomes the pipe's read end, with the caller's original mask and default
    // SIGPIPE handling; any setup failure returns before spawning.
    if (settings.init() != 0 ||
        posix_spawn_file_actions_adddup2(settings.actions(), pipe->read.get(), STDIN_FILENO) != 0 ||
        posix_spawnattr_setsigmask(settings.attributes(), &previous_mask) != 0 ||
        posix_spawnattr_setsigdefault(settings.attributes(), &pipe_signal) != 0 ||
        posix_spawnattr_setflags(settings.attributes(),
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        return;
    }

    const std::vector<std::string> args(tool.argv.begin() + 1, tool.argv.end());
    const std::vector<char*> argv = spawn_argv(tool.argv[0], args);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], settings.actions(), settings.attributes(), argv.data(),
                    environ) != 0) {
        return;
    }
    // The parent drops its read end so that, once the tool exits, writes fail with EPIPE instead
    // of filling the pipe.
    pipe->read.reset();
    UniqueFd& write_end = pipe->write;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // Time left, rounded up and capped at 1000 ms, and 0 once the deadline has passed. E.g. 2.3 s
    // left gives 1000, and 0.4 ms left gives 1.
    const auto milliseconds_left = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
    };

    // Non-blocking, so that a tool that never reads cannot hold the write
    // past the deadline.
    const int flags = ::fcntl(write_end.get(), F_GETFL);
    // If reading the flags fails, the pipe stays blocking.
    if (flags >= 0) {
        ::fcntl(write_end.get(), F_SETFL, flags | O_NONBLOCK);
    }
    while (!text.empty()) {
        const ssize_t written = ::write(write_end.get(), text.data(), text.size());
        // A partial write drops the written prefix and tries again with the rest.
        if (written >= 0) {
            text.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            break;  // EPIPE: the tool is gone; anything else ends the copy too
        }
        const int left = milliseconds_left();
        if (left == 0) {
            break;
        }
        // Waits until the pipe can take more, for at most the time left; the next write decides
        // what happens.
        pollfd ready{write_end.get(), POLLOUT, 0};
        ::poll(&ready, 1, left);
    }
    // Closing the write end gives the tool end of input.
    write_end.reset();

    // The tool gets what is left of the time to finish; then it is ended, so
    // that a hung tool never blocks the window's close or the runtime's
    // destruction.
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // Either the tool was reaped, or waitpid failed for a reason other than an interruption;
        // either way there is nothing left to wait for.
        if (done == child || (done < 0 && errno != EINTR)) {
            return;
        }
        if (milliseconds_left() == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    (void)wait_for_child(child);
}

// Takes the list under the lock, then joins every thread, finished or not, so each copy runs until
// it completes or reaches its time limit.
ClipboardCopier::~ClipboardCopier() {
    std::vector<Copy> copies;
    {
        std::lock_guard lock(mutex_);
        copies = std::move(copies_);
    }
    for (Copy& copy : copies) {
        copy.thread.join();
    }
}

void ClipboardCopier::start(std::string text) {
    // The tool is looked up before locking; when none is found, the thread only sets its flag.
    std::optional<ClipboardTool> tool = find_clipboard_tool();
    std::lock_guard lock(mutex_);
    join_finished_locked();
    // The flag lives on the heap so the thread's pointer to it stays valid when the Copy moves
    // into the vector.
    Copy copy{{}, std::make_unique<std::atomic<bool>>(false)};
    try {
        copy.thread =
            std::thread([tool = std::move(tool), text = std::move(text), done = copy.done.get()] {
                if (tool) {
                    copy_to_clipboard(*tool, text);
                }
                done->store(true, std::memory_order_release);
            });
    } catch (const std::system_error&) {
        fatal_stop("failed to spawn thread");
    }
    copies_.push_back(std::move(copy));
}

size_t ClipboardCopier::outstanding() {
    std::lock_guard lock(mutex_);
    join_finished_locked();
    return copies_.size();
}

// Joins and removes only threads that have set their flag; the acquire load pairs with the
// thread's release store.
void ClipboardCopier::join_finished_locked() {
    std::erase_if(copies_, [](Copy& copy) {
        if (!copy.done->load(std::memory_order_acquire)) {
            return false;
        }
        copy.thread.join();
        return true;
    });
}

}  // namespace zunt
