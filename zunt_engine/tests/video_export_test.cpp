// The video export's parts without a window: the request's checks, the
// read-back ring's arithmetic, the channels, the frame order of
// drain_ready_frames under crafted completions, the encoder worker against
// stand-in FFmpeg scripts, and finishing (on a headless device).
//
// Sections: checks and sizes; channels; draining; the encoder; finishing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gpu_test_support.hpp"
#include "renderer/video_export/channel.hpp"
#include "renderer/video_export/video_encoder.hpp"
#include "renderer/video_export/video_export.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

namespace fs = std::filesystem;

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("(success)") : result.error()->display();
}

// --- Checks and sizes -------------------------------------------------------

TEST(VideoExportRequest, ChecksComeInOrderEachWithItsMessage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float subnormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        bool active;
        std::optional<Extent2D> source;
        uint32_t w, h;
        float fps;
        std::string path;
        std::string expected;
    };
    // Each case also breaks every later check, so a check out of order shows.
    const Case cases[] = {
        {true, std::nullopt, 0, 0, nan, "", "Video export already active"},
        {false, std::nullopt, 0, 0, nan, "", "Video export source missing"},
        {false, Extent2D{64, 48}, 0, 0, nan, "", "Video export target is 64x48, expected 0x0"},
        {false, Extent2D{0, 48}, 0, 48, nan, "", "Video export dimensions must be non-zero"},
        {false, Extent2D{1921, 1081}, 1921, 1081, 0.0f, "", "Invalid video export FPS: 0"},
        {false, Extent2D{1921, 1081}, 1921, 1081, -30.0f, "", "Invalid video export FPS: -30"},
        {false, Extent2D{1921, 1081}, 1921, 1081, inf, "", "Invalid video export FPS: inf"},
        {false, Extent2D{1921, 1081}, 1921, 1081, nan, "", "Invalid video export FPS: NaN"},
        // Positive, but FFmpeg would be told 0.00000000.
        {false, Extent2D{1921, 1081}, 1921, 1081, subnormal, "",
         "Invalid video export FPS: 0.000000000000000000000000000000000000000000001"},
        {false, Extent2D{1921, 1081}, 1921, 1081, 4e-9f, "",
         "Invalid video export FPS: 0.000000004"},
        {false, Extent2D{1921, 1081}, 1921, 1081, -1e-5f, "", "Invalid video export FPS: -0.00001"},
        {false, Extent2D{1921, 1081}, 1921, 1081, -2.5e10f, "",
         "Invalid video export FPS: -25000000000"},
        {false, Extent2D{1921, 1081}, 1921, 1081, -inf, "", "Invalid video export FPS: -inf"},
        {false, Extent2D{1920, 1081}, 1920, 1081, 30.0f, "",
         "Video export dimensions must be even for yuv420p output, got 1920x1081"},
        {false, Extent2D{1921, 1080}, 1921, 1080, 1e-8f, "",
         "Video export dimensions must be even for yuv420p output, got 1921x1080"},
        {false, Extent2D{1920, 1080}, 1920, 1080, 30.0f, "", "Video export output path is empty"},
        {false, Extent2D{1u << 30, 2}, 1u << 30, 2, 30.0f, "v.mp4",
         "Video export row size overflow"},
        {false, Extent2D{1073741762, 2}, 1073741762, 2, 30.0f, "v.mp4",
         "Video export padded row size overflow"},
        {false, Extent2D{1073741760, 2}, 1073741760, 2, 30.0f, "v.mp4", "(success)"},
        {false, Extent2D{1920, 1080}, 1920, 1080, 1e-8f, "v.mp4", "(success)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const VideoExportConfig config{c.path, c.w, c.h, c.fps};
        EXPECT_EQ(error_of(check_video_export_request(c.active, c.source, config)), c.expected);
    }
}

TEST(VideoExportRequest, RowsArePaddedToMultiplesOf256Bytes) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1920, 7680}, {1000, 4096}, {100, 512}, {64, 256}, {2, 256}, {1073741760, 4294967040u}};
    for (const auto& [width, padded] : cases) {
        EXPECT_EQ(video_export_padded_row(width), padded) << width;
    }
}

