// The debug window run headless through the GUI library: what it shows, that
// equal names keep their own header state, and the "[C]" button end to end
// with a stand-in pbcopy.
#include "gui/profiler_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ecs/components/gui_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "gui_test_support.hpp"
#include "timer_test_support.hpp"

namespace zunt {
namespace {

using testing::HeadlessGui;

// Sixteen million, which is one 16 ms frame when counted in nanoseconds; it is passed as the
// second argument of Engine::update.
constexpr uint32_t k16ms = 16'000'000;

using testing::leaf;
using testing::node;
using testing::system_snapshot;

// The callback holds a reference to state and redraws from it every frame. Changes made between
// frames therefore show on the next frame, as the FPS inf check relies on, and state must outlive
// the callback.
GuiUiCallback window_of(const ProfilerWindowState& state) {
    return [&state](ImGuiContext*) { draw_profiler_window(state, {}); };
}

// Counts exact whole-line matches only, so a longer line that merely contains the text is not
// counted.
size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(ProfilerWindowTest, FramesPerSecondText) {
    EXPECT_EQ(fps_text(0.0f), "inf");  // the engine's first frame
    // Each expected text is 1000 divided by the frame time in milliseconds, printed with no
    // trailing zeros: 1000 / 16 = 62.5 and 1000 / 100 = 10. 1000 / 3 keeps the digits that read
    // back as the same float.
    EXPECT_EQ(fps_text(16.0f), "62.5");
    EXPECT_EQ(fps_text(3.0f), "333.33334");
    EXPECT_EQ(fps_text(100.0f), "10");
    EXPECT_EQ(fps_text(1.0e-7f), "10000000000");  // never an exponent
}

TEST(ProfilerWindowTest, ShowsTheFrameTheSystemsAndOneHeaderPerPhase) {
    ProfilerWindowState state;
    // PreGame has one leaf, Game is empty, and PostGame holds a render system, whose header has
    // one child, and a gui_system with no records.
    state.phases = {
        {UpdatePhase::PreGame,
         {system_snapshot("input_system", {leaf("input_system system update", 0.125f)})}},
        {UpdatePhase::Game, {}},
        {UpdatePhase::PostGame,
         {system_snapshot("render", {node("frame", 2.5f, {leaf("pass", 1.0f)})}),
          system_snapshot("gui_system", {})}},
    };
    state.entity_count = 3;
    state.system_count = 3;
    state.frame_time_ms = 16.0f;
    // Set to the sum of the system roots, 0.125 + 2.5 = 2.625, which the summary row prints with
    // three decimals.
    state.total_ms = 2.625f;

    HeadlessGui gui;
    const GuiUiCallback ui = window_of(state);
    gui.frame(ui);
    gui.frame(ui);
    // Phase headers show the phase total with four decimals and record rows show three. PostGame's
    // 2.5000 is render's 2.5 plus nothing from gui_system. System names get no line of their own,
    // and the empty gui_system adds no row.
    const std::vector<std::string> expected = {
        "Zunt Engine",
        "[ Click me ]",
        "FPS 62.5",
        "Frame Delta Time: 16.0000 ms",
        "Entities: 3",
        "--------------------------------",
        "Systems: 3, Total delta time: 2.625 ms [ [C] ]",
        "### Update Phase: PreGame 0.1250 ms ###",
        "0.125 ms - input_system system update",
        "### Update Phase: Game -0.0000 ms ###",
        "### Update Phase: PostGame 2.5000 ms ###",
        "### 2.500 ms - frame ###",  // closed at first
    };
    EXPECT_EQ(gui.lines(), expected) << gui.text();

    const ImGuiWindow* window = ImGui::FindWindowByName("Zunt Engine");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    // The window is pinned 4 pixels in from the left and 4 pixels below the middle of the screen,
    // and it cannot be dragged.
    EXPECT_EQ(window->Pos.x, 4.0f);
    EXPECT_EQ(window->Pos.y, HeadlessGui::kHeight * 0.5f + 4.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMove);

    // The change is read through the captured reference on the next frame. A zero frame time
    // prints inf rather than a number.
    state.frame_time_ms = 0.0f;
    gui.frame(ui);
    EXPECT_EQ(count(gui.lines(), "FPS inf"), 1u) << gui.text();
    EXPECT_EQ(count(gui.lines(), "Frame Delta Time: 0.0000 ms"), 1u);
}

// Phases and systems share names here, so each header must still get its own ImGui ID; with shared
// IDs, opening one header would open all of them.
TEST(ProfilerWindowTest, HeadersOfEqualNamesKeepTheirOwnState) {
    // Each call builds a fresh frame/pass tree, so all three systems hold identical labels.
    auto tree = [] { return node("frame", 1.0f, {leaf("pass", 0.5f)}); };
    ProfilerWindowState state;
    state.phases = {
        {UpdatePhase::PreGame, {system_snapshot("s", {tree()})}},
        {UpdatePhase::PostGame, {system_snapshot("s", {tree()}), system_snapshot("t", {tree()})}},
    };
    HeadlessGui gui;
    const GuiUiCallback ui = window_of(state);
    gui.frame(ui);
    gui.frame(ui);

    // Click me, PreGame, its frame, PostGame, s's frame, t's frame.
    const std::vector<HeadlessGui::Item> items = gui.items_along(ui, "Zunt Engine", 30.0f);
    ASSERT_EQ(items.size(), 6u);
    std::set<ImGuiID> ids;
    for (const HeadlessGui::Item& item : items) {
        ids.insert(item.id);
    }
    // Six distinct IDs show that the three "frame" headers do not collide, even the two that sit
    // under systems both named s.
    EXPECT_EQ(ids.size(), 6u);

    const ImVec2 origin = ImGui::FindWindowByName("Zunt Engine")->Pos;
    gui.click(ui, ImVec2(origin.x + 30.0f, items[5].y + 3.0f));  // t's frame
    std::vector<std::string> lines = gui.lines();
    ASSERT_EQ(count(lines, "0.500 ms - pass"), 1u) << gui.text();
    EXPECT_EQ(lines.back(), "0.500 ms - pass");  // under t's frame, the last one

    // The state is remembered; closing PreGame hides only its own tree.
    gui.click(ui, ImVec2(origin.x + 30.0f, items[1].y + 3.0f));
    // With PreGame closed, its frame header disappears and the two in PostGame remain. t's frame
    // keeps the open state from the earlier click and still shows its single pass row.
    lines = gui.lines();
    EXPECT_EQ(count(lines, "### 1.000 ms - frame ###"), 2u) << gui.text();
    EXPECT_EQ(count(lines, "0.500 ms - pass"), 1u);
}

// A screen too short for the window clamps it (to its title bar at 8 pixels);
// once the screen is tall again, so is the window, with all its lines.
TEST(ProfilerWindowTest, ReturnsToItsSizeWhenTheScreenDoes) {
    // The two leaves give the window enough rows that an 8 or 120 pixel screen forces it to be
    // shorter.
    ProfilerWindowState state;
    state.phases = {
        {UpdatePhase::PreGame, {system_snapshot("s", {leaf("a", 1.0f), leaf("b", 1.0f)})}},
        {UpdatePhase::Game, {}},
        {UpdatePhase::PostGame, {}},
    };
    HeadlessGui gui;
    const GuiUiCallback ui = window_of(state);
    for (int i = 0; i < 3; ++i)
        gui.frame(ui);
    // The size and lines after three frames are the baseline the window must return to.
    const ImVec2 own = ImGui::FindWindowByName("Zunt Engine")->Size;
    const std::vector<std::string> lines = gui.lines();

    // A height of 8 leaves only the title bar, and 120 leaves a few rows. Each is followed by a
    // return to full height, so the second pass also shows that an earlier clamp does not stick.
    for (const uint32_t short_height : {8u, 120u}) {
        SCOPED_TRACE(short_height);
        gui.set_height(short_height);
        for (int i = 0; i < 3; ++i)
            gui.frame(ui);
        EXPECT_LT(ImGui::FindWindowByName("Zunt Engine")->Size.y, own.y);
        gui.set_height(HeadlessGui::kHeight);
        for (int i = 0; i < 3; ++i)
            gui.frame(ui);
        const ImVec2 size = ImGui::FindWindowByName("Zunt Engine")->Size;
        // Exact equality is required: any size left over from the short screen, even a single
        // pixel, fails here.
        EXPECT_EQ(size.x, own.x);
        EXPECT_EQ(size.y, own.y);
        EXPECT_EQ(gui.lines(), lines) << gui.text();
    }
}

// --- Through the engine ----------------------------------------------------------

// A game system whose timer holds laps and a nested context.
Status busy_system(Engine& engine) {
    // The system looks itself up by name and phase to reach its own timer. If it was added without
    // a timer, the update fails.
    Result<System*> self = engine.system_manager().get_system("busy", UpdatePhase::Game);
    if (!self || !(*self)->timer) {
        return fail("no timer");
    }
    Timer& timer = *(*self)->timer;
    // The quoted label means the copied JSON needs escaping; the later parse checks that it was
    // escaped.
    timer.record("think \"hard\"");
    // "step" is recorded inside the physics context. flush_record runs before end_context, and a
    // failing end_context is returned as the system's status.
    timer.begin_context("physics");
    timer.record("step");
    timer.flush_record();
    if (Status ended = timer.end_context(); !ended) {
        return ended;
    }
    // This lap comes after the context has ended, back at the outer level.
    timer.record("move");
    return {};
}

// Builds the world the copy test reads: an active scene "main" with two transform entities (the
// "Entities: 2" line) and the busy system in Game. Each step's error is returned at once.
Status start_busy_game(Engine& engine) {
    Result<SceneHandle> scene = engine.scene_manager().create_scene("main");
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    if (Status active = engine.scene_manager().set_active_scene(*scene); !active) {
        return active;
    }
    Scene& s = **engine.scene_manager().get_scene_mut(*scene);
    s.register_component<TransformComponent>();
    // Two entities, which the window must report as "Entities: 2".
    for (int i = 0; i < 2; ++i) {
        if (Result<EntityHandle> spawned = s.spawn(TransformComponent{}); !spawned) {
            return std::unexpected(std::move(spawned.error()));
        }
    }
    if (Status added = engine.add_system("busy", &busy_system, UpdatePhase::Game); !added) {
        return added;
    }
    // Its timer would change after the window's copy was taken.
    return engine.set_system_enabled("rendering_system", UpdatePhase::PostGame, false);
}

// Compares the copied JSON with the timer records level by level: same count, same label,
// durations equal after rounding both to three decimals, and a "children" key only on records that
// have children. where grows as system/record/child to name the failing record.
void expect_records_match(const nlohmann::json& json, const std::vector<TimerRecord>& records,
                          const std::string& where) {
    ASSERT_EQ(json.size(), records.size()) << where;
    for (size_t i = 0; i < records.size(); ++i) {
        const TimerRecord& record = records[i];
        EXPECT_EQ(json[i]["label"], record.name) << where;
        // Both sides are rounded to three decimals, so the JSON's double is never compared bit for
        // bit with the record's value.
        EXPECT_EQ(fmt::format("{:.3f}", json[i]["ms"].get<double>()),
                  fmt::format("{:.3f}", record.duration))
            << where << " / " << record.name;
        if (record.children.empty()) {
            EXPECT_FALSE(json[i].contains("children")) << where;
        } else {
            expect_records_match(json[i]["children"], record.children, where + "/" + record.name);
        }
    }
}

// The script named pbcopy sleeps 0.2 s and then writes its standard input to clipboard.json. The
// test expects the [C] button to run it with the timers as JSON.
TEST(ProfilerWindowTest, TheCopyButtonSendsTheTimersToTheClipboardTool) {
    testing::TempFolder dir;
    const auto copied = dir.path() / "clipboard.json";
    // Slow, so that the copy is still running when the engine goes.
    testing::write_script(dir.path() / "pbcopy",
                          "/bin/sleep 0.2\n/bin/cat > '" + copied.string() + "'");
    testing::ScopedPath path(dir.path().string());

    testing::EngineBuild build = testing::make_engine({}, &start_busy_game);
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    // The first update has a zero delta. The window built during the second update shows FPS inf,
    // as checked below.
    build.engine->update(0, 0);
    build.engine->update(0, k16ms);
    GuiComponent* component = *build.engine->get_global_component_mut<GuiComponent>();
    // take_ui returns the callback built during the last update, and one must exist.
    std::optional<GuiUiCallback> ui = component->client->take_ui();
    ASSERT_TRUE(ui);

    HeadlessGui gui;
    gui.frame(*ui);
    gui.frame(*ui);
    const std::vector<std::string> lines = gui.lines();
    EXPECT_EQ(count(lines, "FPS inf"), 1u) << gui.text();  // built during the first frame's time
    EXPECT_EQ(count(lines, "Entities: 2"), 1u);
    // Each phase header must appear, in order, with a four-decimal time whatever value was
    // measured.
    const std::regex header(R"(### Update Phase: (PreGame|Game|PostGame) \d+\.\d{4} ms ###)");
    std::vector<std::string> phases;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            phases.push_back(match[1]);
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"PreGame", "Game", "PostGame"})) << gui.text();
    // Exactly one summary row is allowed, whatever total was measured.
    const std::regex systems_line(R"(Systems: 7, Total delta time: \d+\.\d{3} ms \[ \[C\] \])");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& l) { return std::regex_match(l, systems_line); }),
        1)
        << gui.text();

    // "[C]" sits at the end of the row just above the first phase header.
    const std::vector<HeadlessGui::Item> column = gui.items_along(*ui, "Zunt Engine", 30.0f);
    // column[0] is the Click me button and column[1] is the first phase header.
    ASSERT_GE(column.size(), 2u);
    const ImGuiWindow* window = ImGui::FindWindowByName("Zunt Engine");
    // 12 pixels above the first phase header lands on the summary row, which holds [C].
    const float row_y = column[1].y - 12.0f;
    std::optional<float> button_x;
    // The mouse moves right along that row in 2-pixel steps until some item is hovered. The first
    // hit is the button's left edge, and clicking 4 pixels further lands inside it.
    for (float x = window->Pos.x + 30.0f; x < window->Pos.x + window->Size.x; x += 2.0f) {
        gui.frame(*ui, ImVec2(x, row_y));
        if (GImGui->HoveredId != 0) {
            button_x = x + 4.0f;
            break;
        }
    }
    ASSERT_TRUE(button_x) << "no [C] button found";
    EXPECT_FALSE(std::filesystem::exists(copied));
    gui.click(*ui, ImVec2(*button_x, row_y));

    // The engine's going waits for the copy.
    std::vector<std::vector<std::pair<std::string, std::vector<TimerRecord>>>> timers;
    // The records are taken now, before the engine goes; these are what the copied JSON must
    // match.
    for (const PhaseSystems& phase : build.engine->system_manager().phases()) {
        auto& systems = timers.emplace_back();
        for (const auto& [name, system] : phase.systems) {
            systems.emplace_back(
                name, system.timer ? system.timer->records() : std::vector<TimerRecord>{});
        }
    }
    ui.reset();
    build.engine.reset();
    // If the engine did not wait for the slow script, the file would not exist yet and this would
    // fail with "pbcopy never ran".
    std::optional<std::string> text = testing::read_text(copied);
    ASSERT_TRUE(text) << "pbcopy never ran";

    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(*text)) << *text;
    // There is one entry per phase, in PreGame, Game, PostGame order, each listing its systems in
    // the engine's order.
    ASSERT_EQ(json.size(), 3u);
    const char* phase_names[] = {"PreGame", "Game", "PostGame"};
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(json[p]["phase"], phase_names[p]);
        const nlohmann::json& systems = json[p]["systems"];
        ASSERT_EQ(systems.size(), timers[p].size()) << phase_names[p];
        for (size_t s = 0; s < timers[p].size(); ++s) {
            const auto& [name, records] = timers[p][s];
            EXPECT_EQ(systems[s]["name"], name);
            // The window's copy was taken while gui_system itself still ran.
            expect_records_match(systems[s]["records"],
                                 name == "gui_system" ? std::vector<TimerRecord>{} : records, name);
        }
    }
    // busy is the first Game system. physics is the second child of its first record, after the
    // quoted lap.
    EXPECT_EQ(json[1]["systems"][0]["records"][0]["children"][1]["label"], "physics");
}

