// The showcase's animation clock while it records a clip: every frame moves
// the demo on by one clip frame (1/30 s), however long the frame took, so a
// clip plays at its own speed on a slow machine and on a fast one; and the
// recording stops once the export has failed. Runs on an engine without a
// window or GPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "clip_recording.hpp"
#include "ecs/components/gui_component.hpp"
#include "ecs/components/render_state_component.hpp"
#include "engine_test_support.hpp"

namespace showcase {
namespace {

TEST(ShowcaseClipTiming, WhileAClipIsRecordedEachFrameMovesTheDemoOnByOneClipFrame) {
    zunt::testing::EngineBuild build = zunt::testing::make_engine();
    zunt::Engine& engine = *build.engine;
    const float frame_times[] = {0.0f, 0.004f, 0.1f, 0.75f};  // seconds

    // No clip asked for: the frame's own time.
    ::unsetenv("ZUNT_SHOWCASE_CLIP");
    ASSERT_TRUE(start_clip_recording_if_asked(engine));
    for (const float real : frame_times) {
        EXPECT_EQ(animation_step(engine, real), real);
    }

    ::setenv("ZUNT_SHOWCASE_CLIP", "clip.mp4", 1);
    const zunt::Status asked = start_clip_recording_if_asked(engine);
    ::unsetenv("ZUNT_SHOWCASE_CLIP");
    ASSERT_TRUE(asked) << asked.error()->display();
    for (const float real : frame_times) {
        EXPECT_FLOAT_EQ(animation_step(engine, real), 1.0f / 30.0f) << real;
    }
}

// A renderer whose export starts and then fails as a frame of it would.
class FailingExportRenderer final : public zunt::testing::RecordingRenderer {
  public:
    using RecordingRenderer::RecordingRenderer;
    zunt::Status begin_video_export(zunt::RendererTextureHandle, zunt::VideoExportConfig) override {
        active = true;
        return {};
    }
    zunt::Result<std::filesystem::path> finish_video_export() override {
        ++finishes;
        return zunt::fail("No video export active");
    }
    bool video_export_active() const override { return active; }

    bool active = false;
    int finishes = 0;
};

// An export that fails mid-clip ends the recording in the next frame: the
// clock runs in real time again and nothing waits for the rest of the clip.
TEST(ShowcaseClipTiming, TheRecordingStopsOnceTheExportHasFailed) {
    zunt::testing::NoColour no_colour;
    auto owned = std::make_unique<FailingExportRenderer>(zunt::testing::make_journal());
    FailingExportRenderer& renderer = *owned;
    zunt::Engine engine(
        std::make_unique<zunt::testing::FakeGame>(zunt::testing::make_journal(), nullptr),
        "/tmp/zunt_test_res", std::move(owned),
        zunt::EngineConfig::from_ini("PANIC_ON_GAME_ERRORS=false"));
    ASSERT_TRUE(engine.add_global_component(zunt::GuiComponent::create()));
    ASSERT_TRUE(engine.add_global_component(zunt::RenderStateComponent{}));
    ::setenv("ZUNT_SHOWCASE_CLIP", "clip.mp4", 1);
    ::setenv("ZUNT_SHOWCASE_CLIP_FRAMES", "900", 1);
    const zunt::Status asked = start_clip_recording_if_asked(engine);
    ::unsetenv("ZUNT_SHOWCASE_CLIP");
    ::unsetenv("ZUNT_SHOWCASE_CLIP_FRAMES");
    ASSERT_TRUE(asked) << asked.error()->display();

    engine.update(0, 16'000'000);  // starts the export
    ASSERT_TRUE(renderer.active);
    engine.update(0, 16'000'000);
    EXPECT_FLOAT_EQ(animation_step(engine, 0.25f), 1.0f / 30.0f);
    renderer.active = false;  // a frame of the export failed
    zunt::testing::LogCapture log;
    engine.update(0, 16'000'000);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("The showcase's clip stopped after 1 of 900 frames: its export "
                                "failed"),
              std::string::npos)
        << log.lines[0];
    EXPECT_FLOAT_EQ(animation_step(engine, 0.25f), 0.25f);
    EXPECT_EQ(renderer.finishes, 0);
}

}  // namespace
}  // namespace showcase
