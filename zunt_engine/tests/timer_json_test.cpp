// The timings as JSON: the exact layout, escaping of names, and that the text
// parses back as JSON with the same names and values.
#include "gui/timer_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "timer_test_support.hpp"

namespace zunt {
namespace {

using testing::leaf;
using testing::node;
using testing::system_snapshot;

TEST(TimerJsonTest, LayoutOfPhasesSystemsAndNestedRecords) {
    const std::vector<PhaseSnapshot> phases = {
        {UpdatePhase::PreGame,
         {system_snapshot("input_system", {leaf("input_system system update", 0.5f)})}},
        {UpdatePhase::Game, {}},
        {UpdatePhase::PostGame,
         {system_snapshot("render", {node("frame", 2.25f,
                                          {node("pass", 1.0f, {leaf("draw", 0.125f)}),
                                           leaf("present", 0.25f)})}),
          system_snapshot("idle", {})}},
    };
    // The expected text pins the indentation. Phases sit two blanks in, systems six and top-level
    // records eight, and each level of children goes two deeper. An empty list still gets its
    // opening and closing lines with one blank line between them. Durations are printed with three
    // decimals.
    const std::string expected =
        "[\n"
        "  {\"phase\":\"PreGame\",\"total_ms\":0.500,\"systems\":[\n"
        "      {\"name\":\"input_system\",\"records\":[\n"
        "        {\"label\":\"input_system system update\",\"ms\":0.500}\n"
        "      ]}\n"
        "  ]},\n"
        "  {\"phase\":\"Game\",\"total_ms\":-0.000,\"systems\":[\n"
        "\n"
        "  ]},\n"
        "  {\"phase\":\"PostGame\",\"total_ms\":2.250,\"systems\":[\n"
        "      {\"name\":\"render\",\"records\":[\n"
        "        {\"label\":\"frame\",\"ms\":2.250,\"children\":[\n"
        "          {\"label\":\"pass\",\"ms\":1.000,\"children\":[\n"
        "            {\"label\":\"draw\",\"ms\":0.125}\n"
        "          ]},\n"
        "          {\"label\":\"present\",\"ms\":0.250}\n"
        "        ]}\n"
        "      ]},\n"
        "      {\"name\":\"idle\",\"records\":[\n"
        "\n"
        "      ]}\n"
        "  ]}\n"
        "]";
    // Phase totals are the sums of their systems' totals. PostGame gives render's 2.25 plus idle's
    // -0.0, so 2.250. The empty Game phase keeps the negative zero that the sums start from.
    EXPECT_EQ(format_timers_json(phases), expected);
}

TEST(TimerJsonTest, NoPhasesAtAll) {
    // With no phases, only the outer brackets remain, split by the same blank line as an empty
    // system list.
    EXPECT_EQ(format_timers_json({}), "[\n\n]");
}

TEST(TimerJsonTest, RecordAtDepthFourClosesItsChildrenAtEightBlanks) {
    // Indentation is two blanks per depth. Depth 4 puts the record and its closing bracket at 8
    // blanks, and its child, at depth 5, at 10.
    EXPECT_EQ(record_to_json(node("a", 1.0f, {leaf("b", 0.0f)}), 4),
              "        {\"label\":\"a\",\"ms\":1.000,\"children\":[\n"
              "          {\"label\":\"b\",\"ms\":0.000}\n"
              "        ]}");
    // At depth 0 there is no indent. A record without children has no "children" key, and -0.0
    // keeps its sign in the text.
    EXPECT_EQ(record_to_json(leaf("z", -0.0f), 0), "{\"label\":\"z\",\"ms\":-0.000}");
}

TEST(TimerJsonTest, EscapesQuotesBackslashesControlsAndBrokenUtf8) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    const Case cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"tab\there", "tab\\there"},
        {"line\nfeed\r", "line\\nfeed\\r"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x01\x1f\b\f", "\\u0001\\u001f\\b\\f"},
        {"del\x7f", "del\x7f"},                                    // not a JSON control
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // é, €
        {"\xff", "\xef\xbf\xbd"},                                  // never a UTF-8 byte
        {"cut\xc3", "cut\xef\xbf\xbd"},                            // sequence cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong "/"
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
    };
    for (const Case& c : cases) {
        // The raw name is streamed so that a failing case can be told apart.
        EXPECT_EQ(escape_json_text(c.name), c.escaped) << "name: " << c.name;
    }
}

// The JSON library is the judge here: whatever the escaping writes must decode to the very bytes
// of each name, NUL and escape sequences included.
TEST(TimerJsonTest, ParsesBackWithTheSameNamesAndValues) {
    const std::vector<std::string> names = {
        "plain", "a\"b\\c", "tab\tnew\nline", std::string("nul\0", 4), "\x1b[31mred", "caf\xc3\xa9",
    };
    std::vector<TimerRecord> children;
    for (size_t i = 0; i < names.size(); ++i) {
        children.push_back(leaf(names[i], 0.25f * static_cast<float>(i)));
    }
    const std::vector<PhaseSnapshot> phases = {
        {UpdatePhase::PreGame, {}},
        {UpdatePhase::Game, {system_snapshot("sys \"q\"\n", {node("root\t", 3.5f, children)})}},
    };

    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(format_timers_json(phases)));
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["phase"], "PreGame");
    EXPECT_TRUE(parsed[0]["systems"].empty());
    // The empty phase's "-0.000" must parse as a negative zero.
    EXPECT_TRUE(std::signbit(parsed[0]["total_ms"].get<double>()));
    const nlohmann::json& game_system = parsed[1]["systems"][0];
    EXPECT_EQ(game_system["name"], "sys \"q\"\n");
    const nlohmann::json& root = game_system["records"][0];
    EXPECT_EQ(root["label"], "root\t");
    EXPECT_DOUBLE_EQ(root["ms"].get<double>(), 3.5);
    ASSERT_EQ(root["children"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(root["children"][i]["label"], names[i]);
        EXPECT_DOUBLE_EQ(root["children"][i]["ms"].get<double>(), 0.25 * static_cast<double>(i));
        EXPECT_FALSE(root["children"][i].contains("children"));
    }
    // The Game total equals the single root record's 3.5, since system_snapshot adds the top-level
    // records onto -0.0.
    EXPECT_DOUBLE_EQ(parsed[1]["total_ms"].get<double>(), 3.5);
}

}  // namespace
}  // namespace zunt