// The game's custom callback is drawn every frame with the context it is given, and
// hide_debug_window removes only the engine window.
TEST(ProfilerWindowTest, AHiddenWindowLeavesOnlyTheGamesOwnInterface) {
    testing::EngineBuild build = testing::make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    GuiComponent* component = *build.engine->get_global_component_mut<GuiComponent>();
    int custom_frames = 0;
    // Checks on every call that the context argument is the one ImGui is currently drawing with.
    component->custom_ui = std::make_shared<const GuiUiCallback>([&](ImGuiContext* context) {
        EXPECT_EQ(ImGui::GetCurrentContext(), context);
        ++custom_frames;
        ImGui::Begin("custom");
        ImGui::TextUnformatted("hello");
        ImGui::End();
    });

    HeadlessGui gui;
    build.engine->update(0, k16ms);  // no active scene: 0 entities
    std::optional<GuiUiCallback> ui = component->client->take_ui();
    ASSERT_TRUE(ui);
    gui.frame(*ui);
    EXPECT_EQ(custom_frames, 1);
    ASSERT_NE(ImGui::FindWindowByName("Zunt Engine"), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName("Zunt Engine")->Active);

    // Takes effect at the next update, which builds a callback without the debug window.
    component->hide_debug_window = true;
    build.engine->update(0, k16ms);
    ui = component->client->take_ui();
    ASSERT_TRUE(ui);
    gui.frame(*ui);
    EXPECT_EQ(custom_frames, 2);
    EXPECT_TRUE(ImGui::FindWindowByName("custom")->Active);
    // ImGui still knows the window from the earlier frame, so it is found but no longer active.
    EXPECT_FALSE(ImGui::FindWindowByName("Zunt Engine")->Active);
}

}  // namespace
}  // namespace zunt
