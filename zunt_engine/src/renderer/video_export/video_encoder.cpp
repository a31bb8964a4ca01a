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
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "child_spawn.hpp"

extern char** environ;

namespace zunt {
namespace {

struct Child {
    pid_t pid = 0;
    UniqueFd input;   // the write end of FFmpeg's standard input
    UniqueFd errors;  // the read end of FFmpeg's standard error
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
    std::expected<PipeEnds, int> error_pipe = open_pipe();
    if (!error_pipe) {
        return std::unexpected(error_pipe.error());
    }
    if (error_pipe->write.get() <= STDERR_FILENO) {
        // Kept above the standard descriptors, so that the dup2 onto 2 happens.
        UniqueFd above(::fcntl(error_pipe->write.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!above.is_open()) {
            return std::unexpected(errno);
        }
        error_pipe->write = std::move(above);
    }
    Child child;
    child.input = std::move(pipe->write);
    child.errors = std::move(error_pipe->read);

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
        (error = posix_spawn_file_actions_adddup2(settings.actions(), error_pipe->write.get(),
                                                  STDERR_FILENO)) != 0 ||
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

// How the frames went: every one until Finish, or a failure.
struct Fed {
    uint64_t written = 0;
    bool finished = false;             // Finish came
    std::optional<uint64_t> asked;     // the frame count Finish asked for
    std::optional<int> write_error;    // errno of the write that failed
    std::optional<std::string> error;  // any other failure
};

// Pipes the frames received into FFmpeg's input until Finish or a failure.
Fed feed_ffmpeg(int input, uint64_t frame_size, Receiver<EncoderMessage>& frames) {
    Fed fed;
    while (true) {
        std::optional<EncoderMessage> message = frames.receive();
        if (!message) {
            fed.error = "Video encoder command channel disconnected before Finish";
            return fed;
        }
        if (const auto* finish = std::get_if<FinishEncoding>(&*message)) {
            fed.finished = true;
            fed.asked = finish->frames;
            return fed;
        }
        const auto& frame = std::get<std::vector<uint8_t>>(*message);
        if (frame.size() != frame_size) {
            fed.error =
                fmt::format("Encoder received malformed frame {}: expected {} bytes, got {}",
                            fed.written, frame_size, frame.size());
            return fed;
        }
        if (std::expected<void, int> sent = write_all(input, frame); !sent) {
            fed.write_error = sent.error();
            return fed;
        }
        ++fed.written;
    }
}

// Passes FFmpeg's standard error on to ours, byte for byte, and keeps its
// last line that holds anything (progress lines end in '\r').
class ErrorRelay {
  public:
    explicit ErrorRelay(UniqueFd errors) : errors_(std::move(errors)) {
        thread_ = std::thread([this] { run(); });
    }
    ErrorRelay(const ErrorRelay&) = delete;
    ErrorRelay& operator=(const ErrorRelay&) = delete;
    ~ErrorRelay() { join(); }

    // Waits for FFmpeg's end of the pipe to close (FFmpeg has exited), then
    // gives the last line.
    std::string last_line() {
        join();
        return last_;
    }

  private:
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void run() {
        // Not the encoder's name, which a new thread would inherit.
        pthread_setname_np(pthread_self(), "zunt-ffmpeg-log");
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(errors_.get(), buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(STDERR_FILENO, buffer + done, got - done);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    break;
                }
                done += put;
            }
            for (ssize_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                if (c == '\n' || c == '\r') {
                    if (!line_.empty()) {
                        last_ = std::move(line_);
                        line_.clear();
                    }
                } else if (line_.size() < 1000) {
                    line_ += c;
                }
            }
        }
        if (!line_.empty()) {
            last_ = std::move(line_);
        }
        errors_.reset();
    }

