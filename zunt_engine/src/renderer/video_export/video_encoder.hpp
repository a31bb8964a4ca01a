// The video encoder: the worker of the thread "zunt-video-encoder", which
// starts FFmpeg and pipes the frames it receives into FFmpeg's standard input.
//
// FFmpeg is found through PATH and started directly with an argument vector
// (no shell). Its standard input is a pipe, its standard output goes to
// /dev/null, its standard error is a pipe whose bytes the worker passes on
// to ours unchanged (keeping the last line for its errors); no other
// descriptor of ours reaches it. SIGPIPE is blocked on the worker's thread,
// so an FFmpeg that ends early makes the next write fail with EPIPE instead
// of ending the program.
//
// FFmpeg writes into a new file beside the output ("<stem>.<pid>.<n>.tmp"
// and the output's extension, which FFmpeg takes the format from), moved
// over the output only when FFmpeg exited with status 0 having taken every
// frame asked for; after any failure the partial file is removed and an
// earlier file at the output path stays as it was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "renderer/video_export/channel.hpp"

namespace zunt {

// The encoder thread's name. Linux keeps only 15 bytes of a thread's name,
// so the system shows its first 15 ("zunt-video-enco").
inline constexpr const char* kVideoEncoderThreadName = "zunt-video-encoder";

// Ends the stream: FFmpeg's input is closed and FFmpeg is waited for. With
// a frame count, the clip counts only when exactly that many frames went to
// FFmpeg.
struct FinishEncoding {
    std::optional<uint64_t> frames;
};

// How long FFmpeg may take to finish the file once its input has closed;
// then it is ended (SIGKILL) and the export fails.
inline constexpr std::chrono::milliseconds kFfmpegExitTimeout{30000};

// A frame is exactly width * height * 4 bytes of RGBA8, rows top to bottom,
// no padding.
using EncoderMessage = std::variant<std::vector<uint8_t>, FinishEncoding>;

struct VideoEncoderRequest {
    std::filesystem::path output_path;
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 0.0f;
    std::chrono::milliseconds exit_timeout = kFfmpegExitTimeout;
    // Set (from any thread) to end FFmpeg at once instead of waiting for it.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The encoder's outcome: the output path, or the text of what went wrong.
using VideoEncoderResult = std::expected<std::filesystem::path, std::string>;

// errno's text in the form of every message here: "No such file or
// directory (os error 2)".
std::string os_error_text(int error);

// The output path as FFmpeg is given it: absolute, so that a name such as
// "-clip.mp4" is not read as an option nor "pipe:1" as a protocol.
std::filesystem::path ffmpeg_output_path(const std::filesystem::path& path);

// The fps as FFmpeg's -framerate reads it: exactly 8 digits after the point
// (30 gives "30.00000000").
std::string ffmpeg_framerate_text(float fps);

// The arguments after the program name, in order.
std::vector<std::string> ffmpeg_arguments(const VideoEncoderRequest& request);

// The file beside `output` that FFmpeg writes into: "<stem>.<pid>.<n>.tmp"
// and the output's extension, a name no file has yet.
std::filesystem::path video_partial_path(const std::filesystem::path& output);

// The worker: creates the output's directory, starts FFmpeg on a partial
// file, writes every frame received until Finish, then closes FFmpeg's
// input and waits for it, at most the request's exit_timeout and only until
// `cancel` is set (after a failure too, so that FFmpeg is reaped). A channel
// that closes without Finish ends FFmpeg at once. A failure to hand FFmpeg
// a frame reports what FFmpeg said: its exit status or signal and the last
// line it wrote. On success the partial file becomes the output and the
// closing lines are printed. Blocks SIGPIPE on the calling thread for good:
// meant to run on a thread of its own (tests call it on one too).
VideoEncoderResult run_video_encoder(const VideoEncoderRequest& request,
                                     Receiver<EncoderMessage> frames);

}  // namespace zunt
