// The video export through the renderer's frames (under Xvfb), with a
// stand-in FFmpeg script on PATH that keeps the raw frames it receives: the
// checks of begin_video_export against the renderer's textures, every frame
// captured in order through the ring, the passes' frame time, the capture
// failures that end an export, and a renderer torn down mid-export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "engine_test_support.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/renderer.hpp"
#include "renderer_test_support.hpp"

namespace zunt {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 100;  // rows of 400 bytes read back as 512
constexpr uint32_t kHeight = 20;

// The colour of the n-th draw, as bytes.
std::array<uint8_t, 4> draw_color(int n) {
    return {static_cast<uint8_t>(5 + 20 * n), 100, 200, 255};
}

// Clears the target to the colour of its n-th draw and records the frame
// time that every draw saw.
class ClearTargetPass final : public Pass {
  public:
    ClearTargetPass(RendererTextureHandle target, std::shared_ptr<std::vector<float>> times)
        : target_(target), times_(std::move(times)) {}
    std::string get_label() const override { return "clear_target"; }
    Status init(ZuntRenderer&) override { return {}; }
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer, const gpu::Texture&,
                const gpu::TextureView&, const PassFrame& frame) override {
        const std::array<uint8_t, 4> c = draw_color(draws_++);
        const WGPUColor color{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
        const WGPURenderPassColorAttachment attachment = pass_helpers::color_attachment(
            *renderer.get_render_target_view(target_), WGPULoadOp_Clear, color);
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderEnd(pass.get());
        times_->push_back(frame.frame_time_ms);
        return {};
    }

  private:
    RendererTextureHandle target_;
    std::shared_ptr<std::vector<float>> times_;
    int draws_ = 0;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Threads of this process with the given name.
int threads_named(const std::string& name) {
    int count = 0;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm = read_text(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        count += comm == name;
    }
    return count;
}

class VideoExportFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        root_ = fs::path(::testing::TempDir()) /
                ("zunt_video_frame_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        // The stand-in keeps its input and writes a small "video" at the
        // path it was given last.
        const fs::path script = root_ / "bin" / "ffmpeg";
        std::ofstream(script) << "#!/bin/sh\ncat > \"" << (root_ / "frames.raw").string()
                              << "\"\necho video > \"$(eval echo \\${$#})\"\n";
        ::chmod(script.c_str(), 0755);
        if (const char* path = std::getenv("PATH")) {
            saved_path_ = path;
        }
        setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

        window_ = testing::make_test_window(kWidth, kHeight);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), testing::window_config(kWidth, kHeight));
        ASSERT_TRUE(renderer) << renderer.error()->display();
        renderer_ = renderer->get();
        engine_ =
            std::make_unique<Engine>(std::make_unique<testing::FakeGame>(journal_, nullptr), root_,
                                     std::move(*renderer), testing::window_config(kWidth, kHeight));
        Status initialised = engine_->initialize(Extent2D{kWidth, kHeight});
        ASSERT_TRUE(initialised) << initialised.error()->display();
        const SceneHandle handle = *engine_->scene_manager().create_scene("video_test");
        ASSERT_TRUE(engine_->scene_manager().set_active_scene(handle));
        scene_ = *engine_->scene_manager().get_scene_mut(handle);
    }
    void TearDown() override {
        engine_.reset();
        window_.reset();
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(root_);
    }

    // A surface-sized target of `format` that the clearing pass draws.
    RendererTextureHandle use_target(WGPUTextureFormat format) {
        Result<RendererTextureHandle> target = renderer_->create_render_target(PassTextureDesc{
            "final_output", PassTextureSize{PassTextureSizeKind::Surface, 0, 0}, format});
        EXPECT_TRUE(target) << target.error()->display();
        std::vector<std::unique_ptr<Pass>> passes;
        passes.push_back(std::make_unique<ClearTargetPass>(*target, times_));
        EXPECT_TRUE(renderer_->set_passes(std::move(passes)));
        return *target;
    }

    Status render() {
        Timer timer;
        timer.begin_context("Render");
        return renderer_->render(EntityHandle{1, 1}, *scene_, engine_->global_components(), timer,
                                 engine_->resource_manager(), 16.0f);
    }

    fs::path root_;
    std::string saved_path_;
    testing::Journal journal_ = testing::make_journal();
    platform::WindowRef window_;
    Renderer* renderer_ = nullptr;  // owned by the engine
    std::unique_ptr<Engine> engine_;
    Scene* scene_ = nullptr;
    std::shared_ptr<std::vector<float>> times_ = std::make_shared<std::vector<float>>();
};

TEST_F(VideoExportFrameTest, BeginChecksTheSourceAmongTheRenderersTextures) {
    const RendererTextureHandle target = use_target(WGPUTextureFormat_RGBA8Unorm);
    struct Case {
        RendererTextureHandle source;
        uint32_t width;
        std::string expected;
    };
    const Case cases[] = {
        {RendererTextureHandle{target.version + 2, target.index}, kWidth,
         "Video export source missing"},
        {RendererTextureHandle{1, 500}, kWidth, "Video export source missing"},
        {target, 64, "Video export target is 100x20, expected 64x20"},
    };
    for (const Case& c : cases) {
        const Status begun = renderer_->begin_video_export(
            c.source, VideoExportConfig{root_ / "clip.mp4", c.width, kHeight, 30.0f});
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error()->display(), c.expected);
        EXPECT_FALSE(renderer_->video_export_active());
    }
    const Result<fs::path> none = renderer_->finish_video_export();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error()->display(), "No video export active");
}

