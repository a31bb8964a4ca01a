/*
 * Tests EngineConfig: from_ini parses INI text into case-insensitive keys, get_text returns the
 * raw value or null, get_int and get_bool parse that value and report failures as errors, set
 * stores a number as text, and get_limit turns a key into a bounded count. The ConfigLimits
 * fixture captures the warnings get_limit logs, so each case can check that exactly one warning,
 * or none, was written.
 */
#include "app_config.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "log.hpp"
#include "style.hpp"

namespace zunt {
namespace {

// Renders a Result as one string, the number or "error: " plus the error's text, so a single
// EXPECT_EQ checks success and failure cases alike.
std::string int_result(const EngineConfig& config, std::string_view key) {
    auto value = config.get_int(key);
    return value ? std::to_string(*value) : "error: " + value.error()->display();
}

std::string bool_result(const EngineConfig& config, std::string_view key) {
    auto value = config.get_bool(key);
    return value ? (*value ? "true" : "false") : "error: " + value.error()->display();
}

TEST(EngineConfig, ParsesLinesCommentsAndSections) {
    // Each line exercises one rule: keys are trimmed and case-insensitive, lines starting with ;
    // or # are skipped, text after the value is kept, only the first '=' splits, a later "twice"
    // overrides the earlier TWICE, and a section header, a line without '=' and a white-space line
    // add nothing.
    const EngineConfig config = EngineConfig::from_ini(
        "  max_textures = 32  \n"
        "[engine]\n"
        "MAX_MESHES=4\n"
        ";MAX_SOUNDS=3\n"
        "#MAX_SOUNDS=3\n"
        "MAX_SHADERS=3 ; comment\n"
        "A=B=C\n"
        "no equals sign\n"
        "TWICE=1\n"
        "twice=2\n"
        "=empty key\n"
        "\t\v\f\n"
        "Mixed_Case = Value Kept\n");
    struct Case {
        const char* key;
        const char* text;  // null when absent
    };
    const Case cases[] = {
        {"MAX_TEXTURES", "32"},
        {"max_textures", "32"},
        {"MAX_MESHES", "4"},
        {"MAX_SOUNDS", nullptr},
        {"MAX_SHADERS", "3 ; comment"},
        {"A", "B=C"},
        {"TWICE", "2"},
        {"", "empty key"},
        {"MIXED_CASE", "Value Kept"},
        {"[ENGINE]", nullptr},
        {"NO EQUALS SIGN", nullptr},
    };
    for (const Case& c : cases) {
        const std::string* text = config.get_text(c.key);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.key;
        } else {
            ASSERT_NE(text, nullptr) << c.key;
            EXPECT_EQ(*text, c.text) << c.key;
        }
    }
    // Seven keys survive: MAX_TEXTURES, MAX_MESHES, MAX_SHADERS, A, TWICE, the empty key and
    // MIXED_CASE.
    EXPECT_EQ(config.size(), 7u);
    EXPECT_EQ(int_result(config, "max_textures"), "32");
    // The inline comment stays part of the value, so "3 ; comment" is not an integer.
    EXPECT_EQ(
        int_result(config, "MAX_SHADERS"),
        "error: Config key MAX_SHADERS is not a valid integer: invalid digit found in string");
}

TEST(EngineConfig, LineEndingsAndLastLine) {
    // LF, CRLF, a missing final newline and blank lines all yield exactly A and B.
    const char* texts[] = {"A=1\nB=2\n", "A=1\r\nB=2\r\n", "A=1\nB=2", "A=1\r\nB=2",
                           "\n\nA=1\n\nB=2\n\n"};
    for (const char* text : texts) {
        const EngineConfig config = EngineConfig::from_ini(text);
        EXPECT_EQ(config.size(), 2u) << text;
        EXPECT_EQ(int_result(config, "A"), "1") << text;
        EXPECT_EQ(int_result(config, "B"), "2") << text;
    }
    EXPECT_EQ(EngineConfig::from_ini("").size(), 0u);
    // Unicode white space around keys and values is trimmed too.
    const EngineConfig wide = EngineConfig::from_ini("\u00A0KEY\u2003=\u3000v\u00A0");
    ASSERT_NE(wide.get_text("key"), nullptr);
    EXPECT_EQ(*wide.get_text("key"), "v");
}

TEST(EngineConfig, IntegerReading) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // Leading + and leading zeros are accepted and the whole int64 range reads back; a lone sign,
    // a fraction, hex and separators are invalid digits, and one past either end is too large or
    // too small. The last case shows that a bad character is reported even when the digits before
    // it overflow.
    const Case cases[] = {
        {"12", "12"},
        {"+12", "12"},
        {"-7", "-7"},
        {"007", "7"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"", "error: Config key K is not a valid integer: cannot parse integer from empty string"},
        {"+", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"-", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"1.5", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"0x10", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"1_000", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"+-1", "error: Config key K is not a valid integer: invalid digit found in string"},
        {"9223372036854775808",
         "error: Config key K is not a valid integer: number too large to fit in target type"},
        {"-9223372036854775809",
         "error: Config key K is not a valid integer: number too small to fit in target type"},
        {"99999999999999999999x",
         "error: Config key K is not a valid integer: invalid digit found in string"},
    };
    for (const Case& c : cases) {
        const EngineConfig config = EngineConfig::from_ini(std::string("K=") + c.value);
        EXPECT_EQ(int_result(config, "K"), c.expected) << "value: " << c.value;
    }
    // A default EngineConfig holds no keys, so the lookup itself fails.
    EXPECT_EQ(int_result(EngineConfig{}, "MAX_ENTITIES"),
              "error: MAX_ENTITIES not found in config");
}

