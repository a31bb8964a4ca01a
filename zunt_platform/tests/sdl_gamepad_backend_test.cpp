// The SDL gamepad backend against SDL's virtual controllers: events as the
// host's pumping delivers them, listing, rumble.
#include "input/sdl_gamepad_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "virtual_gamepad.hpp"

namespace zunt::platform {
namespace {

using testing::SdlControllerSubsystem;
using testing::VirtualGamepad;

// The table covers every named SDL button plus four with no engine name; those four, INVALID
// included, all come back as Mode, so an unknown code still yields a usable value rather than
// failing.
TEST(SdlGamepadMappingTest, ButtonsAndAxes) {
    struct ButtonCase {
        int sdl;
        GamepadButton engine;
    };
    const ButtonCase buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, GamepadButton::South},
        {SDL_CONTROLLER_BUTTON_B, GamepadButton::East},
        {SDL_CONTROLLER_BUTTON_X, GamepadButton::West},
        {SDL_CONTROLLER_BUTTON_Y, GamepadButton::North},
        {SDL_CONTROLLER_BUTTON_BACK, GamepadButton::Select},
        {SDL_CONTROLLER_BUTTON_GUIDE, GamepadButton::Mode},
        {SDL_CONTROLLER_BUTTON_START, GamepadButton::Start},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadButton::LeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadButton::RightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadButton::LeftTrigger},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadButton::RightTrigger},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadButton::DPadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadButton::DPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadButton::DPadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadButton::DPadRight},
        // Buttons the engine has no name for.
        {SDL_CONTROLLER_BUTTON_MISC1, GamepadButton::Mode},
        {SDL_CONTROLLER_BUTTON_PADDLE1, GamepadButton::Mode},
        {SDL_CONTROLLER_BUTTON_TOUCHPAD, GamepadButton::Mode},
        {SDL_CONTROLLER_BUTTON_INVALID, GamepadButton::Mode},
    };
    // Each failing case prints the raw SDL number, since GamepadButton values may not stream
    // readably.
    for (const ButtonCase& c : buttons) {
        EXPECT_EQ(gamepad_button_from_sdl(c.sdl), c.engine) << c.sdl;
    }
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_LEFTX), GamepadAxis::LeftStickX);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_LEFTY), GamepadAxis::LeftStickY);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_RIGHTX), GamepadAxis::RightStickX);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_RIGHTY), GamepadAxis::RightStickY);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_TRIGGERLEFT), GamepadAxis::LeftZ);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), GamepadAxis::RightZ);
    // An invalid axis falls back to LeftStickX, the first engine axis, in the same way that
    // invalid buttons fall back to Mode.
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_INVALID), GamepadAxis::LeftStickX);
}

// Each test gets a fresh backend over SDL's controller subsystem, so events and opened pads from
// one test cannot leak into the next.
class SdlGamepadBackendTest : public ::testing::Test {
  protected:
    // The subsystem must be up before the backend is made; if it failed, SDL_GetError holds the
    // reason, and the ASSERT ends SetUp before a backend exists.
    void SetUp() override {
        ASSERT_TRUE(subsystem_.ok()) << SDL_GetError();
        Result<std::unique_ptr<GamepadBackend>> made = make_sdl_gamepad_backend();
        ASSERT_TRUE(made) << made.error()->display();
        backend_ = std::move(*made);
    }
    // The backend goes first, while subsystem_ still holds SDL's controller subsystem; the member
    // order (subsystem_ declared first, so destroyed last) keeps the same order on destruction.
    void TearDown() override { backend_.reset(); }