// Seven frames go round the five slots; each reaches FFmpeg unpadded and in
// order. A second begin is refused and leaves the export running. The passes
// step by 1000 / 30 ms while the export runs.
TEST_F(VideoExportFrameTest, EveryFrameDrawnReachesFfmpegInOrder) {
    const RendererTextureHandle target = use_target(WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(render());  // before the export: draw 0
    const fs::path output = root_ / "out" / "clip.mp4";
    ASSERT_TRUE(
        renderer_->begin_video_export(target, VideoExportConfig{output, kWidth, kHeight, 30.0f}));
    EXPECT_TRUE(renderer_->video_export_active());
    EXPECT_EQ(threads_named("zunt-video-enco"), 1);
    constexpr int kFrames = 7;
    for (int i = 0; i < kFrames; ++i) {
        const Status rendered = render();
        ASSERT_TRUE(rendered) << rendered.error()->display();
        if (i == 2) {
            const Status again = renderer_->begin_video_export(
                target, VideoExportConfig{root_ / "other.mp4", kWidth, kHeight, 30.0f});
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error()->display(), "Video export already active");
        }
    }
    const Result<fs::path> finished = renderer_->finish_video_export();
    ASSERT_TRUE(finished) << finished.error()->display();
    EXPECT_EQ(*finished, output);
    EXPECT_FALSE(renderer_->video_export_active());
    EXPECT_EQ(threads_named("zunt-video-enco"), 0);
    ASSERT_TRUE(render());  // after: the frame time is the caller's again

    const std::string raw = read_text(root_ / "frames.raw");
    const size_t frame_size = size_t{kWidth} * kHeight * 4;
    ASSERT_EQ(raw.size(), frame_size * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const std::array<uint8_t, 4> color = draw_color(f + 1);
        size_t wrong = 0;
        for (size_t i = 0; i < frame_size; ++i) {
            wrong += static_cast<uint8_t>(raw[f * frame_size + i]) != color[i % 4];
        }
        EXPECT_EQ(wrong, 0u) << "frame " << f;
    }
    ASSERT_EQ(times_->size(), size_t{kFrames + 2});
    EXPECT_EQ(times_->front(), 16.0f);
    for (int i = 1; i <= kFrames; ++i) {
        EXPECT_EQ((*times_)[i], 1000.0f / 30.0f);
    }
    EXPECT_EQ(times_->back(), 16.0f);
}

// A float source fails at the first frame, a source that follows the window
// at the first frame after a resize.
TEST_F(VideoExportFrameTest, ACaptureFailureEndsTheExportInThatFrame) {
    struct Case {
        std::string name;
        WGPUTextureFormat format;
        bool resize;
        std::string expected;
    };
    const Case cases[] = {
        {"float source", WGPUTextureFormat_RGBA16Float, false,
         "Video export currently expects an RGBA8 final_output texture, got Rgba16Float"},
        {"resized source", WGPUTextureFormat_RGBA8UnormSrgb, true,
         "Video export source size mismatch: expected 100x20, got 120x20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer_->resize(kWidth, kHeight);
        const RendererTextureHandle target = use_target(c.format);
        ASSERT_TRUE(renderer_->begin_video_export(
            target, VideoExportConfig{root_ / "clip.mp4", kWidth, kHeight, 30.0f}));
        if (c.resize) {  // one frame exported, then the window grows
            ASSERT_TRUE(render());
            renderer_->resize(120, kHeight);
        }
        const uint32_t frames = renderer_->frame_counter();
        const Status failed = render();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error()->display(), c.expected);
        EXPECT_FALSE(renderer_->video_export_active());
        // The frame still counts: its passes all ran.
        EXPECT_EQ(renderer_->frame_counter(), frames + 1);
        EXPECT_EQ(renderer_->finish_video_export().error()->display(), "No video export active");
    }
}

// The encoder thread runs code of the library that made the renderer: it
// has ended when the renderer is gone. The clip never finished: FFmpeg was
// ended and neither the clip nor a partial file of it is left.
TEST_F(VideoExportFrameTest, TearingDownTheRendererEndsARunningExport) {
    const RendererTextureHandle target = use_target(WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(renderer_->begin_video_export(
        target, VideoExportConfig{root_ / "clip.mp4", kWidth, kHeight, 30.0f}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(render());
    }
    EXPECT_EQ(threads_named("zunt-video-enco"), 1);
    engine_.reset();
    EXPECT_EQ(threads_named("zunt-video-enco"), 0);
    for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename().string().find("clip"), std::string::npos)
            << entry.path();
    }
}

}  // namespace
}  // namespace zunt