TEST(VideoExportRequest, FfmpegGetsTheArgumentsInOrder) {
    const VideoEncoderRequest request{"out/clip.mp4", 1920, 1080, 30.0f};
    const std::string output = (fs::current_path() / "out/clip.mp4").string();
    const std::vector<std::string> expected = {
        "-y",     "-loglevel",   "warning",   "-f",         "rawvideo",    "-pixel_format",
        "rgba",   "-video_size", "1920x1080", "-framerate", "30.00000000", "-i",
        "pipe:0", "-an",         "-c:v",      "libx264",    "-preset",     "ultrafast",
        "-crf",   "16",          "-pix_fmt",  "yuv420p",    "-movflags",   "+faststart",
        output};
    EXPECT_EQ(ffmpeg_arguments(request), expected);
    EXPECT_EQ(ffmpeg_framerate_text(1e-8f), "0.00000001");
    EXPECT_EQ(texture_format_name(WGPUTextureFormat_RGBA16Float), "Rgba16Float");
}

// FFmpeg takes an argument that starts with '-' for an option and "pipe:1"
// for its standard output: it is given the output as an absolute path.
TEST(VideoExportRequest, FfmpegIsGivenTheOutputAsAnAbsolutePath) {
    for (const char* given : {"-clip.mp4", "pipe:1", "clips/-x.mp4", "/tmp/clip.mp4"}) {
        SCOPED_TRACE(given);
        const std::vector<std::string> arguments = ffmpeg_arguments({given, 2, 2, 30.0f});
        const fs::path handed = arguments.back();
        EXPECT_TRUE(handed.is_absolute());
        EXPECT_EQ(handed, fs::absolute(given));
    }
}

// --- Channels ---------------------------------------------------------------

TEST(VideoExportChannel, BoundedSendWaitsAndEitherEndClosingIsSeen) {
    auto [sender, receiver] = make_channel<int>(2);
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(sender.send(2));
    // The third send waits until the receiver takes one.
    std::thread third([&sender] { EXPECT_TRUE(sender.send(3)); });
    EXPECT_EQ(receiver.receive(), 1);
    third.join();

    EXPECT_EQ(receiver.receive(), 2);

    // Copies are senders too: the channel disconnects when the last goes, and
    // what was sent is still delivered first.
    Sender<int> copy = sender;
    sender.close();
    EXPECT_TRUE(copy.send(4));
    copy.close();
    std::optional<int> got;
    EXPECT_EQ(receiver.try_receive(got), ReceiveStatus::Message);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(receiver.receive(), 4);
    EXPECT_EQ(receiver.receive(), std::nullopt);
    EXPECT_EQ(receiver.try_receive(got), ReceiveStatus::Disconnected);

    // A sender waiting on a full channel fails when the receiver goes.
    auto [full, reader] = make_channel<int>(1);
    ASSERT_TRUE(full.send(1));
    std::thread waiting([&full] { EXPECT_FALSE(full.send(2)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.close();
    waiting.join();
    EXPECT_FALSE(full.send(3));
}

// --- Draining ---------------------------------------------------------------

// Fills the slot's buffer with `value` + the byte's offset, maps it and marks
// the slot Mapping for `frame`, as after a submission.
void prepare_mapped_slot(const gpu::GpuContext& gpu, ActiveVideoExport& video, size_t slot,
                         uint64_t frame, uint8_t value) {
    const size_t size = size_t{video.padded_row} * video.height;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value + i);
    }
    wgpuQueueWriteBuffer(gpu.queue.get(), video.slots[slot].buffer.get(), 0, bytes.data(), size);
    ASSERT_TRUE(gpu::wait_for_queue(gpu.instance, gpu.queue));
    ASSERT_TRUE(gpu::map_buffer(gpu.instance, video.slots[slot].buffer, WGPUMapMode_Read, 0, size));
    video.slots[slot].state = ReadbackState::Mapping;
    video.slots[slot].frame = frame;
}

// A ring on a headless device whose frame channel the test reads.
class VideoExportGpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu::testing_support::prepare_gpu_test_process();
        Result<gpu::GpuContext> gpu = gpu::open_headless_gpu({}, {});
        ASSERT_TRUE(gpu) << gpu.error()->display();
        gpu_ = std::move(*gpu);
    }

    VideoExportGpu context() const { return {gpu_.instance, gpu_.device, gpu_.queue}; }

    ActiveVideoExport ring(uint32_t width, uint32_t height) {
        return make_video_export_ring(gpu_.device, RendererTextureHandle{1, 1},
                                      VideoExportConfig{"unused.mp4", width, height, 30.0f},
                                      frames_);
    }

    void prepare_mapped_slot(ActiveVideoExport& video, size_t slot, uint64_t frame, uint8_t value) {
        zunt::prepare_mapped_slot(gpu_, video, slot, frame, value);
    }

    // The frames waiting on the channel, without blocking.
    std::vector<std::vector<uint8_t>> sent_frames() {
        std::vector<std::vector<uint8_t>> frames;
        std::optional<EncoderMessage> message;
        while (frames_.try_receive(message) == ReceiveStatus::Message) {
            frames.push_back(std::get<std::vector<uint8_t>>(*message));
        }
        return frames;
    }

    gpu::GpuContext gpu_;
    Receiver<EncoderMessage> frames_;
};