    // What the host's event loop does: pump and throw SDL's own copies away.
    static void pump() {
        // Flushing SDL's queue right after pumping means the tests only see events the backend
        // gathered while SDL pumped, as in a host that handles SDL's events itself.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // One pump, then everything the backend has queued, oldest first, until next_event returns
    // nothing.
    std::vector<GamepadEvent> drain() {
        pump();
        std::vector<GamepadEvent> events;
        while (std::optional<GamepadEvent> event = backend_->next_event()) {
            events.push_back(*event);
        }
        return events;
    }
    // Drains and keeps only events of one type.
    std::vector<GamepadEvent> drain(GamepadEventType type) {
        std::vector<GamepadEvent> kept;
        for (const GamepadEvent& event : drain()) {
            if (event.type == type) {
                kept.push_back(event);
            }
        }
        return kept;
    }

    SdlControllerSubsystem subsystem_;  // lets pads exist before the backend
    std::unique_ptr<GamepadBackend> backend_;
};

// The pad is heap-held so the test can detach it explicitly and still query its id afterwards.
TEST_F(SdlGamepadBackendTest, ConnectionButtonsAndRemoval) {
    auto pad = std::make_unique<VirtualGamepad>();
    const uint64_t id = pad->gamepad_id();
    // Exactly one event is expected: attaching a pad must not also produce button or axis events
    // for its resting state.
    std::vector<GamepadEvent> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, GamepadEventType::Connected);
    EXPECT_EQ(events[0].gamepad_id, id);

    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    // MISC1 has no engine name, so it arrives as a second press reported as Mode.
    pad->set_button(SDL_CONTROLLER_BUTTON_MISC1, true);
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, GamepadEventType::ButtonPressed);
    EXPECT_EQ(events[0].button, GamepadButton::South);
    EXPECT_EQ(events[1].button, GamepadButton::Mode);

    pad->set_button(SDL_CONTROLLER_BUTTON_A, false);
    events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, GamepadEventType::ButtonReleased);
    EXPECT_EQ(events[0].gamepad_id, id);

    pad->detach();
    // SDL lets the held button go before it reports the removal.
    events = drain();
    // Only the last event is pinned down, because the release of the still-held MISC1 comes before
    // it.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, GamepadEventType::Disconnected);
    EXPECT_EQ(events.back().gamepad_id, id);
    // After removal the backend lists no pads, so it has closed the one it opened.
    EXPECT_TRUE(backend_->connected_gamepads().empty());
}

// Sticks are divided by 32767, with Y inverted so that up is positive; the triggers also drive
// LeftTrigger2 as a button.
TEST_F(SdlGamepadBackendTest, AxesRunFromMinusOneToOneWithYUpAndTriggersAsButtons) {
    VirtualGamepad pad;
    drain();
    struct Step {
        SDL_GameControllerAxis axis;
        int16_t raw;
        GamepadAxis engine;
        float value;
    };
    // The -32768 rows must land exactly on -1 or 1 under EXPECT_FLOAT_EQ, so the most negative raw
    // value may not overshoot to -32768/32767.
    const Step steps[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, GamepadAxis::LeftStickX, 1.0f},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, GamepadAxis::LeftStickX, -1.0f},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, GamepadAxis::LeftStickY, -1.0f},  // pushed down
        {SDL_CONTROLLER_AXIS_RIGHTY, -32768, GamepadAxis::RightStickY, 1.0f},
        {SDL_CONTROLLER_AXIS_RIGHTX, 16384, GamepadAxis::RightStickX, 16384.0f / 32767.0f},
    };
    for (const Step& step : steps) {
        pad.set_axis(step.axis, step.raw);
        // Only AxisChanged events are counted, and each axis move must produce exactly one.
        std::vector<GamepadEvent> events = drain(GamepadEventType::AxisChanged);
        ASSERT_EQ(events.size(), 1u) << step.raw;
        EXPECT_EQ(events[0].axis, step.engine);
        EXPECT_FLOAT_EQ(events[0].value, step.value);
    }

    // The left trigger: pressed from half way, released below 0.4.
    struct TriggerStep {
        int16_t raw;
        int button_events;  // +1 pressed, -1 released, 0 none
    };
    // As fractions of 32767: 10000 ≈ 0.31 (no press), 17000 ≈ 0.52 (press), 14000 ≈ 0.43 (still
    // held, above 0.4), 20000 (still held), 12000 ≈ 0.37 (release), and 0 (already released).
    const TriggerStep trigger[] = {{10000, 0}, {17000, +1}, {14000, 0},
                                   {20000, 0}, {12000, -1}, {0, 0}};
    for (const TriggerStep& step : trigger) {
        // set_trigger turns 0..32767 into the joystick's full range, so 17000 is sent as 2·17000 −
        // 32768 = 1232.
        pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, step.raw);
        int pressed = 0;
        int released = 0;
        bool axis_seen = false;
        for (const GamepadEvent& event : drain()) {
            if (event.type == GamepadEventType::AxisChanged) {
                EXPECT_EQ(event.axis, GamepadAxis::LeftZ);
                // SDL's virtual-pad mapping may be off by one step.
                EXPECT_NEAR(event.value, step.raw / 32767.0f, 2.0f / 32767.0f);
                axis_seen = true;
            } else {
                EXPECT_EQ(event.button, GamepadButton::LeftTrigger2);
                pressed += event.type == GamepadEventType::ButtonPressed;
                released += event.type == GamepadEventType::ButtonReleased;
            }
        }
        EXPECT_TRUE(axis_seen) << step.raw;
        // The net count gives the direction of the button change: +1 for one press, -1 for one
        // release.
        EXPECT_EQ(pressed - released, step.button_events) << step.raw;
        // The total rules out a press and a release in the same drain that would cancel out in the
        // net count.
        EXPECT_EQ(pressed + released, step.button_events == 0 ? 0 : 1) << step.raw;
    }
}

