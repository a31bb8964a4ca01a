// The input entries, the input system and InputComponent, with a scripted
// gamepad library.
#include "ecs/systems/input_system.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "fake_gamepad_backend.hpp"

namespace zunt {
namespace {

using platform::GamepadEventType;
using testing::ScopedFakeGamepads;

// Each test gets a fresh engine with an InputComponent as a global component. frame() runs
// input_system once, which drains what the entry functions queued since the previous frame.
class InputSystemTest : public ::testing::Test {
  public:
    InputSystemTest() {
        build_ = testing::make_engine();
        // input_system reads and writes this component, so it has to exist before the first frame.
        EXPECT_TRUE(engine().add_global_component(InputComponent{}));
    }

    Engine& engine() { return *build_.engine; }
    // Two dereferences: the lookup's result, then the component it points to.
    InputComponent& input() { return **engine().get_global_component_mut<InputComponent>(); }
    // ASSERT inside a helper only returns from frame(); the test itself carries on after a
    // failure.
    void frame() { ASSERT_TRUE(input_system(engine())); }
    // The scripted backend held by gamepads_: its connected list, the events pushed to it, and the
    // calls it records.
    testing::FakeGamepads& pads() { return *gamepads_.fake; }

  protected:
    // Members are destroyed in reverse order of declaration, so build_, and the engine with it,
    // goes before the fake backend.
    ScopedFakeGamepads gamepads_;  // outlives the engine
    testing::EngineBuild build_;
};

// --- The press-and-release rule ------------------------------------------------

struct FrameStep {
    // Each char is queued as one event before the step's frame; the three flags are what the frame
    // must report afterwards.
    std::string events;  // 'P' press, 'R' release, in arrival order
    bool just_pressed;
    bool just_released;
    bool held;
};
struct RuleCase {
    const char* name;
    std::vector<FrameStep> frames;
};

// Reading the table: a press counts as new when the button is not held as it arrives, so "PP" is
// new once and a later "P" on a held button is not. A release always sets just_released, even on a
// button never pressed. held follows the last event of the frame, as in "PRP", where all three
// flags are true.
const RuleCase kRuleCases[] = {
    {"press, hold, release",
     {{"P", true, false, true},
      {"", false, false, true},
      {"R", false, true, false},
      {"", false, false, false}}},
    {"press and release in one frame", {{"PR", true, true, false}, {"", false, false, false}}},
    {"a repeat in the frame of the press keeps it", {{"PP", true, false, true}}},
    {"repeats in later frames",
     {{"P", true, false, true}, {"P", false, false, true}, {"PPP", false, false, true}}},
    {"release of a button never pressed", {{"R", false, true, false}}},
    {"press, release, press in one frame", {{"PRP", true, true, true}}},
    {"release and press again in one frame", {{"P", true, false, true}, {"RP", true, true, true}}},
    {"a press after a release of the same frame is new",
     {{"PR", true, true, false}, {"P", true, false, true}}},
};

// One button of some kind: how to queue it and how to read it back, and a
// neighbour that must never change.
struct Channel {
    // Also becomes the test's suffix, after the sanitising lambda below.
    const char* name;
    // The flag chooses a release over a press.
    std::function<void(InputSystemTest&, bool released)> queue;
    // Order: just pressed, just released, held, matching FrameStep's fields.
    std::function<std::array<bool, 3>(const InputComponent&)> read;
    // Must stay true in every frame, so an event may touch no bit but its own.
    std::function<bool(const InputComponent&)> untouched;
};

class PressAndReleaseRule : public InputSystemTest,
                            public ::testing::WithParamInterface<Channel> {};

TEST_P(PressAndReleaseRule, FollowsTheTable) {
    const Channel& channel = GetParam();
    // Two pads, so that gamepad buttons land on player 1's bits.
    pads().connected = {70, 71};
    for (const RuleCase& rule : kRuleCases) {
        SCOPED_TRACE(rule.name);
        // A fresh component per case, so no bit carries over from the previous case.
        input() = InputComponent{};
        for (size_t i = 0; i < rule.frames.size(); ++i) {
            const FrameStep& step = rule.frames[i];
            for (char event : step.events) {
                channel.queue(*this, event == 'R');
            }
            frame();
            const std::array<bool, 3> state = channel.read(input());
            EXPECT_EQ(state[0], step.just_pressed) << "frame " << i;
            EXPECT_EQ(state[1], step.just_released) << "frame " << i;
            EXPECT_EQ(state[2], step.held) << "frame " << i;
            // Checked in every frame, not only at the end of a case.
            EXPECT_TRUE(channel.untouched(input())) << "frame " << i;
        }
    }
}

const ElementState kPressed = ElementState::Pressed;
const ElementState kReleased = ElementState::Released;

INSTANTIATE_TEST_SUITE_P(
    Channels, PressAndReleaseRule,
    ::testing::Values(Channel{"key",
                              [](InputSystemTest& t, bool released) {
                                  // Each press or release of W goes through the engine's keyboard
                                  // entry, the same path the host uses.
                                  t.engine().pass_keyboard_key_input(
                                      KeyCode::KeyW, released ? kReleased : kPressed);
                              },
                              [](const InputComponent& in) {
                                  return std::array<bool, 3>{in.key_just_pressed(KeyCode::KeyW),
                                                             in.key_just_released(KeyCode::KeyW),
                                                             in.key_held(KeyCode::KeyW)};
                              },
                              [](const InputComponent& in) {
                                  // Only W's bit may be set, and neighbouring keys Q and E are
                                  // never held.
                                  return in.keys_held.count() <= 1 &&
                                         in.keys_just_pressed.count() <= 1 &&
                                         !in.key_held(KeyCode::KeyQ) && !in.key_held(KeyCode::KeyE);
                              }},
                      Channel{"mouse middle",
                              [](InputSystemTest& t, bool released) {
                                  t.engine().pass_mouse_key_input(MouseButton::Middle,
                                                                  released ? kReleased : kPressed);
                              },
                              [](const InputComponent& in) {
                                  return std::array<bool, 3>{
                                      in.mouse_button_just_pressed(MouseButtonIndex::Middle),
                                      in.mouse_button_just_released(MouseButtonIndex::Middle),
                                      in.mouse_button_held(MouseButtonIndex::Middle)};
                              },
                              [](const InputComponent& in) {
                                  // Indices 0 and 2 are the other two entries of the three-entry
                                  // button arrays; only Middle may change.
                                  return !in.mouse_buttons_held[0] && !in.mouse_buttons_held[2] &&
                                         !in.mouse_buttons_just_released[0] &&
                                         !in.mouse_buttons_just_released[2];
                              }},
                      Channel{"gamepad North of player 1",
                              [](InputSystemTest& t, bool released) {
                                  // Pad 71 holds slot 1, so its North press lands on player 1's
                                  // bit.
                                  t.pads().push(71,
                                                released ? GamepadEventType::ButtonReleased
                                                         : GamepadEventType::ButtonPressed,
                                                GamepadButton::North);
                              },
                              [](const InputComponent& in) {
                                  const PlayerId p{1};
                                  return std::array<bool, 3>{
                                      in.gamepad_button_just_pressed(p, GamepadButton::North),
                                      in.gamepad_button_just_released(p, GamepadButton::North),
                                      in.gamepad_button_held(p, GamepadButton::North)};
                              },
                              [](const InputComponent& in) {
                                  // Every bit of the three 128-bit sets except player 1's North
                                  // must be clear.
                                  const size_t bit = InputComponent::gamepad_bit(
                                      PlayerId{1}, GamepadButton::North);
                                  std::bitset<128> others = in.gamepad_buttons_held |
                                                            in.gamepad_buttons_just_pressed |
                                                            in.gamepad_buttons_just_released;
                                  others.reset(bit);
                                  return others.none();
                              }}),
    [](const ::testing::TestParamInfo<Channel>& info) {
        // gtest parameter names take only letters, digits and underscores: "gamepad North of
        // player 1" becomes "gamepad_North_of_player_1".
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// --- Keyboard and mouse -------------------------------------------------------

TEST_F(InputSystemTest, EntriesOnlyQueueUntilTheNextFrame) {
    engine().pass_keyboard_key_input(KeyCode::Space, ElementState::Pressed);
    // Six entries are made but five records are queued, so the unidentified key leaves no record.
    engine().pass_keyboard_key_input(std::nullopt, ElementState::Pressed);  // unidentified
    engine().pass_mouse_key_input(MouseButton::Left, ElementState::Pressed);
    engine().pass_mouse_delta_input(1.5, -2.25);
    engine().pass_mouse_position_input(640.75, 360.5);
    engine().input_queue().push_back(InputEvent::mouse_wheel_lines(0.0f, -1.0f));
    ASSERT_EQ(engine().input_queue().size(), 5u);
    EXPECT_EQ(engine().input_queue()[0].kind, InputEventKind::KeyboardKey);
    // A key record carries the key's number in code, here Space's.
    EXPECT_EQ(engine().input_queue()[0].code, 62);
    EXPECT_EQ(engine().input_queue()[4].kind, InputEventKind::MouseWheel);
    // Nothing is applied until a frame drains the queue.
    EXPECT_FALSE(input().key_held(KeyCode::Space));

    frame();
    EXPECT_TRUE(engine().input_queue().empty());
    EXPECT_TRUE(input().key_just_pressed(KeyCode::Space));
    EXPECT_TRUE(input().mouse_button_just_pressed(MouseButtonIndex::Left));
    EXPECT_EQ(input().mouse_delta, glm::vec2(1.5f, -2.25f));
    EXPECT_EQ(input().mouse_position, glm::vec2(640.75f, 360.5f));
    EXPECT_EQ(input().wheel_lines, glm::vec2(0.0f, -1.0f));

    // A quiet frame clears the per-frame fields and keeps the rest.
    frame();
    EXPECT_FALSE(input().key_just_pressed(KeyCode::Space));
    EXPECT_TRUE(input().key_held(KeyCode::Space));
    EXPECT_TRUE(input().mouse_button_held(MouseButtonIndex::Left));
    // Movement and wheel are per-frame sums, so a frame with no records leaves them at zero; the
    // position stays.
    EXPECT_EQ(input().mouse_delta, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(input().wheel_lines, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(input().mouse_position, glm::vec2(640.75f, 360.5f));
}

TEST_F(InputSystemTest, MouseMovementWheelAndUntrackedButtons) {
    // Every movement and wheel record of a frame counts: they add up, each
    // kind on its own.
    engine().pass_mouse_delta_input(3.0, 4.0);
    engine().pass_mouse_delta_input(-1.0, 0.5);
    engine().input_queue().push_back(InputEvent::mouse_wheel_lines(0.0f, 1.0f));
    engine().input_queue().push_back(InputEvent::mouse_wheel_lines(2.0f, 3.0f));
    engine().input_queue().push_back(InputEvent::mouse_wheel_pixels(12.5, -7.25));
    engine().input_queue().push_back(InputEvent::mouse_wheel_pixels(0.5, 0.25));
    frame();
    EXPECT_EQ(input().mouse_delta, glm::vec2(2.0f, 4.5f));
    EXPECT_EQ(input().wheel_lines, glm::vec2(2.0f, 4.0f));
    EXPECT_EQ(input().wheel_pixels, glm::vec2(13.0f, -7.0f));

    // Back, forward and other buttons are queued but change nothing.
    engine().pass_mouse_key_input(MouseButton::Back, ElementState::Pressed);
    engine().pass_mouse_key_input(MouseButton::Forward, ElementState::Pressed);
    engine().pass_mouse_key_input(MouseButton::Other, ElementState::Pressed, 9);
    EXPECT_EQ(engine().input_queue().size(), 3u);
    // An Other button keeps its number in the record even though the frame ignores it.
    EXPECT_EQ(engine().input_queue()[2].button_number, 9);
    // A copy of the held buttons alone, taken before the frame that sees the three untracked
    // presses.
    const InputComponent before = [&] {
        InputComponent copy;
        copy.mouse_buttons_held = input().mouse_buttons_held;
        return copy;
    }();
    frame();
    EXPECT_EQ(input().mouse_buttons_held, before.mouse_buttons_held);
    EXPECT_EQ(input().mouse_buttons_just_pressed, (std::array<bool, 3>{}));
    // The pixel wheel from the first frame is gone, since no wheel record came in this one.
    EXPECT_EQ(input().wheel_pixels, glm::vec2(0.0f, 0.0f));
}

TEST_F(InputSystemTest, EveryKeyNumberHasItsOwnBit) {
    // All 256 key numbers pressed in one frame must set 256 distinct bits, so no two numbers share
    // a bit.
    for (int k = 0; k < 256; ++k) {
        engine().input_queue().push_back(
            InputEvent::keyboard_key(ElementState::Pressed, static_cast<uint8_t>(k)));
    }
    frame();
    EXPECT_TRUE(input().keys_held.all());
    engine().pass_keyboard_key_input(KeyCode::F35, ElementState::Released);
    frame();
    // F35's release clears bit 193 alone, leaving 255 keys held.
    EXPECT_FALSE(input().keys_held[193]);
    EXPECT_EQ(input().keys_held.count(), 255u);
}

// --- Gamepads -----------------------------------------------------------------

TEST_F(InputSystemTest, GamepadsPresentAtStartAreListedInOrder) {
    // Slots follow the order the library lists the pads, not their ids.
    pads().connected = {21, 20};
    frame();
    EXPECT_EQ(input().gamepad_slots[0], 21u);
    EXPECT_EQ(input().gamepad_slots[1], 20u);
    EXPECT_EQ(input().player_of(20), PlayerId{1});
    // listings counts how many times the backend was asked for the connected pads.
    EXPECT_EQ(pads().listings, 1);
    frame();  // gamepads known: the library is not asked again
    EXPECT_EQ(pads().listings, 1);
}

TEST_F(InputSystemTest, WithoutGamepadsEveryFrameAsksAndFindsNone) {
    frame();
    frame();
    // With no pad known, each frame asks again: two frames, two listings.
    EXPECT_EQ(pads().listings, 2);
    EXPECT_TRUE(input().player_ids.empty());
}

TEST_F(InputSystemTest, SlotsConnectFifthPadDisconnectReconnect) {
    // Pads 1 to 4 fill slots 0 to 3 in arrival order; pad 5 finds none.
    for (uint64_t id = 1; id <= 5; ++id) {
        pads().push(id, GamepadEventType::Connected);
    }
    pads().push(2, GamepadEventType::Connected);  // already slotted: no change
    frame();
    EXPECT_EQ(input().gamepad_slots, (std::array<std::optional<uint64_t>, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(input().player_of(5));

    // The fifth pad's buttons and axes are ignored.
    pads().push(5, GamepadEventType::ButtonPressed, GamepadButton::South);
    // Events from the unslotted pad 5 must change neither button bits nor axes.
    pads().push_axis(5, GamepadAxis::LeftStickX, 0.8f);
    // Player 2 holds a button and an axis...
    pads().push(3, GamepadEventType::ButtonPressed, GamepadButton::East);
    pads().push_axis(3, GamepadAxis::RightZ, 0.7f);
    frame();
    EXPECT_EQ(input().gamepad_buttons_held.count(), 1u);
    EXPECT_TRUE(input().gamepad_button_held(PlayerId{2}, GamepadButton::East));
    EXPECT_FLOAT_EQ(input().gamepad_axis(PlayerId{2}, GamepadAxis::RightZ), 0.7f);
    for (size_t i = 0; i < input().gamepad_axes.size(); ++i) {
        // Axes are stored eight per player: player 2's RightZ is at 8 * 2 + 5 = 21, and every
        // other entry stays 0.
        EXPECT_EQ(input().gamepad_axes[i], i == 8 * 2 + 5 ? 0.7f : 0.0f) << i;
    }

    // ...which its disconnection clears at once, freeing slot 2.
    pads().push(3, GamepadEventType::Disconnected);
    frame();
    EXPECT_FALSE(input().gamepad_slots[2]);
    EXPECT_FALSE(input().gamepad_button_held(PlayerId{2}, GamepadButton::East));
    // A disconnection clears the held bit without reporting a release.
    EXPECT_TRUE(input().gamepad_buttons_just_released.none());
    EXPECT_EQ(input().gamepad_axis(PlayerId{2}, GamepadAxis::RightZ), 0.0f);
    // The fifth pad is not given the free slot...
    EXPECT_FALSE(input().player_of(5));
    // Pad 5 is still unslotted, so even with slot 2 free its press is dropped.
    pads().push(5, GamepadEventType::ButtonPressed, GamepadButton::West);
    frame();
    EXPECT_TRUE(input().gamepad_buttons_held.none());

    // ...until it connects again.
    pads().push(5, GamepadEventType::Connected);
    frame();
    // Its new Connected event gives it the lowest free slot, 2.
    EXPECT_EQ(input().player_of(5), PlayerId{2});

    // A reconnection takes the lowest free slot, which may be another player.
    pads().push(4, GamepadEventType::Disconnected);
    pads().push(1, GamepadEventType::Disconnected);
    pads().push(4, GamepadEventType::Connected);
    pads().push(1, GamepadEventType::Connected);
    frame();
    EXPECT_EQ(input().player_of(4), PlayerId{0});
    EXPECT_EQ(input().player_of(1), PlayerId{3});
    // Disconnecting a pad without a slot does nothing.
    pads().push(99, GamepadEventType::Disconnected);
    frame();
    // The unknown pad 99 leaves all four players in place.
    EXPECT_EQ(input().player_ids.size(), 4u);
}

TEST_F(InputSystemTest, DeadZoneAndAxisIndexing) {
    pads().connected = {7, 8};
    frame();
    struct Case {
        float value;
        float stored;
    };
    // Values below 0.05 in magnitude are stored as 0: 0.04 and -0.0499 become 0, while 0.05 and
    // -0.05 are kept as they are.
    const Case cases[] = {{0.04f, 0.0f}, {-0.0499f, 0.0f}, {-0.05f, -0.05f}, {0.05f, 0.05f},
                          {0.5f, 0.5f},  {-1.0f, -1.0f},   {1.0f, 1.0f},     {0.0f, 0.0f}};
    for (const Case& c : cases) {
        // Two records for one axis in one frame: only the last value counts.
        pads().push_axis(8, GamepadAxis::DPadY, 0.9f);  // overwritten next
        pads().push_axis(8, GamepadAxis::DPadY, c.value);
        frame();
        EXPECT_EQ(input().gamepad_axis(PlayerId{1}, GamepadAxis::DPadY), c.stored) << c.value;
        // Player 1's DPadY sits at 8 + 7 = 15 in the flat array.
        EXPECT_EQ(input().gamepad_axes[8 + 7], c.stored);
    }
    // An axis of an unknown pad changes nothing; the values stay between frames.
    pads().push_axis(7, GamepadAxis::LeftStickY, -0.3f);
    pads().push_axis(1234, GamepadAxis::LeftStickY, 0.9f);
    frame();
    frame();
    // An axis keeps its value through frames with no record for it.
    EXPECT_FLOAT_EQ(input().gamepad_axis(PlayerId{0}, GamepadAxis::LeftStickY), -0.3f);
    // Slot 2 is empty, and pad 1234's value goes nowhere.
    EXPECT_EQ(input().gamepad_axis(PlayerId{2}, GamepadAxis::LeftStickY), 0.0f);
}

TEST_F(InputSystemTest, GamepadEventsBecomeRecordsOrNothing) {
    using platform::GamepadEvent;
    struct Case {
        GamepadEventType type;
        std::optional<GamepadEventKind> kind;
        bool released;
    };
    // ButtonChanged and Dropped make no record; a repeat becomes a Button record that is not a
    // release.
    const Case cases[] = {
        {GamepadEventType::ButtonPressed, GamepadEventKind::Button, false},
        {GamepadEventType::ButtonRepeated, GamepadEventKind::Button, false},
        {GamepadEventType::ButtonReleased, GamepadEventKind::Button, true},
        {GamepadEventType::ButtonChanged, std::nullopt, false},
        {GamepadEventType::AxisChanged, GamepadEventKind::Axis, false},
        {GamepadEventType::Connected, GamepadEventKind::Connected, false},
        {GamepadEventType::Disconnected, GamepadEventKind::Disconnected, false},
        {GamepadEventType::Dropped, std::nullopt, false},
        {GamepadEventType::ForceFeedbackCompleted, GamepadEventKind::EffectCompleted, false},
    };
    for (const Case& c : cases) {
        // Button, axis and value are all set, so each record kind can be checked for the fields it
        // keeps.
        GamepadEvent event{.gamepad_id = 0x1122334455667788u,
                           .type = c.type,
                           .button = GamepadButton::DPadLeft,
                           .axis = GamepadAxis::RightStickY,
                           .value = -0.25f};
        std::optional<InputEvent> record = gamepad_record(event);
        ASSERT_EQ(record.has_value(), c.kind.has_value()) << static_cast<int>(c.type);
        if (!record) {
            continue;
        }
        EXPECT_EQ(record->kind, InputEventKind::Gamepad);
        // The record's sub_kind holds the GamepadEventKind.
        EXPECT_EQ(record->sub_kind, static_cast<uint8_t>(*c.kind));
        EXPECT_EQ(record->gamepad.id, 0x1122334455667788u);
        if (*c.kind == GamepadEventKind::Button) {
            EXPECT_EQ(record->code, static_cast<uint8_t>(GamepadButton::DPadLeft));
            EXPECT_EQ(record->state == ElementState::Released, c.released);
        }
        if (*c.kind == GamepadEventKind::Axis) {
            EXPECT_EQ(record->code, static_cast<uint8_t>(GamepadAxis::RightStickY));
            EXPECT_EQ(record->gamepad.value, -0.25f);
        }
    }
}

TEST_F(InputSystemTest, GamepadRecordsComeAfterEarlierKeyboardRecords) {
    pads().push(5, GamepadEventType::Connected);
    engine().pass_keyboard_key_input(KeyCode::KeyA, ElementState::Pressed);
    // Drained by a frame that cannot find the component: both stay queued.
    engine().global_components().erase(std::string(type_key<InputComponent>()));
    Result<void> failed = input_system(engine());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error()->display().find("InputComponent"), std::string::npos);
    // The failed frame still queued the gamepad event, after the key record the engine already
    // held.
    ASSERT_EQ(engine().input_queue().size(), 2u);
    EXPECT_EQ(engine().input_queue()[0].kind, InputEventKind::KeyboardKey);
    EXPECT_EQ(engine().input_queue()[1].kind, InputEventKind::Gamepad);

    // With the component back, one frame applies both the key press and the connection.
    ASSERT_TRUE(engine().add_global_component(InputComponent{}));
    frame();
    EXPECT_TRUE(input().key_just_pressed(KeyCode::KeyA));
    EXPECT_EQ(input().player_of(5), PlayerId{0});
}

// --- Rumble -------------------------------------------------------------------

TEST_F(InputSystemTest, RumblePlaysReplacesStopsAndEnds) {
    pads().connected = {40, 41};
    frame();
    const RumbleEffect effect{0.5f, 0.25f, 100};

    input().rumble(PlayerId{0}, effect);
    // Slot 3 is empty, so only player 0's command is queued.
    input().rumble(PlayerId{3}, effect);  // empty slot: nothing queued
    EXPECT_EQ(input().haptic_commands.size(), 1u);
    frame();
    // The fake names each call and the effect handle it gave out: #1 is the first handle.
    EXPECT_EQ(pads().calls, std::vector<std::string>{"play 40 #1"});
    ASSERT_EQ(input().effects_in_flight.size(), 1u);
    EXPECT_EQ(input().effects_in_flight[0].gamepad_id, 40u);

    // A new rumble replaces the one playing.
    input().rumble(PlayerId{0}, effect);
    frame();
    // A replacement plays the new effect first and releases the old one afterwards.
    EXPECT_EQ(pads().calls, (std::vector<std::string>{"play 40 #1", "play 40 #2", "release #1"}));
    EXPECT_EQ(input().effects_in_flight.size(), 1u);

    input().stop_rumble(PlayerId{0});
    frame();
    // stop_rumble releases the playing handle and leaves nothing in flight.
    EXPECT_EQ(pads().calls.back(), "release #2");
    EXPECT_TRUE(input().effects_in_flight.empty());

    // Completion and disconnection release the handles.
    input().rumble(PlayerId{0}, effect);
    // Handles #3 on pad 40 and #4 on pad 41.
    input().rumble(PlayerId{1}, effect);
    frame();
    // Completion on pad 40 releases #3 only; pad 41's effect stays in flight.
    pads().push(40, GamepadEventType::ForceFeedbackCompleted);
    frame();
    EXPECT_EQ(pads().calls.back(), "release #3");
    ASSERT_EQ(input().effects_in_flight.size(), 1u);
    pads().push(41, GamepadEventType::Disconnected);
    frame();
    EXPECT_EQ(pads().calls.back(), "release #4");
    EXPECT_TRUE(input().effects_in_flight.empty());
    // The fake holds no effect still playing.
    EXPECT_TRUE(pads().playing.empty());
}

TEST_F(InputSystemTest, DroppingTheComponentEndsItsEffects) {
    pads().connected = {40};
    frame();
    input().rumble(PlayerId{0}, RumbleEffect{1.0f, 1.0f, 0});
    frame();
    ASSERT_EQ(pads().playing.size(), 1u);
    // Destroying the engine destroys the component, whose in-flight effects release their handles.
    build_.engine.reset();
    EXPECT_TRUE(pads().playing.empty());
}

// The release callback passed to GamepadEffect is a plain function pointer, so it records into
// this global rather than capturing anything.
std::vector<uint64_t> released_ids;
void record_release(uint64_t id) {
    released_ids.push_back(id);
}

TEST_F(InputSystemTest, EffectCompletedEndsEveryEffectOfThatPadAlsoWithoutSlot) {
    released_ids.clear();
    // Effects 1 to 5: even ids on pad 77, odd ids on pad 88.
    for (uint64_t effect = 1; effect <= 5; ++effect) {
        input().effects_in_flight.push_back(
            InFlight{GamepadEffect(effect, &record_release), effect % 2 == 0 ? 77u : 88u});
    }
    pads().push(88, GamepadEventType::ForceFeedbackCompleted);  // 88 holds no slot
    frame();
    // The completion for 88 releases 1, 3 and 5, in order, even though 88 has no slot.
    EXPECT_EQ(released_ids, (std::vector<uint64_t>{1, 3, 5}));
    ASSERT_EQ(input().effects_in_flight.size(), 2u);
    // The survivors keep their order.
    EXPECT_EQ(input().effects_in_flight[0].effect.id(), 2u);
    EXPECT_EQ(input().effects_in_flight[1].effect.id(), 4u);
    input().effects_in_flight.clear();
    // Clearing the vector releases the remaining two, so destroying a GamepadEffect releases it.
    EXPECT_EQ(released_ids.size(), 5u);
}

// --- Without a gamepad library --------------------------------------------------

TEST(InputSystemWithoutGamepads, AFailedStartIsLoggedOnceAndInputGoesOn) {
    // Collects the log lines written while it lives.
    testing::LogCapture log;
    // The gamepad library fails to start.
    gamepads::reset_for_test([]() -> Result<std::unique_ptr<platform::GamepadBackend>> {
        return fail("Failed to initialise the gamepad library: no joystick support");
    });
    testing::EngineBuild build = testing::make_engine();
    Engine& engine = *build.engine;
    ASSERT_TRUE(engine.add_global_component(InputComponent{}));
    // Pressed, released, pressed over three frames, so the last frame reports a new press.
    for (int i = 0; i < 3; ++i) {
        engine.pass_keyboard_key_input(KeyCode::Enter,
                                       i % 2 ? ElementState::Released : ElementState::Pressed);
        ASSERT_TRUE(input_system(engine));
    }
    EXPECT_TRUE((*engine.input())->key_just_pressed(KeyCode::Enter));
    (*engine.get_global_component_mut<InputComponent>())->rumble(PlayerId{0}, {});
    // Three frames and a rumble, yet the failure is logged once.
    ASSERT_EQ(log.count("input"), 1u);
    EXPECT_NE(log.lines[0].find("Failed to initialise the gamepad library: no joystick support; "
                                "going on without gamepads"),
              std::string::npos)
        << log.lines[0];
    // Puts back the default backend factory for the tests that follow.
    gamepads::reset_for_test({});
}

// Press and release A, then more cursor moves than the queue holds before
// the next frame: the game sees A released, not held for ever.
TEST_F(InputSystemTest, AKeyReleaseOutlastsAFloodOfCursorMoves) {
    frame();
    engine().pass_keyboard_key_input(KeyCode::KeyA, ElementState::Pressed);
    engine().pass_keyboard_key_input(KeyCode::KeyA, ElementState::Released);
    engine().pass_mouse_key_input(MouseButton::Right, ElementState::Pressed);
    // 10000 cursor records after the key's press and release, more than the queue holds.
    for (int i = 0; i < 5000; ++i) {
        engine().pass_mouse_position_input(i, 2.0 * i);
        engine().pass_mouse_delta_input(1.0, 0.0);
    }
    frame();
    EXPECT_TRUE(input().key_just_released(KeyCode::KeyA));
    EXPECT_FALSE(input().key_held(KeyCode::KeyA));
    EXPECT_TRUE(input().mouse_button_held(MouseButtonIndex::Right));
    // The newest position, (4999, 2 * 4999), survives the folding.
    EXPECT_EQ(input().mouse_position, glm::vec2(4999.0f, 9998.0f));
    frame();
    EXPECT_FALSE(input().key_held(KeyCode::KeyA));
    // The release was reported once and is gone the frame after.
    EXPECT_FALSE(input().key_just_released(KeyCode::KeyA));
}

// --- Records and queue ----------------------------------------------------------

TEST(PlayerIdTest, OnlyZeroToThree) {
    // Keeps display() free of colour codes, so it can be compared with plain text.
    testing::NoColour plain;
    for (uint8_t value = 0; value < 4; ++value) {
        ASSERT_TRUE(PlayerId::try_from(value));
        EXPECT_EQ(PlayerId::try_from(value)->value, value);
    }
    for (uint8_t value : {uint8_t{4}, uint8_t{255}}) {
        Result<PlayerId> id = PlayerId::try_from(value);
        ASSERT_FALSE(id);
        // Out-of-range values fail with a message that names the value.
        EXPECT_EQ(id.error()->display(), "Invalid PlayerId value: " + std::to_string(value));
    }
}

TEST(InputQueueTest, KeepsOrderAcrossWrapAndGrowthAndKeepsItsBuffer) {
    InputQueue queue;
    float next_in = 0.0f;
    float next_out = 0.0f;
    // Fill, half-drain, and refill past the capacity so the ring wraps, then grows.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 50; ++i) {
            queue.push_back(InputEvent::mouse_delta(next_in++, 0.0f));
        }
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(queue.front().f32.x, next_out++);
            queue.pop_front();
        }
    }
    EXPECT_EQ(queue.size(), 80u);
    while (!queue.empty()) {
        ASSERT_EQ(queue.front().f32.x, next_out++);
        queue.pop_front();
    }
    EXPECT_EQ(next_out, next_in);
    // In the steady state the buffer stays as it is.
    const size_t capacity = queue.capacity();
    for (int frame = 0; frame < 100; ++frame) {
        for (int i = 0; i < 60; ++i) {
            queue.push_back(InputEvent::mouse_delta(1.0f, 2.0f));
        }
        while (!queue.empty()) {
            queue.pop_front();
        }
    }
    EXPECT_EQ(queue.capacity(), capacity);
}

TEST(InputQueueTest, ANeverDrainedQueueKeepsOnlyTheNewestRecords) {
    // A game without an InputComponent never drains it; gamepad records and
    // the runtime's entries keep coming. With nothing to fold, the oldest go,
    // and the queue is not searched for something to fold at every record.
    InputQueue queue;
    // Ten capacities and 100 more; button records never fold, so only the newest kMaxRecords may
    // remain.
    const size_t pushed = 10 * InputQueue::kMaxRecords + 100;
    for (size_t i = 0; i < pushed; ++i) {
        queue.push_back(InputEvent::gamepad_button(i, 2, false));
    }
    EXPECT_EQ(queue.size(), InputQueue::kMaxRecords);
    // The oldest survivor is record number pushed - kMaxRecords.
    EXPECT_EQ(queue.front().gamepad.id, pushed - InputQueue::kMaxRecords);
    EXPECT_EQ(queue[queue.size() - 1].gamepad.id, pushed - 1);
    // At most 4 * 10 + 1 = 41 folding passes for ten capacities' worth of records.
    EXPECT_LE(queue.folds(), 4 * (pushed / InputQueue::kMaxRecords) + 1);
}

// A stick that keeps moving between frames: its records fold per gamepad
// and axis, the newest value standing, so a key release queued before them
// stays and the key does not stay held.
TEST(InputQueueTest, StickRecordsFoldPerGamepadAndAxisBeforeAKeyReleaseGoes) {
    InputQueue queue;
    queue.push_back(InputEvent::keyboard_key(ElementState::Pressed, 19));
    queue.push_back(InputEvent::keyboard_key(ElementState::Released, 19));
    const int moves = 5000;
    // 15000 axis records over three (pad, axis) pairs, after one key press and release.
    for (int i = 0; i < moves; ++i) {
        queue.push_back(InputEvent::gamepad_axis(7, 0, static_cast<float>(i)));
        queue.push_back(InputEvent::gamepad_axis(7, 1, -static_cast<float>(i)));
        queue.push_back(InputEvent::gamepad_axis(8, 0, 0.5f));
    }
    ASSERT_GE(queue.size(), 5u);
    EXPECT_EQ(queue[0].kind, InputEventKind::KeyboardKey);
    EXPECT_EQ(queue[1].kind, InputEventKind::KeyboardKey);
    EXPECT_EQ(queue[1].state, ElementState::Released);
    // The newest value seen for each pad and axis, walking the queue in order.
    std::map<std::pair<uint64_t, uint8_t>, float> last;
    for (size_t i = 2; i < queue.size(); ++i) {
        ASSERT_EQ(queue[i].kind, InputEventKind::Gamepad) << i;
        last[{queue[i].gamepad.id, queue[i].code}] = queue[i].gamepad.value;
    }
    // Each pair ends on the value of its last push.
    EXPECT_EQ(last, (std::map<std::pair<uint64_t, uint8_t>, float>{
                        {{7, 0}, static_cast<float>(moves - 1)},
                        {{7, 1}, -static_cast<float>(moves - 1)},
                        {{8, 0}, 0.5f},
                    }));
}

// A flood of cursor and wheel movement between frames: the key, button and
// gamepad records all stay, in order; each button record still comes after
// the position the pointer had then; the movement adds up to what was sent
// and the last position is the newest.
TEST(InputQueueTest, AFullQueueFoldsMovementBeforeAnyOtherRecordGoes) {
    InputQueue queue;
    queue.push_back(InputEvent::keyboard_key(ElementState::Pressed, 19));
    queue.push_back(InputEvent::keyboard_key(ElementState::Released, 19));
    std::vector<InputEvent> kept = {queue[0], queue[1]};
    std::vector<float> position_before_button;
    // Four movement records per iteration; every thousandth iteration also adds a mouse button and
    // a gamepad button.
    const int moves = 3 * static_cast<int>(InputQueue::kMaxRecords);
    for (int i = 0; i < moves; ++i) {
        queue.push_back(InputEvent::mouse_position(static_cast<float>(i), 0.5f));
        queue.push_back(InputEvent::mouse_delta(1.0f, -2.0f));
        queue.push_back(InputEvent::mouse_wheel_lines(0.0f, 1.0f));
        queue.push_back(InputEvent::mouse_wheel_pixels(0.25, 0.0));
        if (i % 1000 == 999) {
            // Alternates: iteration 999 presses, 1999 releases, 2999 presses again.
            const auto state = (i / 1000) % 2 == 0 ? ElementState::Pressed : ElementState::Released;
            kept.push_back(InputEvent::mouse_button(MouseButton::Left, state));
            // The third argument is true for a release, matching the mouse button's state.
            kept.push_back(InputEvent::gamepad_button(7, 2, state == ElementState::Released));
            queue.push_back(kept[kept.size() - 2]);
            queue.push_back(kept.back());
            position_before_button.push_back(static_cast<float>(i));
        }
        // The queue folds on every push, so it never exceeds its limit.
        ASSERT_LE(queue.size(), InputQueue::kMaxRecords);
    }
    std::vector<InputEvent> kept_left;
    std::vector<float> positions_seen;
    float last_position = -1.0f;
    float delta_x = 0.0f;
    float delta_y = 0.0f;
    float wheel_lines = 0.0f;
    double wheel_pixels = 0.0;
    // Sums all movement and records the last position, keeping every other record in order.
    for (size_t i = 0; i < queue.size(); ++i) {
        const InputEvent& record = queue[i];
        switch (record.kind) {
            case InputEventKind::MousePosition:
                last_position = record.f32.x;
                break;
            case InputEventKind::MouseDelta:
                delta_x += record.f32.x;
                delta_y += record.f32.y;
                break;
            case InputEventKind::MouseWheel:
                if (record.sub_kind == static_cast<uint8_t>(MouseWheelUnit::Lines)) {
                    wheel_lines += record.f32.y;
                } else {
                    wheel_pixels += record.f64.x;
                }
                break;
            default:
                if (record.kind == InputEventKind::MouseButton) {
                    // The pointer position in effect when each button record comes up.
                    positions_seen.push_back(last_position);
                }
                kept_left.push_back(record);
                break;
        }
    }
    ASSERT_EQ(kept_left.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept_left[i].kind, kept[i].kind) << i;
        EXPECT_EQ(kept_left[i].state, kept[i].state) << i;
        EXPECT_EQ(kept_left[i].code, kept[i].code) << i;
    }
    // Folding never moved a position past a button: each button still follows the position of its
    // own iteration.
    EXPECT_EQ(positions_seen, position_before_button);
    EXPECT_EQ(last_position, static_cast<float>(moves - 1));
    // Folded deltas and wheels must add up exactly to the totals sent.
    EXPECT_EQ(delta_x, static_cast<float>(moves));
    EXPECT_EQ(delta_y, -2.0f * static_cast<float>(moves));
    EXPECT_EQ(wheel_lines, static_cast<float>(moves));
    EXPECT_EQ(wheel_pixels, 0.25 * moves);
}

TEST(InputQueueDeathTest, FrontOfAnEmptyQueueStops) {
    InputQueue queue;
    // front on an empty queue stops the program with this message.
    EXPECT_DEATH(queue.front(), "InputQueue::front on an empty queue");
}

TEST(InputEventTest, RecordIs24Bytes) {
    EXPECT_EQ(sizeof(InputEvent), 24u);
    EXPECT_EQ(InputEvent::mouse_position(1.0f, 2.0f).kind, InputEventKind::MousePosition);
}

// --- Through Engine::update -------------------------------------------------------

TEST(InputThroughUpdate, AGameSystemSeesAPressInTheNextFrameOnly) {
    ScopedFakeGamepads gamepads;
    testing::EngineBuild build =
        testing::make_engine(testing::config_from("PANIC_ON_GAME_ERRORS=false\n"));
    Engine& engine = *build.engine;
    ASSERT_TRUE(engine.initialize(std::nullopt));
    // static, so the captureless lambda given to add_system can reach it.
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_TRUE(engine.add_system(
        "watch_keys",
        [](Engine& e) -> Status {
            const InputComponent& in = **e.input();
            seen.push_back(std::string(in.key_just_pressed(KeyCode::KeyA) ? "pressed" : "-") +
                           (in.key_held(KeyCode::KeyA) ? " held" : ""));
            return {};
        },
        UpdatePhase::Game));
    // Before the key press: nothing is seen.
    engine.update(0, 16'000'000);
    engine.pass_keyboard_key_input(KeyCode::KeyA, ElementState::Pressed);
    engine.update(0, 16'000'000);
    engine.update(0, 16'000'000);
    // The press shows in the update after it is passed; in the next update it only counts as held.
    EXPECT_EQ(seen, (std::vector<std::string>{"-", "pressed held", "- held"}));
}

}  // namespace
}  // namespace zunt
