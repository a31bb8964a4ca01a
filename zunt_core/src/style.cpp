/*
 * Chooses once how to colour terminal text and wraps text in ANSI SGR escape sequences to match.
 * The choice comes from a process-wide override or, in Auto mode, from the environment and whether
 * stderr is a terminal. paint takes one of the 16 basic colours or an RGB triple. The RGB form
 * writes a 24-bit code only in true-colour mode and otherwise falls back to the nearest basic
 * colour. ZuntStyle's methods fix one colour per kind of text.
 */
#include "style.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

namespace zunt {
namespace {

// Auto means the environment decides; set_colour_mode can change this at any time.
std::atomic<ColourMode> g_mode{ColourMode::Auto};

bool env_is(const char* name, std::string_view value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string_view(v) == value;
}

bool env_non_empty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

ColourMode detect_from_environment() {
    bool on;
    // CLICOLOR_FORCE set to anything but "0" forces colour on, even with NO_COLOR set or stderr
    // not a terminal. Only after that do NO_COLOR and CLICOLOR=0 turn it off.
    if (env_non_empty("CLICOLOR_FORCE") && !env_is("CLICOLOR_FORCE", "0")) {
        on = true;
    } else if (env_non_empty("NO_COLOR") || env_is("CLICOLOR", "0")) {
        on = false;
    } else {
        on = isatty(STDERR_FILENO) != 0;
    }
    if (!on) {
        return ColourMode::Never;
    }
    // COLORTERM must be exactly "truecolor" or "24bit"; any other value gives basic colours.
    const bool true_colour = env_is("COLORTERM", "truecolor") || env_is("COLORTERM", "24bit");
    return true_colour ? ColourMode::TrueColour : ColourMode::Basic;
}

ColourMode resolved_mode() {
    const ColourMode mode = g_mode.load(std::memory_order_relaxed);
    if (mode != ColourMode::Auto) {
        return mode;
    }
    // Detection runs on the first Auto lookup and is cached. Later environment changes are not
    // seen, and switching back to Auto reuses the cached result.
    static const ColourMode detected = detect_from_environment();
    return detected;
}

std::string wrap(std::string_view text, std::string_view codes) {
    // For example, wrap("x", "1;31") gives ESC[1;31m x ESC[0m with no spaces, and the final 0
    // resets every attribute.
    return fmt::format("\x1b[{}m{}\x1b[0m", codes, text);
}

}  // namespace

void set_colour_mode(ColourMode mode) {
    g_mode.store(mode, std::memory_order_relaxed);
}
ColourMode colour_mode() {
    return g_mode.load(std::memory_order_relaxed);
}
bool colour_enabled() {
    return resolved_mode() != ColourMode::Never;
}
bool true_colour_enabled() {
    return resolved_mode() == ColourMode::TrueColour;
}

BasicColour nearest_basic_colour(Rgb colour) {
    struct Entry {
        BasicColour colour;
        int r, g, b;
    };
    static constexpr std::array<Entry, 16> kPalette = {{
        {BasicColour::Black, 0, 0, 0},
        {BasicColour::Red, 170, 0, 0},
        {BasicColour::Green, 0, 170, 0},
        {BasicColour::Yellow, 170, 85, 0},
        {BasicColour::Blue, 0, 0, 170},
        {BasicColour::Magenta, 170, 0, 170},
        {BasicColour::Cyan, 0, 170, 170},
        {BasicColour::White, 170, 170, 170},
        {BasicColour::BrightBlack, 85, 85, 85},
        {BasicColour::BrightRed, 255, 85, 85},
        {BasicColour::BrightGreen, 85, 255, 85},
        {BasicColour::BrightYellow, 255, 255, 85},
        {BasicColour::BrightBlue, 85, 85, 255},
        {BasicColour::BrightMagenta, 255, 85, 255},
        {BasicColour::BrightCyan, 85, 255, 255},
        {BasicColour::BrightWhite, 255, 255, 255},
    }};
    BasicColour best = BasicColour::White;
    int best_distance = -1;
    // Uses squared RGB distance, and only a strictly closer entry replaces the best, so ties keep
    // the earlier entry. Rgb{180,25,100} is 5625 from Magenta and 9450 from BrightRed, so it
    // becomes Magenta.
    for (const Entry& e : kPalette) {
        const int dr = e.r - colour.r;
        const int dg = e.g - colour.g;
        const int db = e.b - colour.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = e.colour;
            best_distance = distance;
        }
    }
    return best;
}

std::string paint(std::string_view text, BasicColour colour, bool bold) {
    if (!colour_enabled()) {
        return std::string(text);
    }
    // The enumerator's value is written as the SGR code itself, and bold prepends "1;".
    const int code = static_cast<int>(colour);
    return bold ? wrap(text, fmt::format("1;{}", code)) : wrap(text, fmt::format("{}", code));
}

std::string paint(std::string_view text, Rgb colour, bool bold) {
    const ColourMode mode = resolved_mode();
    if (mode == ColourMode::Never) {
        return std::string(text);
    }
    // Basic mode maps the RGB value to the nearest palette entry, then paints it as a basic
    // colour.
    if (mode == ColourMode::Basic) {
        return paint(text, nearest_basic_colour(colour), bold);
    }
    // Rgb{95,210,90} gives the codes "38;2;95;210;90", with "1;" in front when bold.
    return wrap(text,
                fmt::format("{}38;2;{};{};{}", bold ? "1;" : "", colour.r, colour.g, colour.b));
}

std::string ZuntStyle::module_object_style(std::string_view text) {
    return paint(text, Rgb{180, 25, 100}, true);
}

std::string ZuntStyle::general_object_style(std::string_view text) {
    return paint(text, BasicColour::BrightCyan);
}

std::string ZuntStyle::specific_object_style(std::string_view text) {
    return paint(text, Rgb{95, 210, 90});
}

std::string ZuntStyle::name_style(std::string_view text) {
    // The quotes are added before painting, so they get the colour too.
    return paint(fmt::format("\"{}\"", text), Rgb{190, 220, 160});
}

}  // namespace zunt