// Width 6: rows of 24 bytes padded to 256. Completions for slots 2, 0, 1
// still send frames 0, 1, 2, each the first 24 bytes of every padded row.
TEST_F(VideoExportGpuTest, FramesGoOutInCaptureOrderWhateverOrderMappingsComplete) {
    ActiveVideoExport video = ring(6, 2);
    ASSERT_EQ(video.padded_row, 256u);
    video.frames_captured = 3;
    const uint8_t first_byte[] = {10, 20, 30};  // slot s holds frame s
    for (size_t slot = 0; slot < 3; ++slot) {
        prepare_mapped_slot(video, slot, slot, first_byte[slot]);
    }
    const auto complete = [&](uint64_t slot) {
        ASSERT_TRUE(video.map_sender.send(MapMessage{std::nullopt, slot, slot}));
        const Status drained = drain_ready_frames(video);
        ASSERT_TRUE(drained) << drained.error()->display();
    };

    complete(2);
    EXPECT_EQ(video.frames_sent, 0u);
    EXPECT_EQ(video.slots[2].state, ReadbackState::Ready);
    EXPECT_TRUE(sent_frames().empty());

    complete(0);
    complete(1);
    EXPECT_EQ(video.frames_sent, 3u);
    const std::vector<std::vector<uint8_t>> frames = sent_frames();
    ASSERT_EQ(frames.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        std::vector<uint8_t> expected;
        for (size_t y = 0; y < 2; ++y) {
            for (size_t x = 0; x < 24; ++x) {
                expected.push_back(static_cast<uint8_t>(first_byte[f] + y * 256 + x));
            }
        }
        EXPECT_EQ(frames[f], expected) << "frame " << f;
    }
    for (const ReadbackSlot& slot : video.slots) {
        EXPECT_EQ(slot.state, ReadbackState::Free);
        EXPECT_EQ(wgpuBufferGetMapState(slot.buffer.get()), WGPUBufferMapState_Unmapped);
    }
}