// Asking for the list opens pads that are already attached; the device-added events that follow
// must not announce them a second time.
TEST_F(SdlGamepadBackendTest, ListingOpensPadsInDeviceOrderWithoutDoubleConnections) {
    VirtualGamepad first("first");
    VirtualGamepad second("second");
    // A pump without a flush lets SDL register both devices, so the list can see them before any
    // drain.
    SDL_PumpEvents();
    // Listed before the device-added events are drained.
    EXPECT_EQ(backend_->connected_gamepads(),
              (std::vector<uint64_t>{first.gamepad_id(), second.gamepad_id()}));
    // An empty result here is the proof that listing and events do not connect the same pad twice.
    EXPECT_TRUE(drain(GamepadEventType::Connected).empty());
    // Listed pads report their buttons.
    second.set_button(SDL_CONTROLLER_BUTTON_B, true);
    std::vector<GamepadEvent> pressed = drain(GamepadEventType::ButtonPressed);
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].gamepad_id, second.gamepad_id());
    EXPECT_EQ(pressed[0].button, GamepadButton::East);
}

TEST_F(SdlGamepadBackendTest, RumbleStartsStopsAndCompletes) {
    VirtualGamepad pad;
    drain();
    const uint64_t id = pad.gamepad_id();

    // An id that no attached pad has is refused with false and sends nothing to any pad.
    EXPECT_FALSE(backend_->play_rumble(id + 100, RumbleEffect{1.0f, 1.0f, 0}, 1));
    // The strengths become 16-bit motor speeds: 1.0 → 0xFFFF and 0.5 → 32767 (0.5 · 65535 =
    // 32767.5, truncated).
    ASSERT_TRUE(backend_->play_rumble(id, RumbleEffect{1.0f, 0.5f, 0}, 1));
    ASSERT_EQ(pad.rumbles.size(), 1u);
    EXPECT_EQ(pad.rumbles[0].low, 0xFFFF);
    EXPECT_EQ(pad.rumbles[0].high, 32767);

    // A replaced effect's release leaves the new one playing.
    ASSERT_TRUE(backend_->play_rumble(id, RumbleEffect{0.25f, -3.0f, 0}, 2));
    ASSERT_EQ(pad.rumbles.size(), 2u);
    // 0.25 · 65535 = 16383.75 truncates to 16383, and the negative strength clamps to 0.
    EXPECT_EQ(pad.rumbles[1].low, 16383);
    EXPECT_EQ(pad.rumbles[1].high, 0);  // clamped
    // Effect 1 was already replaced by effect 2, so releasing it must not stop the motors.
    backend_->release_effect(1);
    EXPECT_EQ(pad.rumbles.size(), 2u);
    backend_->release_effect(2);
    // Releasing the effect that is playing stops the motors with a single 0, 0 call.
    ASSERT_EQ(pad.rumbles.size(), 3u);
    EXPECT_EQ(pad.rumbles[2].low, 0);
    EXPECT_EQ(pad.rumbles[2].high, 0);
    // An explicit release is not reported as completed; only an effect that runs out its duration
    // is.
    EXPECT_TRUE(drain(GamepadEventType::ForceFeedbackCompleted).empty());

    // A rumble with a duration ends by itself and reports it once.
    ASSERT_TRUE(backend_->play_rumble(id, RumbleEffect{0.5f, 0.5f, 20}, 3));
    // 40 ms is twice the 20 ms duration, which leaves SDL time to end the rumble before the drain.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::vector<GamepadEvent> completed = drain(GamepadEventType::ForceFeedbackCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].gamepad_id, id);
    // A second drain finds nothing, so the completion is reported only once.
    EXPECT_TRUE(drain(GamepadEventType::ForceFeedbackCompleted).empty());
    EXPECT_EQ(pad.rumbles.back().low, 0);  // SDL stopped the motors
}

}  // namespace
}  // namespace zunt::platform
