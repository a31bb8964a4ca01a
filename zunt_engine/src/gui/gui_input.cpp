/*
 * Turns SDL window events into GuiInputEvents and feeds them to the GUI library's per-frame input
 * state. GuiInputTranslator keeps the pointer position and modifiers across frames: begin_frame
 * first queues a move to the engine's mouse position, then translate appends events for each
 * window event, mapping key codes through the named-key table or the letter and digit ranges.
 * apply_gui_input walks the queue in order and stops at the first event that would change the left
 * button or a key a second time this frame, so the caller keeps the rest for the next frame. The
 * library reads each GuiKey's number as its index in io.KeysDown, as set by set_gui_key_map.
 */
#include "gui/gui_input.hpp"

#include <imgui.h>

#include <bitset>
#include <cstring>
#include <string_view>

namespace zunt {
namespace {

struct NamedKey {
    SDL_Keycode keycode;
    GuiKey key;
};

// The window keys with a GUI key of their own. The keypad's Enter is the
// same logical key as Enter.
constexpr NamedKey kNamedKeys[] = {
    {SDLK_RETURN, GuiKey::Enter},     {SDLK_KP_ENTER, GuiKey::Enter},
    {SDLK_TAB, GuiKey::Tab},          {SDLK_SPACE, GuiKey::Space},
    {SDLK_DOWN, GuiKey::ArrowDown},   {SDLK_LEFT, GuiKey::ArrowLeft},
    {SDLK_RIGHT, GuiKey::ArrowRight}, {SDLK_UP, GuiKey::ArrowUp},
    {SDLK_ESCAPE, GuiKey::Escape},    {SDLK_END, GuiKey::End},
    {SDLK_HOME, GuiKey::Home},        {SDLK_PAGEDOWN, GuiKey::PageDown},
    {SDLK_PAGEUP, GuiKey::PageUp},    {SDLK_BACKSPACE, GuiKey::Backspace},
    {SDLK_DELETE, GuiKey::Delete},    {SDLK_INSERT, GuiKey::Insert},
};

// Relies on A to Z and Num0 to Num9 being contiguous in GuiKey, so the offset must stay within its
// range; for example offset_key(GuiKey::A, 2) is C.
GuiKey offset_key(GuiKey first, int offset) {
    return static_cast<GuiKey>(static_cast<int>(first) + offset);
}

int key_index(GuiKey key) {
    return static_cast<int>(key);
}

// True when the UTF-8 text holds a character of Unicode category Cc
// (U+0000 to U+001F, U+007F to U+009F).
bool has_control_character(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // In UTF-8, bytes below 0x80 occur only as ASCII characters, so this catches U+0000 to
        // U+001F and U+007F without misreading a multibyte character.
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; U+0085 is C2 85 and is
        // flagged, while "é" (C3 A9) is not.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

glm::vec2 to_points(float x, float y, float pixels_per_point) {
    return {x / pixels_per_point, y / pixels_per_point};
}

}  // namespace

std::optional<GuiKey> gui_key_from_keycode(SDL_Keycode keycode) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.keycode == keycode) {
            return named.key;
        }
    }
    // Character keys carry their (unshifted) character as the key code.
    if (keycode >= 'A' && keycode <= 'Z') {
        // Upper-case codes are folded to lower case, so 'Q' and 'q' both give GuiKey::A + 16.
        keycode += 'a' - 'A';
    }
    if (keycode >= 'a' && keycode <= 'z') {
        return offset_key(GuiKey::A, keycode - 'a');
    }
    if (keycode >= '0' && keycode <= '9') {
        return offset_key(GuiKey::Num0, keycode - '0');
    }
    return std::nullopt;
}

void GuiInputTranslator::begin_frame(glm::vec2 mouse_position, float pixels_per_point,
                                     std::vector<GuiInputEvent>& out) {
    // Converts to points, e.g. (300, 150) pixels at 1.5 pixels per point becomes (200, 100); the
    // divisor must be positive, which run_frame ensures.
    pointer_ = to_points(mouse_position.x, mouse_position.y, pixels_per_point);
    out.emplace_back(std::in_place_type<GuiPointerMoved>, pointer_);
}

void GuiInputTranslator::update_modifiers(uint16_t sdl_modifiers, std::vector<GuiInputEvent>& out) {
    GuiModifiers modifiers;
    modifiers.alt = (sdl_modifiers & KMOD_ALT) != 0;
    modifiers.ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
    modifiers.shift = (sdl_modifiers & KMOD_SHIFT) != 0;
    modifiers.mac_cmd = (sdl_modifiers & KMOD_GUI) != 0;
    modifiers.command = modifiers.ctrl || modifiers.mac_cmd;
    // Emits only on a real change, so a run of key events with the same modifiers adds no events.
    if (modifiers != modifiers_) {
        modifiers_ = modifiers;
        out.emplace_back(std::in_place_type<GuiModifiersChanged>, modifiers_);
    }
}

