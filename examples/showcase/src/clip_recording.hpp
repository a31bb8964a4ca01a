// Recording a clip of the showcase: with ZUNT_SHOWCASE_CLIP set to a file
// path, the showcase records its first ZUNT_SHOWCASE_CLIP_FRAMES frames
// (150 when unset: five seconds at 30 frames per second) as an H.264 video
// through the renderer's video export, prints the file's path and closes.
//
// The export needs an RGBA8 render target of the render size holding the
// final image. The showcase builds the engine's render graph itself, with
// one more pass after the debug window: it copies the finished surface into
// that target, so the clip shows exactly what the window shows.
#pragma once

#include "zunt_game_api.hpp"

namespace showcase {

// Does nothing when ZUNT_SHOWCASE_CLIP is unset or empty. Otherwise
// registers the Game-phase system that starts, feeds and ends the
// recording. Fails on a frame count that is not a positive decimal number.
zunt::Status start_clip_recording_if_asked(zunt::Engine& engine);

// The time in seconds by which the demo's animation moves on this frame:
// while a clip is asked for and not yet written, one clip frame (1/30 s), so
// that the clip plays at its own speed however fast the machine draws;
// otherwise `real_seconds`, the frame's own time.
float animation_step(const zunt::Engine& engine, float real_seconds);

}  // namespace showcase