TEST_F(VideoExportGpuTest, UnexpectedCompletionsAreRefusedWithTheirMessages) {
    struct Case {
        uint64_t slot;
        uint64_t frame;
        const char* error;  // null: the mapping succeeded
        std::string expected;
    };
    const Case cases[] = {
        {5, 0, nullptr, "Video export map callback referenced invalid slot 5"},
        {1, 0, nullptr, "Video export received a map callback for slot 1 that is not Mapping"},
        {0, 3, nullptr,
         "Video export stale map callback: slot 0 expected frame 7, callback was for frame 3"},
        {0, 7, "map_async failed: Aborted",
         "Failed to map video frame 7: map_async failed: Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ActiveVideoExport video = ring(2, 2);
        video.slots[0].state = ReadbackState::Mapping;
        video.slots[0].frame = 7;
        MapMessage message{std::nullopt, c.slot, c.frame};
        if (c.error != nullptr) {
            message.error = c.error;
        }
        ASSERT_TRUE(video.map_sender.send(std::move(message)));
        EXPECT_EQ(error_of(drain_ready_frames(video)), c.expected);
        EXPECT_EQ(video.frames_sent, 0u);
    }
}

// The encoder's end gone: the frame that was ready cannot be handed over.
TEST_F(VideoExportGpuTest, AFrameForAStoppedEncoderFailsWithItsNumber) {
    ActiveVideoExport video = ring(2, 2);
    video.frames_captured = 1;
    prepare_mapped_slot(video, 3, 0, 0);
    frames_.close();
    ASSERT_TRUE(video.map_sender.send(MapMessage{std::nullopt, 3, 0}));
    EXPECT_EQ(error_of(drain_ready_frames(video)),
              "Video encoder worker stopped while sending frame 0: sending on a closed channel");
}

// --- The encoder ------------------------------------------------------------

// A temporary directory whose bin/ holds the stand-in `ffmpeg` and is all of
// PATH (plus the system's directories for the shell's own tools).
class StandInFfmpeg : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) /
                ("zunt_video_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        if (const char* path = std::getenv("PATH")) {
            saved_path_ = path;
        }
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(root_);
    }

    // `body` runs under /bin/sh; an empty body leaves no ffmpeg at all.
    void use_script(const std::string& body) {
        if (!body.empty()) {
            const fs::path script = root_ / "bin" / "ffmpeg";
            std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
            ::chmod(script.c_str(), 0755);
        }
        const std::string bin = (root_ / "bin").string();
        setenv("PATH", body.empty() ? bin.c_str() : (bin + ":/usr/bin:/bin").c_str(), 1);
    }

    // A script line that writes `text` into the file FFmpeg is to make
    // (its last argument).
    static std::string write_output(const std::string& text) {
        return "printf '" + text + "' > \"$(eval echo \\${$#})\"";
    }

    // The names in `dir` other than bin/ and pid.txt: no partial file is
    // left behind.
    static std::vector<std::string> files_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "bin" && name != "pid.txt") {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The script, first writing its process id to pid.txt.
    std::string with_pid_file(const std::string& body) const {
        return "echo $$ > \"" + (root_ / "pid.txt").string() + "\"\n" + body;
    }

    // The stand-in that wrote pid.txt was waited for: no zombie is left. (A
    // child not yet waited for would be waited for here, and found.)
    void expect_reaped() const {
        std::ifstream in(root_ / "pid.txt");
        pid_t pid = 0;
        ASSERT_TRUE(in >> pid) << "the stand-in did not start";
        errno = 0;
        EXPECT_EQ(::waitpid(pid, nullptr, 0), -1) << "FFmpeg " << pid << " was not waited for";
        EXPECT_EQ(errno, ECHILD);
    }

    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    std::string saved_path_;
};

// Runs the worker on a thread of its own with the messages given.
VideoEncoderResult run_encoder(const VideoEncoderRequest& request,
                               std::vector<EncoderMessage> messages, bool finish = true) {
    auto [sender, receiver] = make_channel<EncoderMessage>(kVideoExportQueuedFrames);
    VideoEncoderResult result;
    std::thread worker([&, receiver = std::move(receiver)]() mutable {
        result = run_video_encoder(request, std::move(receiver));
    });
    for (EncoderMessage& message : messages) {
        sender.send(std::move(message));
    }
    if (finish) {
        sender.send(FinishEncoding{});
    }
    sender.close();
    worker.join();
    return result;
}

