// The showcase's animation clock while it records a clip: every frame moves
// the demo on by one clip frame (1/30 s), however long the frame took, so a
// clip plays at its own speed on a slow machine and on a fast one. Runs on
// an engine without a window or GPU.
#include <gtest/gtest.h>

#include <cstdlib>

#include "clip_recording.hpp"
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

}  // namespace
}  // namespace showcase
