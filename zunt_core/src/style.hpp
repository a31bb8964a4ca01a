// Console text styles and the terminal-colour decision.
//
// Messages colour the names they mention through the four `ZuntStyle` styles;
// log lines use the basic colours. Whether colour is written at all is decided
// once per process (see `ColourMode::Auto`) unless a test or the host forces it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zunt {

enum class ColourMode : uint8_t {
    // Decided from the environment on first use: CLICOLOR_FORCE (not "0")
    // turns colour on; otherwise a non-empty NO_COLOR or CLICOLOR=0 turns it
    // off; otherwise colour is on when standard error (where log lines and
    // error texts go) is a terminal. 24-bit colours are written as such when
    // COLORTERM is "truecolor" or "24bit", else as the nearest basic colour.
    Auto,
    Never,       // plain text
    Basic,       // colour on, 24-bit colours reduced to the 16 basic colours
    TrueColour,  // colour on, 24-bit colours written as they are
};

void set_colour_mode(ColourMode mode);
ColourMode colour_mode();
// The decision in force (Auto resolved).
bool colour_enabled();
bool true_colour_enabled();

// The 16 basic terminal colours by their foreground SGR codes.
enum class BasicColour : uint8_t {
    Black = 30,
    Red = 31,
    Green = 32,
    Yellow = 33,
    Blue = 34,
    Magenta = 35,
    Cyan = 36,
    White = 37,
    BrightBlack = 90,
    BrightRed = 91,
    BrightGreen = 92,
    BrightYellow = 93,
    BrightBlue = 94,
    BrightMagenta = 95,
    BrightCyan = 96,
    BrightWhite = 97,
};

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// The basic colour nearest to a 24-bit colour (VGA palette, squared distance).
BasicColour nearest_basic_colour(Rgb colour);

// ESC "[" codes "m" text ESC "[0m", bold code 1 first; the text unchanged
// when colour is off.
std::string paint(std::string_view text, BasicColour colour, bool bold = false);
std::string paint(std::string_view text, Rgb colour, bool bold = false);

struct ZuntStyle {
    // Bold, 24-bit (180, 25, 100).
    static std::string module_object_style(std::string_view text);
    // Bright cyan.
    static std::string general_object_style(std::string_view text);
    // 24-bit (95, 210, 90).
    static std::string specific_object_style(std::string_view text);
    // The text in double quotes, quotes included in 24-bit (190, 220, 160).
    static std::string name_style(std::string_view text);
};

}  // namespace zunt
