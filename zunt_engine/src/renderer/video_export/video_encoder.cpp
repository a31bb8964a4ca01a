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

#include "child_spawn.hpp"

extern char** environ;

namespace zunt {
namespace {

struct Child {
    pid_t pid = 0;
    UniqueFd input;  // the write end of FFmpeg's standard input
};

// Starts FFmpeg with its standard input on a new pipe. `child_mask` is the
// signal mask FFmpeg starts with (the thread's mask before SIGPIPE was
// blocked); SIGPIPE is at its default for FFmpeg. The error is errno's.
std::expected<Child, int> spawn_ffmpeg(const std::vector<std::string>& arguments,
                                       const sigset_t& child_mask) {
    std::expected<PipeEnds, int> pipe = open_child_input_pipe();
    if (!pipe) {
        return std::unexpected(pipe.error());
    }
    Child child;
    child.input = std::move(pipe->write);

    SpawnSettings settings;
    int error = settings.init();
    if (error != 0) {
        return std::unexpected(error);
    }
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Descriptors from 3 up are closed in FFmpeg whether or not they were
    // opened with O_CLOEXEC: none of ours reaches it.
    if ((error = posix_spawn_file_actions_adddup2(settings.actions(), pipe->read.get(),
                                                  STDIN_FILENO)) != 0 ||
        (error = posix_spawn_file_actions_addopen(settings.actions(), STDOUT_FILENO, "/dev/null",
                                                  O_WRONLY, 0)) != 0 ||
        (error = posix_spawn_file_actions_addclosefrom_np(settings.actions(), STDERR_FILENO + 1)) !=
            0 ||
        (error = posix_spawnattr_setsigmask(settings.attributes(), &child_mask)) != 0 ||
        (error = posix_spawnattr_setsigdefault(settings.attributes(), &pipe_signal)) != 0 ||
        (error = posix_spawnattr_setflags(settings.attributes(),
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0) {
        return std::unexpected(error);
    }

    const std::string program = "ffmpeg";
    const std::vector<char*> argv = spawn_argv(program, arguments);
    if ((error = posix_spawnp(&child.pid, program.c_str(), settings.actions(),
                              settings.attributes(), argv.data(), environ)) != 0) {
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

// Pipes the frames received into FFmpeg's input until Finish: the number of
// frames written, or what went wrong.
std::expected<uint64_t, std::string> feed_ffmpeg(int input, uint64_t frame_size,
                                                 Receiver<EncoderMessage>& frames) {
    uint64_t written = 0;
    while (true) {
        std::optional<EncoderMessage> message = frames.receive();
        if (!message) {
            return std::unexpected(
                std::string("Video encoder command channel disconnected before Finish"));
        }
        const auto* frame = std::get_if<std::vector<uint8_t>>(&*message);
        if (frame == nullptr) {
            return written;  // Finish
        }
        if (frame->size() != frame_size) {
            return std::unexpected(
                fmt::format("Encoder received malformed frame {}: expected {} bytes, got {}",
                            written, frame_size, frame->size()));
        }
        if (std::expected<void, int> sent = write_all(input, *frame); !sent) {
            return std::unexpected(fmt::format("Could not write frame {} to FFmpeg: {}", written,
                                               os_error_text(sent.error())));
        }
        ++written;
    }
}

}  // namespace

std::string os_error_text(int error) {
    return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::filesystem::path ffmpeg_output_path(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) {
        return absolute;
    }
    // Without a working directory to resolve against, "./" still keeps a
    // relative path from reading as an option or a protocol.
    return path.is_absolute() ? path : std::filesystem::path(".") / path;
}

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
            ffmpeg_output_path(request.output_path).string()};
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
    // From here FFmpeg's input is closed and FFmpeg waited for whatever
    // happens, so that no finished FFmpeg lingers as a zombie; a failure's
    // text is the outcome, whatever FFmpeg's exit.
    uint64_t frame_size = 0;
    std::expected<uint64_t, std::string> fed;
    if (__builtin_mul_overflow(uint64_t{request.width}, uint64_t{request.height}, &frame_size) ||
        __builtin_mul_overflow(frame_size, uint64_t{4}, &frame_size)) {
        fed = std::unexpected(std::string("Video frame byte size overflow"));
    } else {
        fed = feed_ffmpeg(child->input.get(), frame_size, frames);
    }
    child->input.reset();
    const std::expected<int, int> status = wait_for_child(child->pid);
    if (!fed) {
        return std::unexpected(std::move(fed.error()));
    }
    const uint64_t written = *fed;
    if (!status) {
        return std::unexpected(
            fmt::format("Could not wait for FFmpeg: {}", os_error_text(status.error())));
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::unexpected(
            fmt::format("FFmpeg exited unsuccessfully: {}", exit_status_text(*status)));
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print(stdout, "[video-export] FFmpeg accepted {} frames\n", written);
    std::fflush(stdout);
    fmt::print(stderr, "[video-export] FFmpeg final: {} frames in {:.2f}s = {:.1f} fps\n", written,
               seconds, seconds > 0.0 ? static_cast<double>(written) / seconds : 0.0);
    return request.output_path;
}

}  // namespace zunt
