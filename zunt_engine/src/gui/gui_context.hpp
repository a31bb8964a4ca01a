// The GUI library's context as the GUI pass drives it: made once with the
// engine's look, then fed each frame's window events and run with the
// frame's interface callback. Its draw data and font atlas go to a GPU
// renderer; nothing here touches the GPU.
//
// Per frame, the GUI pass:
//   ImDrawData* draw = context.run_frame(input, client.take_events(), ui);
// and uploads `font_atlas()` once before the first frame it draws.
#pragma once

#include <SDL_events.h>
#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ecs/components/gui_client.hpp"
#include "ecs/systems/repeat_throttle.hpp"
#include "gui/gui_input.hpp"

struct ImDrawData;
struct ImGuiContext;

namespace zunt {

struct GuiFrameInput {
    uint32_t surface_width = 0;  // physical pixels
    uint32_t surface_height = 0;
    float pixels_per_point = 1.0f;  // 1: GUI points are physical pixels
    // Where the pointer is before this frame's events (the engine's mouse
    // position, physical pixels).
    glm::vec2 mouse_position{0.0f, 0.0f};
    // Time since the previous GUI frame; raised to kMinDeltaSeconds when
    // smaller (the engine's first frame takes no time), as the GUI library
    // needs a positive one.
    float delta_seconds = 0.0f;
};

// The font atlas in RGBA8, rows top to bottom; owned by the context.
struct GuiFontAtlas {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

class GuiContext {
  public:
    static constexpr float kMinDeltaSeconds = 1.0e-4f;
    // Most events kept waiting for later frames (see apply_gui_input).
    static constexpr size_t kMaxPendingEvents = GuiClient::kMaxQueuedEvents;

    // A context with the dark theme (window corners rounded by 2), no
    // settings file, the key map of gui_input and a built font atlas.
    GuiContext();
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    ImGuiContext* get() const { return context_; }

    GuiFontAtlas font_atlas() const;
    // What the renderer's draw commands carry for the font texture.
    void set_font_texture_id(void* texture_id);

    // Translates the events, runs one GUI frame (screen from (0, 0) to the
    // surface size in points) with `ui` (an empty frame without one) and
    // returns its draw data, valid until the next run_frame. What `ui`
    // leaves open (a window without its End(), a pushed ID, ...) is ended
    // after it, with an error line naming it (the same line at most once a
    // second while it repeats). A rule of the GUI library that `ui` breaks
    // (a PopID without a PushID, one End() too many, ...) stops it there,
    // and an exception it throws is caught: the frame is recovered the same
    // way and the line names the slip or the exception. An exception stops
    // the program instead when `ui` says so (errors_fatal).
    ImDrawData* run_frame(const GuiFrameInput& input, std::span<const SDL_Event> events,
                          const GuiUiCallback* ui);

    const GuiInputTranslator& translator() const { return translator_; }

  private:
    // Recovers the frame after the callback: the line to log (`broken`, the
    // error that cut the callback short, then what was ended), or nothing
    // when all was well.
    std::optional<std::string> finish_unfinished_ui(std::optional<std::string> broken);

    ImGuiContext* context_ = nullptr;
    RepeatThrottle unfinished_ui_log_;
    GuiInputTranslator translator_;
    // Events of earlier frames still to apply, then this frame's.
    std::vector<GuiInputEvent> pending_;
};

}  // namespace zunt
