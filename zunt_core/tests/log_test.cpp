/*
 * Exercises the logging module: parsing directive text into per-target levels, the layout and
 * colours of written lines, filtering by directive prefix, macros that format only records that
 * pass, and handing records to another copy's logger through a bridge of plain functions. The
 * LogLines fixture installs a test logger that collects each line in a vector and reads a fixed
 * clock, and removes it after each test, since a second real installation is a fatal stop. Basic
 * colour mode makes expected lines hold basic escape codes.
 */
#include "log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "style.hpp"

namespace zunt::logging {
namespace {

// The default text names seven targets, each at info, and parses back into exactly those.
TEST(LogLevels, DefaultText) {
    EXPECT_EQ(get_default_log_levels(),
              "hot_reload: info, engine: info, input: info, ecs: info, rendering: info, "
              "resources: info, frame: info");
    const Directives parsed = parse_log_levels(get_default_log_levels());
    EXPECT_EQ(parsed.size(), 7u);
    for (const auto& [target, level] : parsed) {
        EXPECT_EQ(level, Level::Info) << target;
    }
}

TEST(LogLevels, Parser) {
    struct Case {
        const char* text;
        Directives expected;
    };
    // "warning" in any case gives Warn, but "warn" and "trace" are not taken and give Info, as do
    // a bare target and an empty level; empty entries and spaces are skipped, a later entry for a
    // target wins, "a=b:c" splits at "=" leaving the non-level "b:c", and "=debug" keeps an empty
    // target.
    const Case cases[] = {
        {"engine: debug, input=warning, ecs",
         {{"engine", Level::Debug}, {"input", Level::Warn}, {"ecs", Level::Info}}},
        {"engine: warn", {{"engine", Level::Info}}},
        {"engine: WARNING", {{"engine", Level::Warn}}},
        {"engine: trace", {{"engine", Level::Info}}},
        {"engine: off", {{"engine", Level::Off}}},
        {"engine:error", {{"engine", Level::Error}}},
        {"engine: info, engine: error", {{"engine", Level::Error}}},
        {"", {}},
        {" , ,,\t, ", {}},
        {",, engine = debug ,", {{"engine", Level::Debug}}},
        {"a=b:c", {{"a", Level::Info}}},
        // A module path needs "=": ":" splits at its first occurrence.
        {"zunt_engine::graphics=debug", {{"zunt_engine::graphics", Level::Debug}}},
        {"zunt_engine::graphics: debug", {{"zunt_engine", Level::Info}}},
        {"engine:", {{"engine", Level::Info}}},
        {"=debug", {{"", Level::Debug}}},
        {"default: off", {{"default", Level::Off}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_log_levels(c.text), c.expected) << "text: " << c.text;
    }
}

// tm_mon counts from 0 and tm_year from 1900, so the full timestamp below prints month 03.
std::tm fixed_time() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

class LogLines : public testing::Test {
  protected:
    void SetUp() override { set_colour_mode(ColourMode::Basic); }
    void TearDown() override {
        remove_logger_for_test();
        set_colour_mode(ColourMode::Auto);
    }
    void install(std::string_view text, bool full_timestamp = false) {
        // Each written line reaches the vector whole, line feed included, and fixed_time stands in
        // for the clock.
        install_logger_for_test(
            text, full_timestamp, [this](std::string_view line) { lines.emplace_back(line); },
            &fixed_time);
    }
    std::vector<std::string> lines;
};

// Time, symbol, target and message are separated by two spaces, and a warning has no source
// location; "hot_reload" has ten characters and fills the target column unpadded.
TEST_F(LogLines, WarningLineLayout) {
    install(get_default_log_levels());
    write(Level::Warn, "hot_reload", "Rebuilding", "a.cpp", 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "\x1b[90m07:08:09\x1b[0m  \x1b[1;33m\u26A0\x1b[0m  \x1b[1;36mhot_reload\x1b[0m  "
              "Rebuilding\n");
}

TEST_F(LogLines, ErrorLineCarriesTheSourceLocation) {
    install(get_default_log_levels());
    write(Level::Error, "engine", "Boom", "src/engine.cpp", 42);
    write(Level::Error, "engine", "No file", nullptr, 0);
    ASSERT_EQ(lines.size(), 2u);
    // Errors add "  (file:line)"; "engine" is padded to ten characters, and a null file prints as
    // "?".
    EXPECT_EQ(lines[0],
              "\x1b[90m07:08:09\x1b[0m  \x1b[1;31m\u2717\x1b[0m  \x1b[32mengine    \x1b[0m  "
              "Boom  (src/engine.cpp:42)\n");
    EXPECT_TRUE(lines[1].ends_with("No file  (?:0)\n")) << lines[1];
}

// A message that ends with its own line feed (a game error's text does) is
// still one record on one line, the source location at its end.
TEST_F(LogLines, AMessagesOwnTrailingLineFeedDoesNotBreakTheRecord) {
    install(get_default_log_levels());
    // The message's trailing line feeds are dropped and a single one ends the record.
    write(Level::Error, "engine", "Game error: no camera\n", "src/engine.cpp", 42);
    write(Level::Info, "engine", "started\n\n", "src/engine.cpp", 43);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("Game error: no camera  (src/engine.cpp:42)\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  started\n")) << lines[1];
}

TEST_F(LogLines, SymbolsAndTargetColours) {
    // Each level has its own symbol and each known target its own colour; a target longer than ten
    // characters is printed whole, not cut.
    install("zunt_engine::graphics=debug, ecs: debug, input, rendering, resources, frame");
    write(Level::Info, "ecs", "m", "f", 1);
    write(Level::Debug, "zunt_engine::graphics::pass_pbr_opaque", "m", "f", 1);
    write(Level::Info, "input", "m", "f", 1);
    write(Level::Info, "rendering", "m", "f", 1);
    write(Level::Info, "resources", "m", "f", 1);
    write(Level::Info, "frame", "m", "f", 1);
    write(Level::Info, "default", "m", "f", 1);
    const std::string time = "\x1b[90m07:08:09\x1b[0m  ";
    const std::vector<std::string> expected = {
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[34mecs       \x1b[0m  m\n",
        time + "\x1b[90m\u00B7\x1b[0m  \x1b[90mzunt_engine::graphics::pass_pbr_opaque\x1b[0m  m\n",
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[37minput     \x1b[0m  m\n",
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[35mrendering \x1b[0m  m\n",
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[93mresources \x1b[0m  m\n",
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[90mframe     \x1b[0m  m\n",
        time + "\x1b[37m\u25C6\x1b[0m  \x1b[90mdefault   \x1b[0m  m\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(LogLines, PlainWhenColourIsOffAndFullTimestamp) {
    set_colour_mode(ColourMode::Never);
    install("", true);
    write(Level::Info, "default", "hello", "f", 1);
    write(Level::Error, "default", "bad", "f.cpp", 7);
    ASSERT_EQ(lines.size(), 2u);
    // No escape codes, and the full timestamp adds the date and a "T". Even with empty directive
    // text, the default target's lines are written.
    EXPECT_EQ(lines[0], "2024-03-05T07:08:09  \u25C6  default     hello\n");
    EXPECT_EQ(lines[1], "2024-03-05T07:08:09  \u2717  default     bad  (f.cpp:7)\n");
}

TEST_F(LogLines, FilteringByLongestPrefix) {
    // The longest matching directive decides: "engine::sub::deeper" takes debug from engine::sub,
    // not warning from engine; "off" blocks even errors, and a target no directive matches is off.
    install("engine: warning, engine::sub=debug, input: off, default: error");
    EXPECT_FALSE(enabled(Level::Info, "engine"));
    EXPECT_TRUE(enabled(Level::Warn, "engine"));
    EXPECT_TRUE(enabled(Level::Error, "engine"));
    EXPECT_TRUE(enabled(Level::Debug, "engine::sub::deeper"));
    EXPECT_FALSE(enabled(Level::Error, "input"));
    EXPECT_FALSE(enabled(Level::Info, "default"));
    EXPECT_TRUE(enabled(Level::Error, "default"));
    // A platform library's target matches no directive.
    EXPECT_FALSE(enabled(Level::Error, "wgpu_core::device"));
    // "engine" is a prefix of "engines" too: directives match by prefix.
    EXPECT_TRUE(enabled(Level::Warn, "engines"));
}

TEST_F(LogLines, DefaultTextDropsPlatformTargets) {
    install(get_default_log_levels());
    // wgpu_core has no default directive and debug is below engine's info, so of three records
    // only "count 3" is written.
    write(Level::Error, "wgpu_core", "noise", "f", 1);
    write(Level::Debug, "engine", "too verbose", "f", 1);
    ZUNT_LOG_INFO("engine", "count {}", 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("  count 3\n")) << lines[0];
}

TEST_F(LogLines, EmptyTargetDirectiveMatchesEverything) {
    // An empty target is a prefix of every target; Trace is below Debug and stays off.
    install("=debug");
    EXPECT_TRUE(enabled(Level::Debug, "anything"));
    EXPECT_FALSE(enabled(Level::Trace, "anything"));
}

// Counts how often it is formatted.
struct Counted {
    // Each formatting increments the pointed-to counter and prints its new value.
    int* formatted;
};

}  // namespace
}  // namespace zunt::logging

template <>
struct fmt::formatter<zunt::logging::Counted> : fmt::formatter<int> {
    auto format(const zunt::logging::Counted& c, fmt::format_context& ctx) const {
        ++*c.formatted;
        return fmt::formatter<int>::format(*c.formatted, ctx);
    }
};

namespace zunt::logging {
namespace {

// A macro checks enabled() before formatting: with no logger, or for info and debug under "engine:
// warning", the argument is never formatted, while the warning formats it once. The macro supplies
// this file and line as the error's location.
TEST_F(LogLines, MacrosFormatOnlyWhatPasses) {
    int formatted = 0;
    ZUNT_LOG_DEBUG("engine", "{}", Counted{&formatted});  // no logger yet
    EXPECT_EQ(formatted, 0);
    install("engine: warning");
    ZUNT_LOG_INFO("engine", "{}", Counted{&formatted});
    ZUNT_LOG_DEBUG("engine", "{}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(lines.empty());
    ZUNT_LOG_WARN("engine", "{}", Counted{&formatted});
    ZUNT_LOG_ERROR("engine", "plain");
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("plain  ("), std::string::npos);
    EXPECT_NE(lines[1].find("log_test.cpp:"), std::string::npos);
}

// Records that reached a bridge standing for another copy's logger.
struct BridgedRecord {
    uint8_t level;
    std::string target;
    std::string message;
    uint32_t line;
};
// Global because the bridge holds captureless functions with nowhere else to store records.
std::vector<BridgedRecord> g_bridged;

// Stands for another copy's logger: accepts levels numbered at or below Info except for the target
// "quiet", and records each write.
constexpr LoggerBridge kRecordingBridge{
    .enabled =
        [](uint8_t level, const char* target, size_t size) {
            return level <= static_cast<uint8_t>(Level::Info) &&
                   std::string_view(target, size) != "quiet";
        },
    .write =
        [](uint8_t level, const char* target, size_t target_size, const char* message,
           size_t message_size, const char*, uint32_t line) {
            g_bridged.push_back({level, std::string(target, target_size),
                                 std::string(message, message_size), line});
        },
};

// While a bridge is set, enabled() and every macro go through it instead of this copy's logger, so
// only the record the bridge accepts arrives; null routes records back to the installed logger.
TEST_F(LogLines, RecordsGoThroughAnotherCopysBridgeUntilItIsCleared) {
    install(get_default_log_levels());
    g_bridged.clear();
    use_logger_bridge(&kRecordingBridge);
    ZUNT_LOG_INFO("default", "from the game {}", 1);
    ZUNT_LOG_INFO("quiet", "filtered by the other copy");
    ZUNT_LOG_DEBUG("engine", "below the other copy's level");
    EXPECT_TRUE(enabled(Level::Info, "my_game")) << "the other copy's filter decides";
    EXPECT_TRUE(lines.empty()) << "nothing reaches this copy's own logger";
    ASSERT_EQ(g_bridged.size(), 1u);
    EXPECT_EQ(g_bridged[0].level, static_cast<uint8_t>(Level::Info));
    EXPECT_EQ(g_bridged[0].target, "default");
    EXPECT_EQ(g_bridged[0].message, "from the game 1");
    EXPECT_GT(g_bridged[0].line, 0u);

    use_logger_bridge(nullptr);
    ZUNT_LOG_INFO("engine", "own again");
    EXPECT_EQ(g_bridged.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("  own again\n")) << lines[0];
}

// A library that shares this copy hands over this copy's own bridge: it is
// ignored instead of sending every record round in a circle.
TEST_F(LogLines, ThisCopysOwnBridgeKeepsItsOwnLogger) {
    install(get_default_log_levels());
    // This copy's own bridge is ignored, so records still reach the installed logger exactly once.
    use_logger_bridge(logger_bridge());
    ZUNT_LOG_INFO("engine", "once");
    EXPECT_TRUE(logger_bridge()->enabled(static_cast<uint8_t>(Level::Info), "engine", 6));
    EXPECT_FALSE(logger_bridge()->enabled(99, "engine", 6)) << "not a level";
    // Writing through this copy's own bridge lands in the installed logger as an ordinary record.
    logger_bridge()->write(static_cast<uint8_t>(Level::Warn), "engine", 6, "bridged", 7, "f", 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("  once\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  bridged\n")) << lines[1];
    use_logger_bridge(nullptr);
}

TEST(LogSetUp, NothingIsWrittenBeforeALoggerIsInstalled) {
    // Without a logger every record is disabled, whatever its level.
    EXPECT_FALSE(enabled(Level::Error, "engine"));
}

TEST(LogSetUp, SecondInstallationIsAFatalStop) {
    // set_log_levels installs the real logger; a second call writes an "already installed" message
    // after the first logger's line and exits with 1. The child process keeps this installation
    // out of the other tests.
    EXPECT_EXIT(
        {
            set_colour_mode(ColourMode::Never);
            set_log_levels("engine: debug", false);
            ZUNT_LOG_INFO("engine", "first logger works");
            set_log_levels("engine: debug", false);
        },
        testing::ExitedWithCode(1), "first logger works.*already installed");
}

}  // namespace
}  // namespace zunt::logging