    UniqueFd errors_;
    std::string line_;
    std::string last_;
    std::thread thread_;
};

// How FFmpeg ended.
struct Ended {
    std::optional<int> status;        // the wait status, once it exited
    std::optional<std::string> kill;  // why it was ended, when it was
    int wait_error = 0;               // errno of a failed wait
};

// Waits for FFmpeg, whose input is closed, until it exits, the timeout
// passes or `cancel` is set; in the last two cases it is ended and reaped.
Ended wait_for_ffmpeg(pid_t pid, std::chrono::milliseconds timeout,
                      const std::shared_ptr<std::atomic<bool>>& cancel) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    Ended ended;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended.status = status;
            return ended;
        }
        if (done < 0 && errno != EINTR) {
            ended.wait_error = errno;
            return ended;
        }
        if (cancel && cancel->load()) {
            ended.kill = "FFmpeg was ended before it finished the clip: a quit was requested";
        } else if (Clock::now() >= deadline) {
            ended.kill = fmt::format(
                "FFmpeg did not exit within {:g} s after its input closed and was ended",
                std::chrono::duration<double>(timeout).count());
        }
        if (ended.kill) {
            ::kill(pid, SIGKILL);
            (void)wait_for_child(pid);
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// What FFmpeg said as it ended: "exit status: 1: <its last line>".
std::string ffmpeg_said(int status, const std::string& last_line) {
    std::string text = exit_status_text(status);
    if (!last_line.empty()) {
        text += ": " + last_line;
    }
    return text;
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

std::filesystem::path video_partial_path(const std::filesystem::path& output) {
    static std::atomic<uint32_t> counter{0};
    std::filesystem::path partial;
    do {
        partial = output;
        partial.replace_filename(fmt::format("{}.{}.{}.tmp{}", output.stem().string(), ::getpid(),
                                             counter++, output.extension().string()));
    } while (std::filesystem::exists(partial));
    return partial;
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

    VideoEncoderRequest partial_request = request;
    partial_request.output_path = video_partial_path(request.output_path);
    const std::filesystem::path& partial = partial_request.output_path;
    const auto remove_partial = [&] {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    };
    std::expected<Child, int> child =
        spawn_ffmpeg(ffmpeg_arguments(partial_request), previous_mask);
    if (!child) {
        return std::unexpected(
            fmt::format("Could not launch FFmpeg: {}", os_error_text(child.error())));
    }
    ErrorRelay relay(std::move(child->errors));
    // From here FFmpeg's input is closed and FFmpeg waited for whatever
    // happens, so that no finished FFmpeg lingers as a zombie; a failure's
    // text is the outcome, whatever FFmpeg's exit.
    uint64_t frame_size = 0;
    Fed fed;
    if (__builtin_mul_overflow(uint64_t{request.width}, uint64_t{request.height}, &frame_size) ||
        __builtin_mul_overflow(frame_size, uint64_t{4}, &frame_size)) {
        fed.error = "Video frame byte size overflow";
    } else {
        fed = feed_ffmpeg(child->input.get(), frame_size, frames);
    }
    child->input.reset();
    // A clip that was abandoned is not waited for: it can never count.
    const Ended ended = wait_for_ffmpeg(
        child->pid,
        fed.finished || fed.write_error ? request.exit_timeout : std::chrono::milliseconds(0),
        request.cancel);
    const std::string last_line = relay.last_line();
    const auto failed = [&](std::string text) -> VideoEncoderResult {
        remove_partial();
        return std::unexpected(std::move(text));
    };
    if (fed.error) {
        return failed(std::move(*fed.error));
    }
    if (ended.kill) {
        return failed(*ended.kill);
    }
    if (!ended.status) {
        return failed(
            fmt::format("Could not wait for FFmpeg: {}", os_error_text(ended.wait_error)));
    }
    const int status = *ended.status;
    const bool exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (fed.write_error) {
        return failed(fmt::format(
            "Could not write frame {} to FFmpeg: {}", fed.written,
            exited_well ? os_error_text(*fed.write_error) + " (FFmpeg exited with exit status: 0)"
                        : "FFmpeg exited unsuccessfully: " + ffmpeg_said(status, last_line)));
    }
    if (!exited_well) {
        return failed("FFmpeg exited unsuccessfully: " + ffmpeg_said(status, last_line));
    }
    const uint64_t written = fed.written;
    if (fed.asked && *fed.asked != written) {
        return failed(
            fmt::format("FFmpeg was given {} frames of the {} asked for", written, *fed.asked));
    }
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(partial, error);
    if (error) {
        return failed(fmt::format("FFmpeg completed but video output '{}' is unavailable: {}",
                                  request.output_path.string(), os_error_text(error.value())));
    }
    if (size == 0) {
        return failed(
            fmt::format("FFmpeg produced an empty video file: {}", request.output_path.string()));
    }
    std::filesystem::rename(partial, request.output_path, error);
    if (error) {
        return failed(fmt::format("Could not move the finished clip to '{}': {}",
                                  request.output_path.string(), os_error_text(error.value())));
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print(stdout, "[video-export] FFmpeg accepted {} frames\n", written);
    std::fflush(stdout);
    fmt::print(stderr, "[video-export] FFmpeg final: {} frames in {:.2f}s = {:.1f} fps\n", written,
               seconds, seconds > 0.0 ? static_cast<double>(written) / seconds : 0.0);
    return request.output_path;
}

}  // namespace zunt