void GuiInputTranslator::translate(const SDL_Event& event, float pixels_per_point,
                                   std::vector<GuiInputEvent>& out) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            pointer_ = to_points(static_cast<float>(event.motion.x),
                                 static_cast<float>(event.motion.y), pixels_per_point);
            out.emplace_back(std::in_place_type<GuiPointerMoved>, pointer_);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // The button event carries pointer_, the latest motion or begin_frame position, not
            // the click's own coordinates; other buttons are dropped.
            if (event.button.button == SDL_BUTTON_LEFT) {
                out.emplace_back(std::in_place_type<GuiPointerButton>, pointer_,
                                 event.type == SDL_MOUSEBUTTONDOWN);
            }
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // SDL reports the modifiers with every key event rather than in
            // an event of their own; the state includes the key itself.
            update_modifiers(event.key.keysym.mod, out);
            if (std::optional<GuiKey> key = gui_key_from_keycode(event.key.keysym.sym)) {
                out.emplace_back(std::in_place_type<GuiKeyEvent>, *key, event.type == SDL_KEYDOWN,
                                 event.key.repeat != 0, modifiers_);
            }
            return;
        }
        case SDL_TEXTINPUT: {
            // Typed text and input-method commits both arrive here, apart
            // from their key events.
            const std::string_view text(event.text.text,
                                        strnlen(event.text.text, sizeof event.text.text));
            // Text arriving while Ctrl or Super is held is not typed, so the text of a shortcut is
            // not inserted.
            if (!text.empty() && !has_control_character(text) && !modifiers_.command) {
                out.emplace_back(std::in_place_type<GuiTextEvent>, std::string(text));
            }
            return;
        }
        default:
            return;
    }
}

void set_gui_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = key_index(GuiKey::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = key_index(GuiKey::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = key_index(GuiKey::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = key_index(GuiKey::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = key_index(GuiKey::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = key_index(GuiKey::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = key_index(GuiKey::PageDown);
    io.KeyMap[ImGuiKey_Home] = key_index(GuiKey::Home);
    io.KeyMap[ImGuiKey_End] = key_index(GuiKey::End);
    io.KeyMap[ImGuiKey_Insert] = key_index(GuiKey::Insert);
    io.KeyMap[ImGuiKey_Delete] = key_index(GuiKey::Delete);
    io.KeyMap[ImGuiKey_Backspace] = key_index(GuiKey::Backspace);
    io.KeyMap[ImGuiKey_Space] = key_index(GuiKey::Space);
    io.KeyMap[ImGuiKey_Enter] = key_index(GuiKey::Enter);
    io.KeyMap[ImGuiKey_Escape] = key_index(GuiKey::Escape);
    // The keypad Enter shares Enter's slot because both key codes map to GuiKey::Enter.
    io.KeyMap[ImGuiKey_KeyPadEnter] = key_index(GuiKey::Enter);
    io.KeyMap[ImGuiKey_A] = key_index(GuiKey::A);
    // C, V, X and Y have no named enumerator, so they are derived from A: 'v' - 'a' is 21, giving
    // A + 21.
    io.KeyMap[ImGuiKey_C] = key_index(offset_key(GuiKey::A, 'c' - 'a'));
    io.KeyMap[ImGuiKey_V] = key_index(offset_key(GuiKey::A, 'v' - 'a'));
    io.KeyMap[ImGuiKey_X] = key_index(offset_key(GuiKey::A, 'x' - 'a'));
    io.KeyMap[ImGuiKey_Y] = key_index(offset_key(GuiKey::A, 'y' - 'a'));
    io.KeyMap[ImGuiKey_Z] = key_index(GuiKey::Z);
}

namespace {

void set_modifiers(ImGuiIO& io, const GuiModifiers& modifiers) {
    io.KeyAlt = modifiers.alt;
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeySuper = modifiers.mac_cmd;
}

// What this frame already changed.
struct FrameChanges {
    bool button = false;
    // Indexed by the GuiKey number, with one bit for each of the kGuiKeyCount keys.
    std::bitset<kGuiKeyCount> keys;
};

// Applies one event; false when it must wait for the next frame.
bool apply_event(ImGuiIO& io, const GuiInputEvent& event, FrameChanges& changes) {
    if (const auto* moved = std::get_if<GuiPointerMoved>(&event)) {
        // Once the button has changed this frame, later moves wait, so the press or release is
        // seen at its own position.
        if (changes.button) {
            return false;  // the press or release keeps its position
        }
        io.MousePos = ImVec2(moved->position.x, moved->position.y);
        return true;
    }
    if (const auto* button = std::get_if<GuiPointerButton>(&event)) {
        if (changes.button) {
            return false;
        }
        io.MousePos = ImVec2(button->position.x, button->position.y);
        // A press or release that matches the current state counts as applied but marks no change,
        // so a repeated release does not hold up the queue.
        if (io.MouseDown[0] != button->pressed) {
            io.MouseDown[0] = button->pressed;
            changes.button = true;
        }
        return true;
    }
    if (const auto* key = std::get_if<GuiKeyEvent>(&event)) {
        const size_t index = static_cast<size_t>(key->key);
        if (changes.keys.test(index)) {
            return false;
        }
        // The event's modifiers are applied even when the key state does not change, as with
        // auto-repeat.
        set_modifiers(io, key->modifiers);
        if (io.KeysDown[index] != key->pressed) {
            io.KeysDown[index] = key->pressed;
            changes.keys.set(index);
        }
        return true;
    }
    if (const auto* text = std::get_if<GuiTextEvent>(&event)) {
        // Text never waits: several text events in one frame are appended in order.
        io.AddInputCharactersUTF8(text->text.c_str());
        return true;
    }
    // Every other alternative returned above, so only GuiModifiersChanged reaches here; std::get
    // would throw for any other.
    set_modifiers(io, std::get<GuiModifiersChanged>(event).modifiers);
    return true;
}

}  // namespace

size_t apply_gui_input(ImGuiIO& io, std::span<const GuiInputEvent> events) {
    FrameChanges changes;
    size_t applied = 0;
    // For example, with [move, press, release, move], the move and the press are applied, the
    // release returns false, and 2 is returned; the release and the last move are applied next
    // frame.
    while (applied < events.size() && apply_event(io, events[applied], changes)) {
        ++applied;
    }
    return applied;
}

}  // namespace zunt
