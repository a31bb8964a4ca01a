// The input record: keyboard, mouse and gamepad events queued on the engine
// and drained into `InputComponent` once per frame by the input system.
//
// A 24-byte tagged record, copied by value: the kind and small fields first,
// then either two 32-bit floats, two 64-bit floats or a gamepad id with a value.
#pragma once

#include <cstdint>

namespace zunt {

// Physical keys. A key's number is its position in this list; numbers 194 to
// 255 are never used.
enum class KeyCode : uint8_t {
    Backquote = 0,
    Backslash = 1,
    BracketLeft = 2,
    BracketRight = 3,
    Comma = 4,
    Digit0 = 5,
    Digit1 = 6,
    Digit2 = 7,
    Digit3 = 8,
    Digit4 = 9,
    Digit5 = 10,
    Digit6 = 11,
    Digit7 = 12,
    Digit8 = 13,
    Digit9 = 14,
    Equal = 15,
    IntlBackslash = 16,
    IntlRo = 17,
    IntlYen = 18,
    KeyA = 19,
    KeyB = 20,
    KeyC = 21,
    KeyD = 22,
    KeyE = 23,
    KeyF = 24,
    KeyG = 25,
    KeyH = 26,
    KeyI = 27,
    KeyJ = 28,
    KeyK = 29,
    KeyL = 30,
    KeyM = 31,
    KeyN = 32,
    KeyO = 33,
    KeyP = 34,
    KeyQ = 35,
    KeyR = 36,
    KeyS = 37,
    KeyT = 38,
    KeyU = 39,
    KeyV = 40,
    KeyW = 41,
    KeyX = 42,
    KeyY = 43,
    KeyZ = 44,
    Minus = 45,
    Period = 46,
    Quote = 47,
    Semicolon = 48,
    Slash = 49,
    AltLeft = 50,
    AltRight = 51,
    Backspace = 52,
    CapsLock = 53,
    ContextMenu = 54,
    ControlLeft = 55,
    ControlRight = 56,
    Enter = 57,
    SuperLeft = 58,
    SuperRight = 59,
    ShiftLeft = 60,
    ShiftRight = 61,
    Space = 62,
    Tab = 63,
    Convert = 64,
    KanaMode = 65,
    Lang1 = 66,
    Lang2 = 67,
    Lang3 = 68,
    Lang4 = 69,
    Lang5 = 70,
    NonConvert = 71,
    Delete = 72,
    End = 73,
    Help = 74,
    Home = 75,
    Insert = 76,
    PageDown = 77,
    PageUp = 78,
    ArrowDown = 79,
    ArrowLeft = 80,
    ArrowRight = 81,
    ArrowUp = 82,
    NumLock = 83,
    Numpad0 = 84,
    Numpad1 = 85,
    Numpad2 = 86,
    Numpad3 = 87,
    Numpad4 = 88,
    Numpad5 = 89,
    Numpad6 = 90,
    Numpad7 = 91,
    Numpad8 = 92,
    Numpad9 = 93,
    NumpadAdd = 94,
    NumpadBackspace = 95,
    NumpadClear = 96,
    NumpadClearEntry = 97,
    NumpadComma = 98,
    NumpadDecimal = 99,
    NumpadDivide = 100,
    NumpadEnter = 101,
    NumpadEqual = 102,
    NumpadHash = 103,
    NumpadMemoryAdd = 104,
    NumpadMemoryClear = 105,
    NumpadMemoryRecall = 106,
    NumpadMemoryStore = 107,
    NumpadMemorySubtract = 108,
    NumpadMultiply = 109,
    NumpadParenLeft = 110,
    NumpadParenRight = 111,
    NumpadStar = 112,
    NumpadSubtract = 113,
    Escape = 114,
    Fn = 115,
    FnLock = 116,
    PrintScreen = 117,
    ScrollLock = 118,
    Pause = 119,
    BrowserBack = 120,
    BrowserFavorites = 121,
    BrowserForward = 122,
    BrowserHome = 123,
    BrowserRefresh = 124,
    BrowserSearch = 125,
    BrowserStop = 126,
    Eject = 127,
    LaunchApp1 = 128,
    LaunchApp2 = 129,
    LaunchMail = 130,
    MediaPlayPause = 131,
    MediaSelect = 132,
    MediaStop = 133,
    MediaTrackNext = 134,
    MediaTrackPrevious = 135,
    Power = 136,
    Sleep = 137,
    AudioVolumeDown = 138,
    AudioVolumeMute = 139,
    AudioVolumeUp = 140,
    WakeUp = 141,
    Meta = 142,
    Hyper = 143,
    Turbo = 144,
    Abort = 145,
    Resume = 146,
    Suspend = 147,
    Again = 148,
    Copy = 149,
    Cut = 150,
    Find = 151,
    Open = 152,
    Paste = 153,
    Props = 154,
    Select = 155,
    Undo = 156,
    Hiragana = 157,
    Katakana = 158,
    F1 = 159,
    F2 = 160,
    F3 = 161,
    F4 = 162,
    F5 = 163,
    F6 = 164,
    F7 = 165,
    F8 = 166,
    F9 = 167,
    F10 = 168,
    F11 = 169,
    F12 = 170,
    F13 = 171,
    F14 = 172,
    F15 = 173,
    F16 = 174,
    F17 = 175,
    F18 = 176,
    F19 = 177,
    F20 = 178,
    F21 = 179,
    F22 = 180,
    F23 = 181,
    F24 = 182,
    F25 = 183,
    F26 = 184,
    F27 = 185,
    F28 = 186,
    F29 = 187,
    F30 = 188,
    F31 = 189,
    F32 = 190,
    F33 = 191,
    F34 = 192,
    F35 = 193,
};

enum class ElementState : uint8_t { Pressed = 0, Released = 1 };

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward, Other };

