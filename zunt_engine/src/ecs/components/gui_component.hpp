// The debug window's global component.
//
// `gui_system` builds the window's interface callback once per frame with
// `GuiComponent::get_ui` and leaves it in the shared `GuiClient`, where the
// GUI pass takes it together with the queued window events.
#pragma once

#include <array>
#include <memory>

#include "ecs/components/gui_client.hpp"
#include "gui/clipboard_copy.hpp"

namespace zunt {

class Engine;
struct ProfilerWindowState;

struct GuiComponent {
    std::shared_ptr<GuiClient> client;
    // Drawn before the engine's window every frame; set by the game. Must be
    // callable from any thread.
    std::shared_ptr<const GuiUiCallback> custom_ui;
    // When true only `custom_ui` is drawn.
    bool hide_debug_window = false;
    // The clipboard copies started by the window's "[C]" button. The
    // component is their only owner (callbacks hold it weakly), so dropping
    // it, as the engine does when it goes, waits for every copy in flight.
    std::shared_ptr<ClipboardCopier> clipboard;
    // The debug window's states of the last two frames: get_ui writes over
    // one that no callback holds any more, so that copying the timings every
    // frame reuses memory.
    std::array<std::shared_ptr<ProfilerWindowState>, 2> recycled_states;

    // A component with a new, empty client and no copies.
    static GuiComponent create();

    // This frame's interface callback: `custom_ui`, then (unless hidden) the
    // debug window with a copy of every system's timings, the active scene's
    // entity count and the engine's frame time. Owns its data. Without a
    // GuiComponent it draws the window only, and "[C]" copies nothing.
    static GuiUiCallback get_ui(Engine& engine);
};

}  // namespace zunt
