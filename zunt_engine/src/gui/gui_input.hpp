// Window events (SDL's) turned into the GUI library's input.
//
// Two steps. `GuiInputTranslator` turns each window event into zero or more
// `GuiInputEvent`s: pointer moves, left-button presses and releases, the keys
// the GUI knows (fifteen named keys, letters, digits), text, and modifier
// changes; everything else (wheel, other buttons, window, focus, touch, drop
// events) is dropped. `apply_gui_input` then hands a frame's events to the
// GUI library, whose input is a state per frame rather than a queue: a
// button or key that changes twice in one frame (a click from a test tool,
// a quick tap) would go unseen, so the second change and everything after it
// wait for the next frame.
#pragma once

#include <SDL_events.h>
#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct ImGuiIO;

namespace zunt {

enum class GuiKey : uint8_t {
    Enter,
    Tab,
    Space,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    Escape,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Delete,
    Insert,
    A,  // A to Z in order
    Z = A + 25,
    Num0,  // 0 to 9 in order
    Num9 = Num0 + 9,
};
inline constexpr size_t kGuiKeyCount = static_cast<size_t>(GuiKey::Num9) + 1;

struct GuiModifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;  // the Super (command) key
    bool command = false;  // ctrl or mac_cmd
    bool operator==(const GuiModifiers&) const = default;
};

// Positions are in GUI points: physical pixels / pixels per point.
struct GuiPointerMoved {
    glm::vec2 position{0.0f, 0.0f};
    bool operator==(const GuiPointerMoved&) const = default;
};
// The primary (left) button, at the pointer position of the moment.
struct GuiPointerButton {
    glm::vec2 position{0.0f, 0.0f};
    bool pressed = false;
    bool operator==(const GuiPointerButton&) const = default;
};
struct GuiKeyEvent {
    GuiKey key = GuiKey::Enter;
    bool pressed = false;
    bool repeat = false;
    GuiModifiers modifiers;
    bool operator==(const GuiKeyEvent&) const = default;
};
struct GuiTextEvent {
    std::string text;  // UTF-8, no control characters
    bool operator==(const GuiTextEvent&) const = default;
};
struct GuiModifiersChanged {
    GuiModifiers modifiers;
    bool operator==(const GuiModifiersChanged&) const = default;
};

using GuiInputEvent =
    std::variant<GuiPointerMoved, GuiPointerButton, GuiKeyEvent, GuiTextEvent, GuiModifiersChanged>;

// The GUI key of a window key (SDL's logical key code): the named keys of
// the table in gui_input.cpp, a to z, 0 to 9; none for any other key.
std::optional<GuiKey> gui_key_from_keycode(SDL_Keycode keycode);

// Keeps the pointer position and the modifiers from frame to frame.
class GuiInputTranslator {
  public:
    // Starts a frame's events: one pointer move to the engine's mouse
    // position (physical pixels), which becomes the current position.
    void begin_frame(glm::vec2 mouse_position, float pixels_per_point,
                     std::vector<GuiInputEvent>& out);
    // Appends what one window event means to the GUI.
    void translate(const SDL_Event& event, float pixels_per_point, std::vector<GuiInputEvent>& out);

    glm::vec2 pointer() const { return pointer_; }
    const GuiModifiers& modifiers() const { return modifiers_; }

  private:
    void update_modifiers(uint16_t sdl_modifiers, std::vector<GuiInputEvent>& out);

    glm::vec2 pointer_{0.0f, 0.0f};
    GuiModifiers modifiers_;
};

// Where the GUI library finds each GuiKey in io.KeysDown (the key's own
// number), and which of them it uses for its own shortcuts.
void set_gui_key_map(ImGuiIO& io);

// Applies events in order until one would change the left button, or a key,
// a second time this frame (or move the pointer after the button changed);
// returns how many were applied. The rest belong to the next frame.
size_t apply_gui_input(ImGuiIO& io, std::span<const GuiInputEvent> events);

}  // namespace zunt