enum class MouseWheelUnit : uint8_t { Lines, Pixels };

enum class GamepadEventKind : uint8_t { Button, Axis, Connected, Disconnected, EffectCompleted };

enum class InputEventKind : uint8_t {
    MouseButton,
    MouseWheel,
    MouseDelta,
    MousePosition,
    KeyboardKey,
    Gamepad,
};

struct InputEvent {
    InputEventKind kind = InputEventKind::MouseDelta;
    // KeyboardKey and MouseButton: pressed or released. Gamepad Button:
    // Released is the released flag.
    ElementState state = ElementState::Pressed;
    // KeyboardKey: the key number. MouseButton: a MouseButton value. Gamepad:
    // the engine button or axis index.
    uint8_t code = 0;
    // MouseWheel: a MouseWheelUnit. Gamepad: a GamepadEventKind.
    uint8_t sub_kind = 0;
    // MouseButton Other: the window library's button number.
    uint16_t button_number = 0;
    union {
        struct {
            float x;
            float y;
        } f32;  // MouseDelta, MousePosition, MouseWheel in lines
        struct {
            double x;
            double y;
        } f64;  // MouseWheel in pixels
        struct {
            uint64_t id;
            float value;  // Axis only
        } gamepad;
    };

    InputEvent() : f64{0.0, 0.0} {}

    static InputEvent keyboard_key(ElementState state, uint8_t key_number);
    static InputEvent mouse_button(MouseButton button, ElementState state,
                                   uint16_t other_number = 0);
    static InputEvent mouse_wheel_lines(float x, float y);
    static InputEvent mouse_wheel_pixels(double x, double y);
    static InputEvent mouse_delta(float x, float y);
    static InputEvent mouse_position(float x, float y);
    static InputEvent gamepad_button(uint64_t id, uint8_t button, bool released);
    static InputEvent gamepad_axis(uint64_t id, uint8_t axis, float value);
    static InputEvent gamepad_event(uint64_t id, GamepadEventKind kind);
};

static_assert(sizeof(InputEvent) == 24);

}  // namespace zunt