TEST(EngineConfig, BooleanReading) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // Only 1, yes, true, 0, no and false are accepted, in any letter case; the error quotes the
    // rejected text, even when it is empty.
    const Case cases[] = {
        {"1", "true"},
        {"yes", "true"},
        {"TRUE", "true"},
        {"Yes", "true"},
        {"0", "false"},
        {"no", "false"},
        {"FaLsE", "false"},
        {"Enabled", "error: Config key PANIC_ON_GAME_ERRORS is not a valid bool: Enabled"},
        {"", "error: Config key PANIC_ON_GAME_ERRORS is not a valid bool: "},
        {"on", "error: Config key PANIC_ON_GAME_ERRORS is not a valid bool: on"},
        {"y", "error: Config key PANIC_ON_GAME_ERRORS is not a valid bool: y"},
    };
    for (const Case& c : cases) {
        // The key is written lowercase in the file and read uppercase, which also checks case
        // folding.
        const EngineConfig config =
            EngineConfig::from_ini(std::string("panic_on_game_errors=") + c.value);
        EXPECT_EQ(bool_result(config, "PANIC_ON_GAME_ERRORS"), c.expected) << "value: " << c.value;
    }
    EXPECT_EQ(bool_result(EngineConfig{}, "PANIC_ON_GAME_ERRORS"),
              "error: PANIC_ON_GAME_ERRORS not found in config");
}

TEST(EngineConfig, SetStoresDecimalText) {
    EngineConfig config = EngineConfig::from_ini("WINDOW_WIDTH=abc");
    // set overwrites the unparsable "abc" through a differently cased key and writes plain decimal
    // text, which get_int reads back even at the int64 minimum.
    config.set("window_width", 1280);
    EXPECT_EQ(*config.get_text("WINDOW_WIDTH"), "1280");
    config.set("WINDOW_HEIGHT", -5);
    EXPECT_EQ(*config.get_text("WINDOW_HEIGHT"), "-5");
    config.set("BIG", std::numeric_limits<int64_t>::min());
    EXPECT_EQ(int_result(config, "BIG"), "-9223372036854775808");
}

class ConfigLimits : public testing::Test {
  protected:
    // Captures every logged warning line into warnings, with colour off and a fixed time so lines
    // compare as plain text; TearDown undoes both.
    void SetUp() override {
        set_colour_mode(ColourMode::Never);
        logging::install_logger_for_test(
            "engine: warning", false,
            [this](std::string_view line) { warnings.emplace_back(line); },
            [] { return std::tm{}; });
    }
    void TearDown() override {
        logging::remove_logger_for_test();
        set_colour_mode(ColourMode::Auto);
    }
    std::vector<std::string> warnings;
};

// Negative values must never turn into huge unsigned counts, and counts
// above what the engine can pack or hold are clamped.
TEST_F(ConfigLimits, FallbackAndClamping) {
    const EngineConfig config = EngineConfig::from_ini(
        "MAX_MESHES=300\nMAX_TEXTURES=-1\nMAX_SHADERS=lots\nMAX_SOUNDS=0\nMAX_ENTITIES=5000\n"
        "MAX_MATERIALS=255\nHUGE=99999999999999999999\n");
    struct Case {
        const char* key;
        uint32_t fallback;
        uint32_t max;
        uint32_t expected;
        const char* warning;  // substring of the warning, null for none
    };
    // Traced: MAX_MESHES 300 is above its max and clamps to the max with a warning; -1, "lots" and
    // a value beyond int64 fall back with a warning; 0 is kept silently; values within their max
    // pass; MAX_CONCURRENT_2D_SOUNDS is absent and silently gives its fallback.
    const Case cases[] = {
        {"MAX_MESHES", 10, config_limits::kMaxMeshes, 255,
         "Config key MAX_MESHES is 300, above the limit 255: using 255"},
        {"MAX_TEXTURES", 10, config_limits::kMaxResources, 10,
         "Config key MAX_TEXTURES is negative (-1): using the default 10"},
        {"MAX_SHADERS", 10, config_limits::kMaxResources, 10,
         "Config key MAX_SHADERS has the invalid value \"lots\": using the default 10"},
        {"HUGE", 7, 100, 7, "Config key HUGE has the invalid value \"99999999999999999999\""},
        {"MAX_SOUNDS", 10, config_limits::kMaxResources, 0, nullptr},
        {"MAX_ENTITIES", 1000, config_limits::kMaxEntities, 5000, nullptr},
        {"MAX_MATERIALS", 10, config_limits::kMaxMaterials, 255, nullptr},
        {"MAX_CONCURRENT_2D_SOUNDS", 10, config_limits::kMaxConcurrentSounds, 10, nullptr},
    };
    for (const Case& c : cases) {
        warnings.clear();
        EXPECT_EQ(get_limit(config, c.key, c.fallback, c.max), c.expected) << c.key;
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.key << ": " << warnings.front();
        } else {
            // Each warning case must log exactly one line, and that line contains the expected
            // text.
            ASSERT_EQ(warnings.size(), 1u) << c.key;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

}  // namespace
}  // namespace zunt
