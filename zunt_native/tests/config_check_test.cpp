/*
 * Tests the config checker by parsing INI text and comparing check_config's warning texts with
 * exact expected strings; every warning must target "default". Three kinds of warning are covered:
 * unknown keys close to a known key by edit distance, boolean values outside the accepted words,
 * and LOG_LEVELS entries with a bad level or a near-miss target. Keys that a game defines for
 * itself, far from every known key, must produce no warning.
 */
#include "config_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunt::native {
namespace {

// If parsing fails, the test fails here and an empty list comes back, so the caller's comparison
// also fails whenever a warning was expected.
std::vector<std::string> warnings_for(std::string_view text) {
    Result<IniFile> config = parse_ini(text);
    EXPECT_TRUE(config) << text;
    std::vector<std::string> texts;
    if (config) {
        for (const StartupWarning& warning : check_config(*config)) {
            EXPECT_EQ(warning.target, "default");
            texts.push_back(warning.text);
        }
    }
    return texts;
}

// An adjacent swap counts as one edit, as in TILTE to TITLE. MAX_MESH to MAX_MESHES needs two
// insertions, and game to frame needs a substitution (g to f) plus an insertion (r).
TEST(ConfigCheck, EditDistanceCountsSwapsAsOneEdit) {
    EXPECT_EQ(edit_distance("WINDOW_TITLE", "WINDOW_TITLE"), 0u);
    EXPECT_EQ(edit_distance("WINDOW_TILTE", "WINDOW_TITLE"), 1u);
    EXPECT_EQ(edit_distance("MAX_MESHS", "MAX_MESHES"), 1u);
    EXPECT_EQ(edit_distance("MAX_MESH", "MAX_MESHES"), 2u);
    EXPECT_EQ(edit_distance("", "ecs"), 3u);
    EXPECT_EQ(edit_distance("game", "frame"), 2u);
}

TEST(ConfigCheck, NearMissesOfKnownKeysNameTheNearestKnownKey) {
    const std::string suffix = " is not a key the engine reads; did you mean ";
    struct Case {
        const char* config;
        std::vector<std::string> warnings;
    };
    // max_textrues shows that lower-case keys are reported upper-cased, and the [engine] case
    // shows that a section header does not hide a key from the check.
    const Case cases[] = {
        {"WINDOW_TILTE = Demo\n", {"config.ini: WINDOW_TILTE" + suffix + "WINDOW_TITLE?"}},
        {"MAX_MESHS = 20\n", {"config.ini: MAX_MESHS" + suffix + "MAX_MESHES?"}},
        {"max_textrues = 20\n", {"config.ini: MAX_TEXTRUES" + suffix + "MAX_TEXTURES?"}},
        {"WINDOW_WIDHT = 800\n", {"config.ini: WINDOW_WIDHT" + suffix + "WINDOW_WIDTH?"}},
        {"TITEL = x\n", {"config.ini: TITEL" + suffix + "TITLE?"}},
        // Under a section header too: the engine's reader sees those keys.
        {"[engine]\nMAX_ENTITES = 5\n", {"config.ini: MAX_ENTITES" + suffix + "MAX_ENTITIES?"}},
        // Known keys, and a game's own keys far from every known key.
        {"WINDOW_TITLE = x\nMAX_MESHES = 4\nPANIC_ON_GAME_ERRORS = no\n", {}},
        {"TEST_JOURNAL = /tmp/j\nSPEED = 3\nPLAYER_NAME = Ann\nLEVEL = 2\nSCORE_LIMIT = 9\n", {}},
        {"TITLE_SCREEN = on\nMAX_PLAYERS = 4\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warnings_for(c.config), c.warnings) << c.config;
    }
}

// Each warning names the raw value and what the engine takes it as. An unaccepted value, including
// an empty one, counts as true for PANIC_ON_GAME_ERRORS and as false for the two fullscreen keys.
TEST(ConfigCheck, BooleanWordsOutsideTheAcceptedOnesAreNamedWithWhatTheyMean) {
    const std::string accepted =
        " is not a boolean (accepted: true, false, yes, no, 1, 0, in any letter case); it counts "
        "as ";
    struct Case {
        const char* config;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"PANIC_ON_GAME_ERRORS = off\n",
         {"config.ini: PANIC_ON_GAME_ERRORS = \"off\"" + accepted +
          "true (game errors end the program)"}},
        {"WINDOW_FULLSCREEN = on\n",
         {"config.ini: WINDOW_FULLSCREEN = \"on\"" + accepted + "false"}},
        {"WINDOW_FULLSCREEN_RELEASE = enabled\n",
         {"config.ini: WINDOW_FULLSCREEN_RELEASE = \"enabled\"" + accepted + "false"}},
        {"PANIC_ON_GAME_ERRORS =\n",
         {"config.ini: PANIC_ON_GAME_ERRORS = \"\"" + accepted +
          "true (game errors end the program)"}},
        {"PANIC_ON_GAME_ERRORS = FALSE\nWINDOW_FULLSCREEN = Yes\nWINDOW_FULLSCREEN_RELEASE = 0\n",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warnings_for(c.config), c.warnings) << c.config;
    }
}

// A level outside off/error/warning/info/debug counts as info. A target within reach of a known
// one gets a suggestion, while unrelated names such as my_game pass as a game's own targets.
TEST(ConfigCheck, LogLevelEntriesWithAnUnknownLevelOrANearMissTargetAreNamed) {
    const std::string levels =
        ", which does not exist (accepted: off, error, warning, info, debug); it counts as info";
    const std::string targets =
        "? (targets: default, hot_reload, engine, input, ecs, rendering, resources, frame, or a "
        "game's own)";
    struct Case {
        const char* config;
        std::vector<std::string> warnings;
    };
    // When LOG_LEVELS_RELEASE is present, only its entries are checked. Because an entry splits at
    // its first ":", the module path zunt_engine::graphics yields the level ":graphics: debug".
    const Case cases[] = {
        {"LOG_LEVELS = engine: warn\n",
         {"config.ini: LOG_LEVELS entry \"engine: warn\" has the level \"warn\"" + levels}},
        {"LOG_LEVELS = engine: info, rendering=Verbose\n",
         {"config.ini: LOG_LEVELS entry \"rendering=Verbose\" has the level \"Verbose\"" + levels}},
        {"LOG_LEVELS = egnine: debug\n",
         {"config.ini: LOG_LEVELS entry \"egnine: debug\" names the target \"egnine\", which "
          "nothing logs under; did you mean \"engine\"" +
          targets}},
        {"LOG_LEVELS = rendring\n",
         {"config.ini: LOG_LEVELS entry \"rendring\" names the target \"rendring\", which nothing "
          "logs under; did you mean \"rendering\"" +
          targets}},
        // The release text is the one in use when both are there.
        {"LOG_LEVELS = engine: warn\nLOG_LEVELS_RELEASE = engine: trace\n",
         {"config.ini: LOG_LEVELS_RELEASE entry \"engine: trace\" has the level \"trace\"" +
          levels}},
        // A module path split at its first ":" (it needs "=").
        {"LOG_LEVELS = zunt_engine::graphics: debug\n",
         {"config.ini: LOG_LEVELS entry \"zunt_engine::graphics: debug\" has the level "
          "\":graphics: debug\"" +
          levels}},
        // Every accepted word in any case, a game's own targets, module paths.
        {"LOG_LEVELS = engine: WARNING, ecs: off, input=error, frame: debug, hot_reload, "
         "my_game: debug, game: info, zunt_engine::graphics=debug, , default: info\n",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warnings_for(c.config), c.warnings) << c.config;
    }
}

}  // namespace
}  // namespace zunt::native
