// The showcase records a clip as a user asks for one: with ZUNT_SHOWCASE_CLIP
// and ZUNT_SHOWCASE_CLIP_FRAMES it writes an H.264 file through FFmpeg,
// prints the path and closes by itself. ffprobe must see h264 at the window's
// size with every frame, and a decoded frame must match the screenshot of the
// same frame. Needs an X server (xvfb-run -a ctest) and ffmpeg.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spng.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_process_support.hpp"
#include "test_support.hpp"

#if !defined(SHOWCASE_EXECUTABLE) || !defined(SHOWCASE_KEEP_VULKAN_DRIVER)
#error "SHOWCASE_EXECUTABLE and SHOWCASE_KEEP_VULKAN_DRIVER must be set"
#endif

extern char** environ;

namespace showcase {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kWidth = 1280;  // config.ini's window
constexpr uint32_t kHeight = 720;
constexpr int kFrames = 30;
// The screenshot counts frames from 1; the clip's frames from 0.
constexpr int kScreenshotFrame = 20;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Rgba8Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

std::optional<Rgba8Image> read_png(const fs::path& path) {
    const std::string bytes = read_text(path);
    spng_ctx* ctx = spng_ctx_new(0);
    std::optional<Rgba8Image> image;
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 &&
        spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.width <= 8192 && ihdr.height <= 8192 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        Rgba8Image decoded{ihdr.width, ihdr.height, std::vector<uint8_t>(size)};
        if (spng_decode_image(ctx, decoded.pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            image = std::move(decoded);
        }
    }
    spng_ctx_free(ctx);
    return image;
}

// Runs a program found on PATH with its arguments, output to `output`;
// its exit status, or -1.
int run(const std::vector<std::string>& command, const fs::path& output) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    return zunt::testing::wait_for_exit(pid, 120s);
}

TEST(ShowcaseClipTest, RecordsAClipThatMatchesTheWindow) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY: the clip test needs an X server (xvfb-run -a ctest)";
    }
    zunt::native::test::TempDir root;
    const fs::path clip = root / "clips" / "showcase.mp4";
    const fs::path shot = root / "shot.png";
    const fs::path output = root / "output.txt";
    std::map<std::string, std::string> env = {
        {"ZUNT_SHOWCASE_CLIP", clip.string()},
        {"ZUNT_SHOWCASE_CLIP_FRAMES", std::to_string(kFrames)},
        {"ZUNT_SCREENSHOT", shot.string()},
        {"ZUNT_SCREENSHOT_FRAME", std::to_string(kScreenshotFrame)}};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build preloads its driver keeper into the showcase; FFmpeg
    // inherits the environment and must run without it.
    const fs::path wrapper = root / "bin" / "ffmpeg";
    fs::create_directories(wrapper.parent_path());
    std::ofstream(wrapper)
        << "#!/bin/sh\nunset LD_PRELOAD\nexport PATH=\"$ZUNT_TEST_PATH\"\nexec ffmpeg \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env["ZUNT_TEST_PATH"] = path != nullptr ? path : "/usr/bin:/bin";
    env["PATH"] = wrapper.parent_path().string() + ":" + env["ZUNT_TEST_PATH"];
#endif
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = zunt::testing::spawn_with_environment(
        SHOWCASE_EXECUTABLE, root.path(), output, env, SHOWCASE_KEEP_VULKAN_DRIVER);
    ASSERT_GT(pid, 0);
    // The showcase closes by itself once the clip is written.
    ASSERT_EQ(zunt::testing::wait_for_exit(pid, 300s), 0) << read_text(output);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string printed = read_text(output);
    EXPECT_NE(printed.find("Clip of the showcase written to " + clip.string()), std::string::npos)
        << printed;
    for (const std::string& line :
         {"[video-export] starting encoder: 1280x720 @ 30 fps -> " + clip.string(),
          std::string("[video-export] FFmpeg accepted 30 frames"),
          std::string("[video-export] FFmpeg final: 30 frames in "),
          "[video-export] encoded 30 frames -> " + clip.string()}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }

    const fs::path probed = root / "probe.txt";
    ASSERT_EQ(run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                   "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                   "default=noprint_wrappers=1", clip.string()},
                  probed),
              0);
    EXPECT_EQ(read_text(probed), "codec_name=h264\nwidth=1280\nheight=720\nnb_read_frames=30\n");

    // The clip's frame of the screenshot, decoded to RGBA.
    const fs::path frame = root / "frame.rgba";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", clip.string(), "-vf",
                   "select=eq(n\\," + std::to_string(kScreenshotFrame - 1) + ")", "-vframes", "1",
                   "-f", "rawvideo", "-pix_fmt", "rgba", "-y", frame.string()},
                  root / "decode.txt"),
              0);
    const std::string decoded = read_text(frame);
    const std::optional<Rgba8Image> screenshot = read_png(shot);
    ASSERT_TRUE(screenshot);
    ASSERT_EQ(screenshot->width, kWidth);
    ASSERT_EQ(screenshot->height, kHeight);
    ASSERT_EQ(decoded.size(), size_t{kWidth} * kHeight * 4);
    double squared = 0.0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (i % 4 == 3) {
            continue;  // alpha: the video has none
        }
        const double d = double(static_cast<uint8_t>(decoded[i])) - double(screenshot->pixels[i]);
        squared += d * d;
    }
    const double mse = squared / (double{kWidth} * kHeight * 3);
    const double psnr = mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 35.0);
    std::cout << "[ measure  ] " << kFrames << " frames recorded in " << seconds
              << " s (start-up included); frame " << kScreenshotFrame << " PSNR " << psnr
              << " dB\n";
}

}  // namespace
}  // namespace showcase
