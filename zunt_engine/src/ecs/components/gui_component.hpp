// The debug window's global component and its bridge to the GUI render pass.
//
// `gui_system` hands the pass one interface callback per frame through the
// shared `GuiClient`; the pass takes it and runs it in its GUI frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct ImGuiContext;

namespace zunt {

class Engine;

// Draws with the GUI library's context. Owns its data, so it may move to
// another thread.
using GuiUiCallback = std::function<void(ImGuiContext*)>;

// Shared by reference count between the GuiComponent and the GUI pass.
class GuiClient {
  public:
    // Replaces (and destroys) a callback that was not taken yet.
    void set_ui(GuiUiCallback ui);
    std::optional<GuiUiCallback> take_ui();

  private:
    std::mutex ui_mutex_;
    std::optional<GuiUiCallback> ui_;
};

struct GuiComponent {
    std::shared_ptr<GuiClient> client;
    // Drawn before the engine's window every frame; set by the game.
    std::shared_ptr<const GuiUiCallback> custom_ui;
    // When true only `custom_ui` is drawn.
    bool hide_debug_window = false;

    // A component with a new, empty client.
    static GuiComponent create();

    // This frame's interface callback.
    static GuiUiCallback get_ui(Engine& engine);
};

}  // namespace zunt
