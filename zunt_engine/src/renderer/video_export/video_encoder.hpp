// The video encoder: the worker of the thread "zunt-video-encoder", which
// starts FFmpeg and pipes the frames it receives into FFmpeg's standard input.
//
// FFmpeg is found through PATH and started directly with an argument vector
// (no shell). Its standard input is a pipe, its standard output goes to
// /dev/null, its standard error is ours; no other descriptor of ours reaches
// it. SIGPIPE is blocked on the worker's thread, so an FFmpeg that ends early
// makes the next write fail with EPIPE instead of ending the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "renderer/video_export/channel.hpp"

namespace zunt {

// The encoder thread's name. Linux keeps only 15 bytes of a thread's name,
// so the system shows its first 15 ("zunt-video-enco").
inline constexpr const char* kVideoEncoderThreadName = "zunt-video-encoder";

// Ends the stream: FFmpeg's input is closed and FFmpeg is waited for.
struct FinishEncoding {};

// A frame is exactly width * height * 4 bytes of RGBA8, rows top to bottom,
// no padding.
using EncoderMessage = std::variant<std::vector<uint8_t>, FinishEncoding>;

struct VideoEncoderRequest {
    std::filesystem::path output_path;
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 0.0f;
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

// The worker: creates the output's directory, starts FFmpeg, writes every
// frame received until Finish, then closes FFmpeg's input and waits for it
// (after a failure too, so that FFmpeg is reaped). Prints its closing
// lines on success. Blocks SIGPIPE on the calling thread for good: meant to
// run on a thread of its own (tests call it on one too).
VideoEncoderResult run_video_encoder(const VideoEncoderRequest& request,
                                     Receiver<EncoderMessage> frames);

}  // namespace zunt
