// The showcase as a user runs it: its own zunt_native finds the project by the
// build layout, draws frames with the real renderer, writes the screenshot
// asked for, and ends with exit status 0 on SIGTERM, in both runtime modes.
// The screenshot must hold a lit scene: neither one colour, nor mostly black,
// nor mostly white. Needs an X server (xvfb-run -a ctest).
#include <fcntl.h>
#include <signal.h>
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
#include <thread>
#include <vector>

#include "host_process_support.hpp"
#include "test_support.hpp"

#if !defined(SHOWCASE_EXECUTABLE)
#error "SHOWCASE_EXECUTABLE must be set"
#endif

namespace showcase {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zunt::testing::wait_for_exit;

// The size config.ini asks for.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The whole PNG as 8-bit RGBA, or nothing while it is missing or incomplete.
std::optional<Rgba> decode_png(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    if (bytes.empty()) {
        return std::nullopt;
    }
    spng_ctx* ctx = spng_ctx_new(0);
    std::optional<Rgba> image;
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 &&
        spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.width <= 8192 && ihdr.height <= 8192 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        Rgba decoded{ihdr.width, ihdr.height, std::vector<uint8_t>(size)};
        if (spng_decode_image(ctx, decoded.pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            image = std::move(decoded);
        }
    }
    spng_ctx_free(ctx);
    return image;
}

// Resident memory of a process in kB, from /proc.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// What the screenshot holds, on a 0..1 brightness scale (Rec. 709 weights of
// the stored values).
struct ImageStats {
    double mean = 0.0;
    double deviation = 0.0;
    double black_share = 0.0;  // pixels below 8/255 in every channel
    double white_share = 0.0;  // pixels above 247/255 in every channel
    bool opaque = true;
};

ImageStats image_stats(const Rgba& image) {
    ImageStats stats;
    const size_t count = size_t{image.width} * image.height;
    double sum = 0.0;
    double sum_squares = 0.0;
    size_t black = 0;
    size_t white = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        const double y = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
        sum += y;
        sum_squares += y * y;
        black += p[0] < 8 && p[1] < 8 && p[2] < 8;
        white += p[0] > 247 && p[1] > 247 && p[2] > 247;
        stats.opaque = stats.opaque && p[3] == 255;
    }
    stats.mean = sum / static_cast<double>(count);
    stats.deviation = std::sqrt(
        std::max(0.0, sum_squares / static_cast<double>(count) - stats.mean * stats.mean));
    stats.black_share = static_cast<double>(black) / static_cast<double>(count);
    stats.white_share = static_cast<double>(white) / static_cast<double>(count);
    return stats;
}

class ShowcaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY: the showcase test needs an X server (xvfb-run -a ctest)";
        }
    }

    // Starts the showcase with `extra` variables; its output goes to output.txt.
    pid_t spawn(const std::map<std::string, std::string>& extra) {
        // Nothing preloaded: a sanitizer build's demo keeps the Vulkan driver
        // mapped itself, so its leak check at exit passes as it is.
        const pid_t pid = zunt::testing::spawn_with_environment(SHOWCASE_EXECUTABLE, root_.path(),
                                                                output_, extra, nullptr);
        EXPECT_GT(pid, 0) << SHOWCASE_EXECUTABLE;
        return pid;
    }

    // The screenshot once it decodes whole, waiting while the process runs.
    std::optional<Rgba> wait_for_screenshot(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (std::optional<Rgba> image = decode_png(screenshot_)) {
                return image;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return std::nullopt;  // ended early
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    zunt::native::test::TempDir root_;
    fs::path screenshot_ = root_ / "showcase.png";
    fs::path output_ = root_ / "output.txt";
};

TEST_F(ShowcaseTest, RendersTheSceneAndClosesCleanlyOnSigterm) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"in-process", {}},
        {"shared library", {{"ZUNT_RUNTIME_MODE", "dylib"}}},
    };
    // A few frames in: the render graph is built and the camera has moved.
    constexpr int kFrame = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(screenshot_);
        std::map<std::string, std::string> env = c.env;
        env["ZUNT_SCREENSHOT"] = screenshot_.string();
        env["ZUNT_SCREENSHOT_FRAME"] = std::to_string(kFrame);

        const auto started = Clock::now();
        const pid_t pid = spawn(env);
        ASSERT_GT(pid, 0);
        const std::optional<Rgba> image = wait_for_screenshot(pid, 180s);
        const auto shot = Clock::now();
        const long memory_kb = resident_kb(pid);
        if (!image) {
            ::kill(pid, SIGKILL);
            wait_for_exit(pid, 10s);
            FAIL() << "no screenshot; output:\n" << read_text(output_);
        }
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(wait_for_exit(pid, 60s), 0) << read_text(output_);

        const std::string output = read_text(output_);
        // Every frame was drawn and no resource or system failed.
        EXPECT_EQ(output.find("rendering_system"), std::string::npos) << output;
        EXPECT_EQ(output.find("failed"), std::string::npos) << output;
        // Without a sound device the sounds play on the silent output, which
        // is said once; with one, not at all.
        const std::string silent = "No audio output device, sounds play silently";
        const size_t first = output.find(silent);
        if (first != std::string::npos) {
            EXPECT_EQ(output.find(silent, first + silent.size()), std::string::npos) << output;
        }
        EXPECT_EQ(output.find("no sound can play"), std::string::npos) << output;

        EXPECT_EQ(image->width, kWidth);
        EXPECT_EQ(image->height, kHeight);
        const ImageStats stats = image_stats(*image);
        EXPECT_TRUE(stats.opaque);
        EXPECT_GT(stats.mean, 0.2) << "too dark";
        EXPECT_LT(stats.mean, 0.8) << "too bright";
        EXPECT_GT(stats.deviation, 0.08) << "too uniform";
        EXPECT_LT(stats.black_share, 0.05);
        EXPECT_LT(stats.white_share, 0.05);

        const double seconds = std::chrono::duration<double>(shot - started).count();
        std::cout << "[ measure  ] " << c.name << ": frame " << kFrame << " written after "
                  << seconds << " s, resident memory " << memory_kb / 1024.0 << " MiB, brightness "
                  << stats.mean << " +- " << stats.deviation << "\n";
        RecordProperty(c.name + " screenshot s", std::to_string(seconds));
        RecordProperty(c.name + " resident kB", std::to_string(memory_kb));
    }
}

}  // namespace
}  // namespace showcase