// The stand-in records its arguments and its input: the frames arrive whole,
// in order, after the arguments of the request; the output's directory is
// made first.
TEST_F(StandInFfmpeg, FramesArePipedInOrderToFfmpegStartedWithTheRequest) {
    use_script("printf '%s\\n' \"$@\" > \"" + (root_ / "args.txt").string() + "\"\ncat > \"" +
               (root_ / "frames.bin").string() + "\"\n" + write_output("video"));
    const fs::path output = root_ / "made" / "by" / "export" / "clip.mp4";
    const VideoEncoderRequest request{output, 4, 2, 24.0f};
    std::vector<EncoderMessage> frames;
    for (uint8_t f = 0; f < 3; ++f) {
        frames.emplace_back(std::vector<uint8_t>(32, static_cast<uint8_t>('a' + f)));
    }
    const VideoEncoderResult result = run_encoder(request, std::move(frames));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, output);
    EXPECT_TRUE(fs::is_directory(output.parent_path()));

    // FFmpeg wrote beside the output ("clip.<pid>.<n>.tmp.mp4"), and that
    // file became the output.
    std::vector<std::string> args = ffmpeg_arguments(request);
    std::istringstream given(read_text(root_ / "args.txt"));
    std::vector<std::string> handed;
    for (std::string line; std::getline(given, line);) {
        handed.push_back(line);
    }
    ASSERT_EQ(handed.size(), args.size());
    const fs::path partial = handed.back();
    EXPECT_EQ(partial.parent_path(), output.parent_path());
    EXPECT_EQ(partial.filename().string().rfind(fmt::format("clip.{}.", ::getpid()), 0), 0u)
        << partial;
    EXPECT_EQ(partial.extension(), ".mp4");
    handed.pop_back();
    args.pop_back();
    EXPECT_EQ(handed, args);
    EXPECT_EQ(read_text(output), "video");
    EXPECT_EQ(files_in(output.parent_path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(read_text(root_ / "frames.bin"),
              std::string(32, 'a') + std::string(32, 'b') + std::string(32, 'c'));
}

// Only the standard descriptors reach FFmpeg: its input is the pipe, its
// output /dev/null.
TEST_F(StandInFfmpeg, FfmpegInheritsNoDescriptorOfOurs) {
    const int ours = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    ASSERT_GE(ours, 0);
    use_script("ls /proc/self/fd > \"" + (root_ / "fds.txt").string() +
               "\"\nout=$(readlink /proc/$$/fd/1)\necho \"$out\" > \"" +
               (root_ / "stdout.txt").string() + "\"\ncat > /dev/null\n" + write_output("video"));
    const VideoEncoderResult result = run_encoder({root_ / "clip.mp4", 2, 2, 30.0f}, {});
    ::close(ours);
    ASSERT_TRUE(result) << result.error();
    // 0, 1, 2 and the descriptor ls opens to read the directory.
    std::istringstream listed(read_text(root_ / "fds.txt"));
    std::vector<int> fds;
    for (int fd = 0; listed >> fd;) {
        fds.push_back(fd);
    }
    EXPECT_EQ(fds.size(), 4u) << read_text(root_ / "fds.txt");
    EXPECT_EQ(read_text(root_ / "stdout.txt"), "/dev/null\n");
}

TEST_F(StandInFfmpeg, FailuresOfTheWorkerEndItWithTheirMessages) {
    struct Case {
        std::string name;
        std::string script;  // empty: no ffmpeg on PATH
        size_t frame_bytes;  // of each of the two frames sent
        bool finish;
        std::string expected;
    };
    // 256 x 128 x 4 bytes: more than a pipe holds, so the write meets the
    // stand-in's end whenever it exits.
    const size_t big = 256 * 128 * 4;
    const Case cases[] = {
        {"missing", "", big, true,
         "Could not launch FFmpeg: No such file or directory (os error 2)"},
        {"exits at once", "exit 3", big, true,
         "Could not write frame 0 to FFmpeg: FFmpeg exited unsuccessfully: exit status: 3"},
        {"says why it exits", "echo 'Unknown encoder' >&2\nexit 8", big, true,
         "Could not write frame 0 to FFmpeg: FFmpeg exited unsuccessfully: exit status: 8: "
         "Unknown encoder"},
        {"killed", "kill -9 $$", big, true,
         "Could not write frame 0 to FFmpeg: FFmpeg exited unsuccessfully: signal: 9"},
        {"refuses the stream", "cat > /dev/null\nexit 1", big, true,
         "FFmpeg exited unsuccessfully: exit status: 1"},
        {"refuses the stream, saying why",
         "cat > /dev/null\nprintf 'frame=  2\\rclip.mp4: No space left on device\\n\\n' >&2\nexit "
         "1",
         big, true,
         "FFmpeg exited unsuccessfully: exit status: 1: clip.mp4: No space left on device"},
        {"malformed frame", "cat > /dev/null", 5, true,
         "Encoder received malformed frame 0: expected 131072 bytes, got 5"},
        {"no finish", "cat > /dev/null", big, false,
         "Video encoder command channel disconnected before Finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "bin" / "ffmpeg");
        fs::remove(root_ / "pid.txt");
        use_script(c.script.empty() ? "" : with_pid_file(c.script));
        std::vector<EncoderMessage> frames;
        frames.emplace_back(std::vector<uint8_t>(c.frame_bytes));
        frames.emplace_back(std::vector<uint8_t>(c.frame_bytes));
        const VideoEncoderResult result =
            run_encoder({root_ / "clip.mp4", 256, 128, 30.0f}, std::move(frames), c.finish);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        // FFmpeg is ended at once after a failure of ours, perhaps before it
        // wrote its pid.
        if (!c.script.empty() && fs::exists(root_ / "pid.txt")) {
            expect_reaped();
        }
    }

    // The output's directory cannot be made under a file.
    use_script("cat > /dev/null");
    std::ofstream(root_ / "file") << "x";
    const VideoEncoderResult no_directory =
        run_encoder({root_ / "file" / "clip.mp4", 2, 2, 30.0f}, {});
    ASSERT_FALSE(no_directory);
    EXPECT_EQ(no_directory.error(), "Could not create video export directory '" +
                                        (root_ / "file").string() +
                                        "': Not a directory (os error 20)");
}

// A clip that fails, however it fails, leaves the file that was at its path
// as it was and no partial file beside it.
TEST_F(StandInFfmpeg, AFailedClipLeavesTheEarlierFileAndNoPartialOne) {
    struct Case {
        std::string name;
        std::string script;
        std::optional<uint64_t> asked;  // none: the channel closes without Finish
        std::string expected;
    };
    const std::string writes = write_output("part") + "\n";
    const Case cases[] = {
        {"exits unsuccessfully", writes + "cat > /dev/null\nexit 1", 2,
         "FFmpeg exited unsuccessfully: exit status: 1"},
        {"killed", writes + "cat > /dev/null\nkill -9 $$", 2,
         "FFmpeg exited unsuccessfully: signal: 9"},
        {"abandoned", writes + "cat > /dev/null", std::nullopt,
         "Video encoder command channel disconnected before Finish"},
        {"fewer frames than asked", "cat > /dev/null\n" + write_output("part"), 3,
         "FFmpeg was given 2 frames of the 3 asked for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "out");
        fs::create_directories(root_ / "out");
        std::ofstream(root_ / "out" / "clip.mp4") << "good";
        use_script(c.script);
        std::vector<EncoderMessage> messages;
        messages.emplace_back(std::vector<uint8_t>(16));
        messages.emplace_back(std::vector<uint8_t>(16));
        if (c.asked) {
            messages.emplace_back(FinishEncoding{c.asked});
        }
        const VideoEncoderResult result =
            run_encoder({root_ / "out" / "clip.mp4", 2, 2, 30.0f}, std::move(messages), false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(read_text(root_ / "out" / "clip.mp4"), "good");
        EXPECT_EQ(files_in(root_ / "out"), std::vector<std::string>{"clip.mp4"});
    }
}

// An FFmpeg that neither exits once its input has closed nor heeds SIGTERM
// is ended after the request's timeout, or at once when the request is
// cancelled; either way it is reaped and the clip fails.
TEST_F(StandInFfmpeg, AnFfmpegThatDoesNotExitIsEnded) {
    use_script(with_pid_file("trap '' TERM\ncat > /dev/null\nexec sleep 60"));
    // Finish goes once the stand-in runs, so that it is the one ended.
    const auto run_until_ended = [&](const VideoEncoderRequest& request) {
        fs::remove(root_ / "pid.txt");
        auto [sender, receiver] = make_channel<EncoderMessage>(kVideoExportQueuedFrames);
        VideoEncoderResult result;
        std::thread worker([&, receiver = std::move(receiver)]() mutable {
            result = run_video_encoder(request, std::move(receiver));
        });
        while (!fs::exists(root_ / "pid.txt")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sender.send(FinishEncoding{});
        worker.join();
        expect_reaped();
        return result;
    };
    VideoEncoderRequest request{root_ / "clip.mp4", 2, 2, 30.0f};
    request.exit_timeout = std::chrono::milliseconds(50);
    const VideoEncoderResult timed_out = run_until_ended(request);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error(),
              "FFmpeg did not exit within 0.05 s after its input closed and was ended");

    request.exit_timeout = std::chrono::hours(1);
    request.cancel = std::make_shared<std::atomic<bool>>(true);
    const VideoEncoderResult cancelled = run_until_ended(request);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(),
              "FFmpeg was ended before it finished the clip: a quit was requested");
    fs::remove(root_ / "pid.txt");
    EXPECT_EQ(files_in(root_), std::vector<std::string>{});
}

// --- Finishing --------------------------------------------------------------

class VideoExportFinishTest : public StandInFfmpeg {
  protected:
    void SetUp() override {
        StandInFfmpeg::SetUp();
        gpu::testing_support::prepare_gpu_test_process();
        Result<gpu::GpuContext> gpu = gpu::open_headless_gpu({}, {});
        ASSERT_TRUE(gpu) << gpu.error()->display();
        gpu_ = std::move(*gpu);
    }

    Result<ActiveVideoExport> start(const fs::path& output, uint32_t width = 4, uint32_t height = 2,
                                    float fps = 30.0f) {
        return start_video_export(gpu_.device, RendererTextureHandle{1, 1},
                                  VideoExportConfig{output, width, height, fps}, &retired_);
    }
    Result<fs::path> finish(ActiveVideoExport video) {
        return finish_video_export(std::move(video), {gpu_.instance, gpu_.device, gpu_.queue});
    }

    gpu::GpuContext gpu_;
    RetiredVideoEncoders retired_;
};

TEST_F(VideoExportFinishTest, FinishReportsWhatTheEncoderOrTheFileSays) {
    struct Case {
        std::string name;
        std::string script;
        std::string expected;  // with {out} for the output path
    };
    const Case cases[] = {
        {"no frames, ffmpeg missing", "",
         "Could not launch FFmpeg: No such file or directory (os error 2)"},
        {"no file", "cat > /dev/null",
         "FFmpeg completed but video output '{out}' is unavailable: No such file or directory "
         "(os error 2)"},
        {"empty file", "cat > /dev/null\n: > \"$(eval echo \\${$#})\"",
         "FFmpeg produced an empty video file: {out}"},
        {"a file", "cat > /dev/null\necho video > \"$(eval echo \\${$#})\"", "(success)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "bin" / "ffmpeg");
        use_script(c.script);
        const fs::path output = root_ / (c.name + ".mp4");
        Result<ActiveVideoExport> video = start(output);
        ASSERT_TRUE(video) << video.error()->display();
        const Result<fs::path> finished = finish(std::move(*video));
        std::string expected = c.expected;
        if (const size_t at = expected.find("{out}"); at != std::string::npos) {
            expected.replace(at, 5, output.string());
        }
        if (expected == "(success)") {
            ASSERT_TRUE(finished) << finished.error()->display();
            EXPECT_EQ(*finished, output);
        } else {
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error()->display(), expected);
        }
    }
}

// A frame handed over after the worker stopped fails with why the worker
// stopped, after the closed channel; the worker reaped FFmpeg.
TEST_F(VideoExportFinishTest, AFrameForAStoppedWorkerSaysWhyItStopped) {
    struct Case {
        std::string name;
        std::string script;  // empty: no ffmpeg on PATH
        fs::path output;
        std::string reason;
    };
    std::ofstream(root_ / "file") << "x";
    const std::string exited = "Could not write frame 0 to FFmpeg: FFmpeg exited unsuccessfully: ";
    const Case cases[] = {
        {"ffmpeg missing", "", root_ / "clip.mp4",
         "Could not launch FFmpeg: No such file or directory (os error 2)"},
        {"ffmpeg exits at once", "exit 1", root_ / "clip.mp4", exited + "exit status: 1"},
        {"disk full", "cat > /dev/full", root_ / "clip.mp4",
         exited + "exit status: 1: cat: write error: No space left on device"},
        {"no directory", "cat > /dev/null", root_ / "file" / "clip.mp4",
         "Could not create video export directory '" + (root_ / "file").string() +
             "': Not a directory (os error 20)"},
    };
    // Frames of 512 x 256 x 4 bytes: more than the pipe and cat's buffer
    // hold, so the first write meets the stand-in's end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "bin" / "ffmpeg");
        fs::remove(root_ / "pid.txt");
        use_script(c.script.empty() ? "" : with_pid_file(c.script));
        Result<ActiveVideoExport> video = start(c.output, 512, 256);
        ASSERT_TRUE(video) << video.error()->display();
        // The worker may take a few frames into the channel before it ends.
        Status drained;
        for (uint64_t frame = 0; frame < 8 && drained; ++frame) {
            const size_t slot = frame % kVideoExportSlots;
            prepare_mapped_slot(gpu_, *video, slot, frame, 0);
            video->frames_captured = frame + 1;
            ASSERT_TRUE(video->map_sender.send(MapMessage{std::nullopt, slot, frame}));
            drained = drain_ready_frames(*video);
        }
        ASSERT_FALSE(drained);
        EXPECT_EQ(drained.error()->display(),
                  fmt::format("Video encoder worker stopped while sending frame {}: sending on a "
                              "closed channel: {}",
                              video->frames_sent, c.reason));
        if (fs::exists(root_ / "pid.txt")) {
            expect_reaped();
        }
    }
}

// Finishing asks for the frames captured, and waits for FFmpeg only until a
// quit is requested.
TEST_F(VideoExportFinishTest, AQuitRequestEndsTheWaitForFfmpeg) {
    use_script("trap '' TERM\ncat > /dev/null\nexec sleep 60");
    Result<ActiveVideoExport> video = start(root_ / "clip.mp4");
    ASSERT_TRUE(video) << video.error()->display();
    int asked = 0;
    const Result<fs::path> finished = finish_video_export(
        std::move(*video), {gpu_.instance, gpu_.device, gpu_.queue}, [&] { return ++asked >= 3; });
    EXPECT_EQ(error_of(finished),
              "FFmpeg was ended before it finished the clip: a quit was requested");
    EXPECT_EQ(asked, 3);
}

// The fps shows in plain decimal.
TEST_F(VideoExportFinishTest, TheStartLineShowsTheRequest) {
    use_script("cat > /dev/null");
    ::testing::internal::CaptureStdout();
    Result<ActiveVideoExport> video = start(root_ / "clip.mp4", 4, 2, 1e-8f);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(video) << video.error()->display();
    EXPECT_EQ(printed, "[video-export] starting encoder: 4x2 @ 0.00000001 fps -> " +
                           (root_ / "clip.mp4").string() + "\n");
}

// A copy recorded but never submitted, and a mapping whose completion never
// comes, end the export instead of waiting for ever; its encoder thread is
// kept to be joined.
TEST_F(VideoExportFinishTest, FinishNeverWaitsForASlotThatCannotComplete) {
    use_script("cat > /dev/null");
    struct Case {
        ReadbackState state;
        std::string expected;
    };
    const Case cases[] = {
        {ReadbackState::PendingSubmit,
         "Video export finish() called while a readback copy is still PendingSubmit. Call "
         "after_submit() after queue.submit() before finalizing the export."},
        {ReadbackState::Mapping,
         "Video export read-back of frame 0 never completed after the GPU went idle"},
    };
    for (const Case& c : cases) {
        Result<ActiveVideoExport> video = start(root_ / "clip.mp4");
        ASSERT_TRUE(video) << video.error()->display();
        video->slots[1].state = c.state;
        video->slots[1].frame = 0;
        video->frames_captured = 1;
        EXPECT_EQ(error_of(finish(std::move(*video))), c.expected);
    }
    EXPECT_EQ(retired_.count(), 2u);
    retired_.join_all();
}

}  // namespace
}  // namespace zunt
