// Window events into GUI input: the translation table, and how a frame's
// events reach the GUI library's per-frame input state.
#include "gui/gui_input.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "gui/gui_context.hpp"

namespace zunt {
namespace {

// --- SDL events as the host receives them ---------------------------------------

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Both the event type and its state field are set from `down`, so the two never disagree.
SDL_Event button(uint8_t which, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// By default the key has no modifiers and is not an auto-repeat; the cases override these only
// where they matter.
SDL_Event key(SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    // A non-zero repeat marks an auto-repeat, which the translator is expected to report as the
    // second flag of GuiKeyEvent.
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copying at most size - 1 bytes into the zeroed event keeps the last byte 0, so a long string
    // is cut but stays terminated.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

SDL_Event of_type(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// The fifth flag is set whenever ctrl or mac_cmd is; e.g. mods(false, true, false, false) gives
// {false, true, false, false, true}, which is what makes control count as command below.
GuiModifiers mods(bool alt, bool ctrl, bool shift, bool mac_cmd) {
    return GuiModifiers{alt, ctrl, shift, mac_cmd, ctrl || mac_cmd};
}

// Relies on GuiKey::A .. GuiKey::Z being consecutive: letter('c') is GuiKey::A + 2.
GuiKey letter(char c) {
    return static_cast<GuiKey>(static_cast<int>(GuiKey::A) + (c - 'a'));
}

// --- The translation table ------------------------------------------------------

TEST(GuiInputTest, NamedLetterAndDigitKeys) {
    // Keypad Enter maps to the same GuiKey::Enter as Return, so the pairs are not one-to-one.
    const std::pair<SDL_Keycode, GuiKey> named[] = {
        {SDLK_RETURN, GuiKey::Enter},
        {SDLK_TAB, GuiKey::Tab},
        {SDLK_SPACE, GuiKey::Space},
        {SDLK_DOWN, GuiKey::ArrowDown},
        {SDLK_LEFT, GuiKey::ArrowLeft},
        {SDLK_RIGHT, GuiKey::ArrowRight},
        {SDLK_UP, GuiKey::ArrowUp},
        {SDLK_ESCAPE, GuiKey::Escape},
        {SDLK_END, GuiKey::End},
        {SDLK_HOME, GuiKey::Home},
        {SDLK_PAGEDOWN, GuiKey::PageDown},
        {SDLK_PAGEUP, GuiKey::PageUp},
        {SDLK_BACKSPACE, GuiKey::Backspace},
        {SDLK_DELETE, GuiKey::Delete},
        {SDLK_INSERT, GuiKey::Insert},
        {SDLK_KP_ENTER, GuiKey::Enter},
    };
    for (const auto& [sdl, gui] : named) {
        EXPECT_EQ(gui_key_from_keycode(sdl), gui) << SDL_GetKeyName(sdl);
    }
    // SDL's letter and digit keycodes are their lowercase ASCII characters, so the char itself is
    // passed as the keycode.
    for (char c = 'a'; c <= 'z'; ++c) {
        EXPECT_EQ(gui_key_from_keycode(c), letter(c)) << c;
    }
    for (char c = '0'; c <= '9'; ++c) {
        EXPECT_EQ(gui_key_from_keycode(c),
                  static_cast<GuiKey>(static_cast<int>(GuiKey::Num0) + (c - '0')))
            << c;
    }
    // Function keys, punctuation, modifier keys, keypad digits and a code above ASCII all
    // translate to no GUI key; their text, if any, still arrives through SDL_TEXTINPUT.
    const SDL_Keycode no_gui_key[] = {SDLK_F1,   SDLK_COMMA, SDLK_MINUS, SDLK_LSHIFT,
                                      SDLK_LGUI, SDLK_KP_1,  0xE9 /* é */};
    for (SDL_Keycode none : no_gui_key) {
        EXPECT_FALSE(gui_key_from_keycode(none)) << SDL_GetKeyName(none);
    }
}

// One row of the table: the SDL events fed in order to a single translator, and every
// GuiInputEvent it must append.
struct TranslationCase {
    const char* name;
    float pixels_per_point;
    std::vector<SDL_Event> events;
    std::vector<GuiInputEvent> expected;
};

TEST(GuiInputTest, TranslationTable) {
    const GuiModifiers none;
    const GuiModifiers shift = mods(false, false, true, false);
    const GuiModifiers cmd = mods(false, false, false, true);
    const GuiModifiers ctrl = mods(false, true, false, false);
    // Positions divide by pixels_per_point: motion(10, 21) at 2 gives (5, 10.5). A button event
    // carries the last pointer position, not its own. With command or control held the key event
    // is reported but the following text is not, while with shift the text "A" follows. Caps and
    // num lock leave the modifiers at none. Any text containing a control character is dropped
    // whole, even "a\tb". Keys with no GUI key produce nothing themselves, though their text
    // events still arrive.
    const TranslationCase cases[] = {
        {"cursor moves, in points", 2.0f, {motion(10, 21)}, {GuiPointerMoved{{5.0f, 10.5f}}}},
        {"left button at the current pointer",
         1.0f,
         {motion(7, 9), button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_LEFT, false)},
         {GuiPointerMoved{{7, 9}}, GuiPointerButton{{7, 9}, true},
          GuiPointerButton{{7, 9}, false}}},
        {"other buttons and the wheel never reach the GUI",
         1.0f,
         {button(SDL_BUTTON_RIGHT, true), button(SDL_BUTTON_MIDDLE, true),
          button(SDL_BUTTON_X1, true), of_type(SDL_MOUSEWHEEL)},
         {}},
        {"shift and a: key A with shift, then the text",
         1.0f,
         {key(SDLK_LSHIFT, true, KMOD_LSHIFT), key(SDLK_a, true, KMOD_LSHIFT), text("A")},
         {GuiModifiersChanged{shift}, GuiKeyEvent{GuiKey::A, true, false, shift},
          GuiTextEvent{"A"}}},
        {"command and c: key C with command, no text",
         1.0f,
         {key(SDLK_LGUI, true, KMOD_LGUI), key(SDLK_c, true, KMOD_LGUI), text("c")},
         {GuiModifiersChanged{cmd}, GuiKeyEvent{letter('c'), true, false, cmd}}},
        {"control counts as command",
         1.0f,
         {key(SDLK_RCTRL, true, KMOD_RCTRL), key(SDLK_v, true, KMOD_RCTRL), text("v")},
         {GuiModifiersChanged{ctrl}, GuiKeyEvent{letter('v'), true, false, ctrl}}},
        {"releasing the modifier clears it",
         1.0f,
         {key(SDLK_LSHIFT, true, KMOD_LSHIFT), key(SDLK_LSHIFT, false, KMOD_NONE)},
         {GuiModifiersChanged{shift}, GuiModifiersChanged{none}}},
        {"lock keys are not modifiers",
         1.0f,
         {key(SDLK_x, true, KMOD_CAPS | KMOD_NUM)},
         {GuiKeyEvent{letter('x'), true, false, none}}},
        {"repeats and releases",
         1.0f,
         {key(SDLK_BACKSPACE, true), key(SDLK_BACKSPACE, true, KMOD_NONE, true),
          key(SDLK_BACKSPACE, false)},
         {GuiKeyEvent{GuiKey::Backspace, true, false, none},
          GuiKeyEvent{GuiKey::Backspace, true, true, none},
          GuiKeyEvent{GuiKey::Backspace, false, false, none}}},
        {"control characters give no text",
         1.0f,
         {text("\b"), text("a\tb"), text("\x7f"), text("\xc2\x85")},
         {}},
        {"keys without a GUI key still give their text",
         1.0f,
         {key(SDLK_F1, true), key(SDLK_COMMA, true), text(","), text("\xc3\xa9")},
         {GuiTextEvent{","}, GuiTextEvent{"\xc3\xa9"}}},
        {"window, focus, touch and drop events are dropped",
         1.0f,
         {of_type(SDL_WINDOWEVENT), of_type(SDL_FINGERDOWN), of_type(SDL_DROPFILE),
          of_type(SDL_TEXTEDITING), of_type(SDL_QUIT), text("")},
         {}},
    };
    // Each case gets a fresh translator so the pointer position and modifiers from one case cannot
    // leak into the next.
    for (const TranslationCase& c : cases) {
        GuiInputTranslator translator;
        std::vector<GuiInputEvent> out;
        for (const SDL_Event& event : c.events) {
            // translate appends to out, so all events of a case accumulate in one vector.
            translator.translate(event, c.pixels_per_point, out);
        }
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// begin_frame seeds the pointer from the engine's mouse position in pixels: (40, 30) at 2 pixels
// per point becomes (20, 15), and the following press lands there.
TEST(GuiInputTest, EachFrameStartsAtTheEnginesMousePosition) {
    GuiInputTranslator translator;
    std::vector<GuiInputEvent> out;
    translator.begin_frame({40.0f, 30.0f}, 2.0f, out);
    translator.translate(button(SDL_BUTTON_LEFT, true), 2.0f, out);
    const std::vector<GuiInputEvent> expected = {GuiPointerMoved{{20.0f, 15.0f}},
                                                 GuiPointerButton{{20.0f, 15.0f}, true}};
    EXPECT_EQ(out, expected);
}

// --- Into the GUI library ------------------------------------------------------

class GuiInputApplyTest : public ::testing::Test {
  protected:
    // The fixture's own context is made current so that ImGui::GetIO in each test reads and writes
    // this context.
    GuiInputApplyTest() { ImGui::SetCurrentContext(context_.get()); }
    ImGuiIO& io() { return ImGui::GetIO(); }
    GuiContext context_;
};

// apply_gui_input returns how many events it consumed; the rest are left for the caller to pass
// again next frame.
TEST_F(GuiInputApplyTest, ASecondChangeOfTheButtonOrAKeyWaitsForTheNextFrame) {
    const std::vector<GuiInputEvent> click = {
        GuiPointerMoved{{5, 6}}, GuiPointerButton{{5, 6}, true}, GuiPointerMoved{{9, 9}},
        GuiPointerButton{{9, 9}, false}};
    // The move and the press apply, giving 2; the second move and the release stay behind, so
    // MousePos.x is still 5.
    EXPECT_EQ(apply_gui_input(io(), click), 2u);
    EXPECT_TRUE(io().MouseDown[0]);
    EXPECT_EQ(io().MousePos.x, 5.0f);
    // Passing the leftover two applies them: the button goes up and the pointer reaches 9.
    EXPECT_EQ(apply_gui_input(io(), std::span(click).subspan(2)), 2u);
    EXPECT_FALSE(io().MouseDown[0]);
    EXPECT_EQ(io().MousePos.x, 9.0f);

    // All five flags are listed directly here; the fifth stays false because neither control nor
    // command is held.
    const GuiModifiers shift{false, false, true, false, false};
    const std::vector<GuiInputEvent> tap = {GuiModifiersChanged{shift},
                                            GuiKeyEvent{GuiKey::A, true, false, shift},
                                            GuiKeyEvent{GuiKey::Tab, true, false, shift},
                                            GuiTextEvent{"A"},
                                            GuiKeyEvent{GuiKey::A, false, false, shift},
                                            GuiTextEvent{"b"}};
    // Shift, A down, Tab down and the text "A" apply, giving 4; A's release is a second change of
    // A, so it waits together with the text "b" after it.
    EXPECT_EQ(apply_gui_input(io(), tap), 4u);
    const int a = static_cast<int>(GuiKey::A);
    EXPECT_TRUE(io().KeysDown[a]);
    EXPECT_TRUE(io().KeysDown[static_cast<int>(GuiKey::Tab)]);
    EXPECT_TRUE(io().KeyShift);
    ASSERT_EQ(io().InputQueueCharacters.Size, 1);
    EXPECT_EQ(io().InputQueueCharacters[0], 'A');
    // The remaining two apply; the character queue grows to 2 because no frame has run to empty
    // it.
    EXPECT_EQ(apply_gui_input(io(), std::span(tap).subspan(4)), 2u);
    EXPECT_FALSE(io().KeysDown[a]);
    EXPECT_EQ(io().InputQueueCharacters.Size, 2);
}

// The key map must send ImGuiKey_A to the KeysDown slot that GuiKey::A sets, so GuiKey values
// serve directly as KeysDown indices, as the Z check shows.
TEST_F(GuiInputApplyTest, TheGuiFindsItsShortcutKeysWhereTheKeysLand) {
    // ctrl+a is select-all for the GUI's text fields: ImGuiKey_A must point at
    // the KeysDown entry that a key event for A sets.
    const GuiModifiers ctrl{false, true, false, false, true};
    const GuiInputEvent press = GuiKeyEvent{GuiKey::A, true, false, ctrl};
    // A one-element span around a single event.
    apply_gui_input(io(), std::span(&press, 1));
    EXPECT_TRUE(io().KeysDown[io().KeyMap[ImGuiKey_A]]);
    const GuiInputEvent enter = GuiKeyEvent{GuiKey::Enter, true, false, ctrl};
    apply_gui_input(io(), std::span(&enter, 1));
    EXPECT_TRUE(io().KeysDown[io().KeyMap[ImGuiKey_Enter]]);
    EXPECT_EQ(io().KeyMap[ImGuiKey_Z], static_cast<int>(GuiKey::Z));
}

TEST(GuiContextTest, AQuickClickInOneFrameStillReachesTheGui) {
    GuiContext context;
    // The fields in order are width, height, pixels per point, mouse position and delta seconds,
    // matching how the later tests read them back.
    GuiFrameInput input{320, 180, 1.0f, {0.0f, 0.0f}, 0.0f};
    int clicks = 0;
    const GuiUiCallback ui = [&](ImGuiContext*) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        if (ImGui::Button("press", ImVec2(100, 40))) {
            ++clicks;
        }
        ImGui::End();
    };
    // The engine's first frame lasts 0 s; the GUI needs a positive delta.
    context.run_frame(input, {}, &ui);
    // A zero delta is raised to kMinDeltaSeconds.
    EXPECT_EQ(ImGui::GetIO().DeltaTime, GuiContext::kMinDeltaSeconds);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 320.0f);
    input.delta_seconds = 0.016f;
    context.run_frame(input, {}, &ui);

    // Press and release between two frames, as a test tool or a quick tap does.
    const std::vector<SDL_Event> events = {motion(30, 40), button(SDL_BUTTON_LEFT, true),
                                           button(SDL_BUTTON_LEFT, false)};
    // The frame's starting pointer is placed at the click point so it agrees with the motion
    // event.
    input.mouse_position = {30.0f, 40.0f};
    // Only the first frame gets the events; the frames after it let the deferred release land, and
    // the count of 1 shows the click was neither lost nor counted twice.
    for (int frame = 0; frame < 4; ++frame) {
        context.run_frame(input, frame == 0 ? std::span(events) : std::span<const SDL_Event>{},
                          &ui);
    }
    EXPECT_EQ(clicks, 1);
}

// An interface that leaves a window, a child or a pushed ID open, or breaks
// a rule of the GUI library while it is being written, does not stop the
// process: it stops at the slip, the frame is recovered and drawn, and one
// error line names the slip (not one every frame while it repeats). So does
// an exception thrown out of the interface.
TEST(GuiContextTest, WhatTheInterfaceLeavesOpenOrBreaksIsOneErrorAndTheFrameIsRecovered) {
    // `said` is a substring the single logged line must contain.
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* said;
    };
    const Case cases[] = {
        {"a window without End()",
         [] {
             ImGui::Begin("Inventory");
             ImGui::Text("sword");
         },
         "GUI: the interface left its frame unfinished; Recovered from missing End() for "
         "'Inventory'"},
        {"a child and its window without their ends",
         [] {
             ImGui::Begin("Map");
             ImGui::BeginChild("legend", ImVec2(50, 50));
             ImGui::PushID(7);
             ImGui::Text("north");
         },
         "Recovered from missing EndChild() for 'Map/legend"},
        {"PushID without PopID",
         [] {
             ImGui::Begin("Inventory");
             ImGui::PushID("row");
             ImGui::End();
         },
         "GUI: the interface broke a rule of the GUI library in End(): PushID/PopID or "
         "TreeNode/TreePop Mismatch!"},
        {"BeginChild closed by End",
         [] {
             ImGui::Begin("Map");
             ImGui::BeginChild("legend", ImVec2(50, 50));
             ImGui::End();
             ImGui::End();
         },
         "GUI: the interface broke a rule of the GUI library in End(): Must call EndChild() and "
         "not End()!; Recovered from missing EndChild() for 'Map/legend"},
        {"one End() too many",
         [] {
             ImGui::Begin("Map");
             ImGui::End();
             ImGui::End();
         },
         "GUI: the interface broke a rule of the GUI library in End(): Calling End() too many "
         "times!"},
        {"PopStyleVar without a push",
         [] { ImGui::PopStyleVar(); },
         "GUI: the interface broke a rule of the GUI library in back(): Size > 0 (a Pop or End "
         "call without its Push or Begin?)"},
        {"PopID without PushID",
         [] {
             ImGui::Begin("Map");
             ImGui::PopID();
             ImGui::Text("north");
             ImGui::End();
         },
         "GUI: the interface broke a rule of the GUI library in PopID(): window->IDStack.Size > "
         "1; Recovered from missing End() for 'Map'"},
        {"an exception",
         [] {
             // The expected message is the text this standard library's at() puts in its
             // std::out_of_range.
             ImGui::Begin("Shop");
             (void)std::vector<int>{}.at(2);
         },
         "GUI: the custom_ui callback threw std::out_of_range: vector::_M_range_check"},
    };
    // Each case gets a fresh log capture and context, so one case's slip and its report cannot
    // affect another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        GuiContext context;
        const GuiFrameInput input{320, 180, 1.0f, {0.0f, 0.0f}, 0.016f};
        const GuiUiCallback broken = [&](ImGuiContext*) { c.draw(); };
        // Three frames in a row each still return valid draw data although the interface breaks
        // every time.
        for (int frame = 0; frame < 3; ++frame) {
            ImDrawData* draw = context.run_frame(input, {}, &broken);
            ASSERT_NE(draw, nullptr);
            EXPECT_TRUE(draw->Valid);
        }
        // Three broken frames still give exactly one line, so a repeating slip is reported once.
        ASSERT_EQ(log.count("rendering"), 1u) << ::testing::PrintToString(log.lines);
        ASSERT_EQ(log.lines.size(), 1u) << ::testing::PrintToString(log.lines);
        // The message part is indented by two spaces within the logged line.
        EXPECT_NE(log.lines[0].find("  GUI: the "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.said), std::string::npos) << log.lines[0];
        // A whole interface afterwards draws as ever (a new window from its
        // second frame on), with nothing more said.
        const GuiUiCallback whole = [](ImGuiContext*) {
            ImGui::Begin("Chest");
            ImGui::PushID(3);
            ImGui::Text("sword");
            ImGui::PopID();
            ImGui::End();
        };
        EXPECT_NE(context.run_frame(input, {}, &whole), nullptr);
        ImDrawData* draw = context.run_frame(input, {}, &whole);
        ASSERT_NE(draw, nullptr);
        EXPECT_GT(draw->CmdListsCount, 0);
        // The whole interface adds no line, so the earlier report is not repeated on recovery.
        EXPECT_EQ(log.lines.size(), 1u) << ::testing::PrintToString(log.lines);
    }
}

TEST(GuiContextTest, AnExceptionInTheInterfaceStopsTheProgramWhenGameErrorsAreFatal) {
    // EXPECT_EXIT runs the block in a child process and matches the last argument as a regular
    // expression against its stderr; set_errors_fatal turns the caught throw into exit code 1.
    EXPECT_EXIT(
        {
            GuiContext context;
            GuiUiCallback ui = [](ImGuiContext*) { throw std::runtime_error("no font"); };
            ui.set_errors_fatal(true);
            context.run_frame({320, 180, 1.0f, {0.0f, 0.0f}, 0.016f}, {}, &ui);
        },
        ::testing::ExitedWithCode(1),
        "GUI: the custom_ui callback threw std::runtime_error: no font");
}

// A click and then more pointer moves than the GUI keeps waiting, all before
// one frame: the release waits for the next frame with the moves folded into
// one, so the button does not stay down.
TEST(GuiContextTest, AReleaseWaitingBehindAFloodOfMovesIsKept) {
    GuiContext context;
    const GuiFrameInput input{320, 180, 1.0f, {10.0f, 10.0f}, 0.016f};
    std::vector<SDL_Event> events = {button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_LEFT, false)};
    // Three times the pending limit of moves follow the click; i % 300 keeps x inside the
    // 320-pixel width.
    for (int i = 0; i < 3 * static_cast<int>(GuiContext::kMaxPendingEvents); ++i) {
        events.push_back(motion(i % 300, 20));
    }
    context.run_frame(input, events, nullptr);
    // The press is applied in the first frame, while the release is still waiting behind the
    // moves.
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    // Frames with no new events drain what is still pending, so the release eventually lands.
    for (int frame = 0; frame < 3; ++frame) {
        context.run_frame(input, {}, nullptr);
    }
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

TEST(GuiContextTest, PointsArePixelsOverPixelsPerPoint) {
    GuiContext context;
    // 640 by 360 pixels at 2 pixels per point gives 320 by 180 points, and the mouse at (100, 50)
    // becomes (50, 25).
    ImDrawData* draw = context.run_frame({640, 360, 2.0f, {100.0f, 50.0f}, 0.016f}, {}, nullptr);
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(draw->Valid);
    EXPECT_EQ(draw->DisplaySize.x, 320.0f);
    EXPECT_EQ(draw->DisplaySize.y, 180.0f);
    EXPECT_EQ(draw->FramebufferScale.x, 2.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 50.0f);
    EXPECT_EQ(draw->CmdListsCount, 0);  // no interface: nothing to draw

    // The font atlas is read from the context after a frame has run and must have pixels and a
    // non-zero size.
    const GuiFontAtlas atlas = context.font_atlas();
    ASSERT_NE(atlas.pixels, nullptr);
    EXPECT_GT(atlas.width, 0u);
    EXPECT_GT(atlas.height, 0u);
}

}  // namespace
}  // namespace zunt
