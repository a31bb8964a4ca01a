/*
 * Checks the conversions from SDL input codes to the engine's: key_code_from_scancode gives fixed
 * engine numbers for physical keys and nothing for keys the engine does not number, each number it
 * gives stays below 194, and mouse_button_code_from_sdl turns SDL button numbers into runtime
 * codes. The tests call the conversions directly, with no window or device.
 */
#include "input/sdl_input_codes.hpp"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>
#include <gtest/gtest.h>

#include <set>

namespace zunt::platform {
namespace {

// Two scancodes may share a number (backslash and non-US hash both give 1), so the mapping is not
// one-to-one.
TEST(SdlInputCodesTest, PhysicalKeysTakeTheEngineNumbers) {
    struct Case {
        SDL_Scancode scancode;
        uint8_t number;
    };
    // The numbers are the engine's, written out rather than taken from KeyCode.
    const Case cases[] = {
        {SDL_SCANCODE_GRAVE, 0},
        {SDL_SCANCODE_BACKSLASH, 1},
        {SDL_SCANCODE_NONUSHASH, 1},
        {SDL_SCANCODE_0, 5},
        {SDL_SCANCODE_1, 6},
        {SDL_SCANCODE_9, 14},
        {SDL_SCANCODE_NONUSBACKSLASH, 16},
        {SDL_SCANCODE_INTERNATIONAL1, 17},
        {SDL_SCANCODE_INTERNATIONAL3, 18},
        {SDL_SCANCODE_A, 19},
        {SDL_SCANCODE_W, 41},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_APOSTROPHE, 47},
        {SDL_SCANCODE_SLASH, 49},
        {SDL_SCANCODE_LALT, 50},
        {SDL_SCANCODE_RALT, 51},
        {SDL_SCANCODE_APPLICATION, 54},
        {SDL_SCANCODE_LCTRL, 55},
        {SDL_SCANCODE_RETURN, 57},
        {SDL_SCANCODE_LGUI, 58},
        {SDL_SCANCODE_RSHIFT, 61},
        {SDL_SCANCODE_SPACE, 62},
        {SDL_SCANCODE_TAB, 63},
        {SDL_SCANCODE_INTERNATIONAL4, 64},
        {SDL_SCANCODE_LANG1, 66},
        {SDL_SCANCODE_INTERNATIONAL5, 71},
        {SDL_SCANCODE_DELETE, 72},
        {SDL_SCANCODE_PAGEUP, 78},
        {SDL_SCANCODE_DOWN, 79},
        {SDL_SCANCODE_UP, 82},
        {SDL_SCANCODE_NUMLOCKCLEAR, 83},
        {SDL_SCANCODE_KP_0, 84},
        {SDL_SCANCODE_KP_9, 93},
        {SDL_SCANCODE_KP_PLUS, 94},
        {SDL_SCANCODE_KP_PERIOD, 99},
        {SDL_SCANCODE_KP_ENTER, 101},
        {SDL_SCANCODE_KP_MULTIPLY, 109},
        {SDL_SCANCODE_KP_MINUS, 113},
        {SDL_SCANCODE_ESCAPE, 114},
        {SDL_SCANCODE_PRINTSCREEN, 117},
        {SDL_SCANCODE_PAUSE, 119},
        {SDL_SCANCODE_AC_BACK, 120},
        {SDL_SCANCODE_AC_STOP, 126},
        {SDL_SCANCODE_MAIL, 130},
        {SDL_SCANCODE_AUDIOPLAY, 131},
        {SDL_SCANCODE_AUDIOPREV, 135},
        {SDL_SCANCODE_VOLUMEDOWN, 138},
        {SDL_SCANCODE_MUTE, 139},
        {SDL_SCANCODE_UNDO, 156},
        {SDL_SCANCODE_F1, 159},
        {SDL_SCANCODE_F12, 170},
        {SDL_SCANCODE_F13, 171},
        {SDL_SCANCODE_F24, 182},
    };
    for (const Case& c : cases) {
        // ASSERT stops a missing key before the empty optional is read, and the scancode's name
        // identifies it in the message.
        const std::optional<KeyCode> key = key_code_from_scancode(c.scancode);
        ASSERT_TRUE(key) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(static_cast<int>(*key), c.number) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(SdlInputCodesTest, UnknownAndUnnumberedKeysAreUnidentified) {
    // The last value below SDL_NUM_SCANCODES checks the top of SDL's range as well as keys the
    // engine has no number for.
    for (SDL_Scancode scancode :
         {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_KP_00, SDL_SCANCODE_KP_XOR, SDL_SCANCODE_MODE,
          SDL_SCANCODE_BRIGHTNESSUP, static_cast<SDL_Scancode>(SDL_NUM_SCANCODES - 1)}) {
        EXPECT_FALSE(key_code_from_scancode(scancode)) << static_cast<int>(scancode);
    }
}

TEST(SdlInputCodesTest, EveryMappedKeyHasANumberBelow194) {
    std::set<int> numbers;
    // A std::set counts distinct numbers, so keys that share one are counted once.
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        if (std::optional<KeyCode> key = key_code_from_scancode(static_cast<SDL_Scancode>(code))) {
            EXPECT_LT(static_cast<int>(*key), 194);
            numbers.insert(static_cast<int>(*key));
        }
    }
    // All but the 22 keys SDL has no scancode for.
    EXPECT_EQ(numbers.size(), 194u - 22u);
}

TEST(SdlInputCodesTest, MouseButtonsBecomeTheRuntimeCodes) {
    EXPECT_EQ(mouse_button_code_from_sdl(SDL_BUTTON_LEFT), 0u);
    EXPECT_EQ(mouse_button_code_from_sdl(SDL_BUTTON_RIGHT), 1u);
    EXPECT_EQ(mouse_button_code_from_sdl(SDL_BUTTON_MIDDLE), 2u);
    EXPECT_EQ(mouse_button_code_from_sdl(SDL_BUTTON_X1), 3u);
    EXPECT_EQ(mouse_button_code_from_sdl(SDL_BUTTON_X2), 4u);
    // Buttons past X2 sit 5 above SDL's number, so 6 → 11 and 255 → 260; 260 shows the result is
    // not cut to 8 bits.
    EXPECT_EQ(mouse_button_code_from_sdl(6), 11u);  // the other button numbered 6
    EXPECT_EQ(mouse_button_code_from_sdl(255), 260u);
}

}  // namespace
}  // namespace zunt::platform
