#include "renderer/video_export/video_encoder.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace zunt {
namespace {

// "No such file or directory (os error 2)".
std::string os_error_text(int error) {
    return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Closes the descriptor when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

// Spawn settings destroyed with it.
struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool have_actions = false;
    bool have_attributes = false;
    SpawnSettings() = default;
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        if (have_actions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (have_attributes) {
            posix_spawnattr_destroy(&attributes);
        }
    }
};

struct Child {
    pid_t pid = 0;
    Fd input;  // the write end of FFmpeg's standard input
};

// Starts FFmpeg with its standard input on a new pipe. `child_mask` is the
// signal mask FFmpeg starts with (the thread's mask before SIGPIPE was
// blocked); SIGPIPE is at its default for FFmpeg. The error is errno's.
std::expected<Child, int> spawn_ffmpeg(const std::vector<std::string>& arguments,
                                       const sigset_t& child_mask) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(errno);
    }
    Fd read_end(ends[0]);
    Child child;
    child.input.fd = ends[1];
    if (read_end.fd <= STDERR_FILENO) {
        // A standard descriptor of ours was closed and the pipe took its
        // number: move it up so that the dup2 onto 0 always happens.
        Fd moved(::fcntl(read_end.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (moved.fd < 0) {
            return std::unexpected(errno);
        }
        std::swap(read_end.fd, moved.fd);
    }

    SpawnSettings settings;
    int error = posix_spawn_file_actions_init(&settings.actions);
    if (error != 0) {
        return std::unexpected(error);
    }
    settings.have_actions = true;
    if ((error = posix_spawnattr_init(&settings.attributes)) != 0) {
        return std::unexpected(error);
    }
    settings.have_attributes = true;
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Descriptors from 3 up are closed in FFmpeg whether or not they were
    // opened with O_CLOEXEC: none of ours reaches it.
    if ((error = posix_spawn_file_actions_adddup2(&settings.actions, read_end.fd, STDIN_FILENO)) !=
            0 ||
        (error = posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null",
                                                  O_WRONLY, 0)) != 0 ||
        (error = posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1)) !=
            0 ||
        (error = posix_spawnattr_setsigmask(&settings.attributes, &child_mask)) != 0 ||
        (error = posix_spawnattr_setsigdefault(&settings.attributes, &pipe_signal)) != 0 ||
        (error = posix_spawnattr_setflags(&settings.attributes,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0) {
        return std::unexpected(error);
    }

    std::vector<std::string> argv_text;
    argv_text.reserve(arguments.size() + 1);
    argv_text.emplace_back("ffmpeg");
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if ((error = posix_spawnp(&child.pid, "ffmpeg", &settings.actions, &settings.attributes,
                              argv.data(), environ)) != 0) {
        return std::unexpected(error);
    }
    return std::expected<Child, int>(std::move(child));
}

// Writes all of `bytes`; errno's value on failure.
std::expected<void, int> write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        done += static_cast<size_t>(written);
    }
    return {};
}

// "exit status: 1" or "signal: 9".
std::string exit_status_text(int status) {
    if (WIFEXITED(status)) {
        return fmt::format("exit status: {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return fmt::format("signal: {}", WTERMSIG(status));
    }
    return fmt::format("wait status: {}", status);
}

}  // namespace

std::string ffmpeg_framerate_text(float fps) {
    return fmt::format("{:.8f}", fps);
}

std::vector<std::string> ffmpeg_arguments(const VideoEncoderRequest& request) {
    return {"-y",
            "-loglevel",
            "warning",
            "-f",
            "rawvideo",
            "-pixel_format",
            "rgba",
            "-video_size",
            fmt::format("{}x{}", request.width, request.height),
            "-framerate",
            ffmpeg_framerate_text(request.fps),
            "-i",
            "pipe:0",
            "-an",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-crf",
            "16",
            "-pix_fmt",
            "yuv420p",
            "-movflags",
            "+faststart",
            request.output_path.string()};
}

VideoEncoderResult run_video_encoder(const VideoEncoderRequest& request,
                                     Receiver<EncoderMessage> frames) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();

    // A write to a pipe whose reader is gone raises SIGPIPE in the writing
    // thread; blocked, it stays pending on this thread (and goes with it)
    // while the write fails with EPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);

    const std::filesystem::path directory = request.output_path.parent_path();
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) {
            return std::unexpected(fmt::format("Could not create video export directory '{}': {}",
                                               directory.string(), os_error_text(error.value())));
        }
    }

    std::expected<Child, int> child = spawn_ffmpeg(ffmpeg_arguments(request), previous_mask);
    if (!child) {
        return std::unexpected(
            fmt::format("Could not launch FFmpeg: {}", os_error_text(child.error())));
    }
    uint64_t frame_size = 0;
    if (__builtin_mul_overflow(uint64_t{request.width}, uint64_t{request.height}, &frame_size) ||
        __builtin_mul_overflow(frame_size, uint64_t{4}, &frame_size)) {
        return std::unexpected(std::string("Video frame byte size overflow"));
    }

    // Any failure from here closes FFmpeg's input (child->input goes) and
    // leaves FFmpeg to end by itself.
    uint64_t written = 0;
    while (true) {
        std::optional<EncoderMessage> message = frames.receive();
        if (!message) {
            return std::unexpected(
                std::string("Video encoder command channel disconnected before Finish"));
        }
        if (const auto* frame = std::get_if<std::vector<uint8_t>>(&*message)) {
            if (frame->size() != frame_size) {
                return std::unexpected(
                    fmt::format("Encoder received malformed frame {}: expected {} bytes, got {}",
                                written, frame_size, frame->size()));
            }
            if (std::expected<void, int> sent = write_all(child->input.fd, *frame); !sent) {
                return std::unexpected(fmt::format("Could not write frame {} to FFmpeg: {}",
                                                   written, os_error_text(sent.error())));
            }
            ++written;
            continue;
        }
        break;  // Finish
    }

    child->input.reset();
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(
                fmt::format("Could not wait for FFmpeg: {}", os_error_text(errno)));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(
            fmt::format("FFmpeg exited unsuccessfully: {}", exit_status_text(status)));
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print(stdout, "[video-export] FFmpeg accepted {} frames\n", written);
    std::fflush(stdout);
    fmt::print(stderr, "[video-export] FFmpeg final: {} frames in {:.2f}s = {:.1f} fps\n", written,
               seconds, seconds > 0.0 ? static_cast<double>(written) / seconds : 0.0);
    return request.output_path;
}

}  // namespace zunt
