// The input system with the real gamepad library: SDL's virtual controllers
// stand in for hardware. The test pumps SDL's queue the way the host's event
// loop does between frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ecs/systems/input_system.hpp"
#include "engine_test_support.hpp"
#include "virtual_gamepad.hpp"

namespace zunt {
namespace {

using testing::VirtualGamepad;

class InputSystemSdlTest : public ::testing::Test {
  protected:
    InputSystemSdlTest() {
        gamepads::reset_for_test({});  // the SDL backend, made by the first frame
        build_ = testing::make_engine();
        EXPECT_TRUE(engine().add_global_component(InputComponent{}));
    }
    ~InputSystemSdlTest() override {
        build_.engine.reset();
        pads_.clear();
        gamepads::reset_for_test({});
    }
    void SetUp() override { ASSERT_TRUE(subsystem_.ok()) << SDL_GetError(); }

    Engine& engine() { return *build_.engine; }
    InputComponent& input() { return **engine().get_global_component_mut<InputComponent>(); }
    void frame() {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the host ignores controller events
        ASSERT_TRUE(input_system(engine()));
    }
    VirtualGamepad& attach() { return *pads_.emplace_back(std::make_unique<VirtualGamepad>()); }

    testing::SdlControllerSubsystem subsystem_;  // so pads exist before the first frame
    std::vector<std::unique_ptr<VirtualGamepad>> pads_;
    testing::EngineBuild build_;
};

TEST_F(InputSystemSdlTest, SlotsConnectFifthPadDisconnectReconnect) {
    // Three pads plugged in before the first frame, two more after it.
    for (int i = 0; i < 3; ++i) {
        attach();
    }
    frame();
    ASSERT_EQ(input().player_ids.size(), 3u);
    for (uint8_t p = 0; p < 3; ++p) {
        EXPECT_EQ(input().player_of(pads_[p]->gamepad_id()), PlayerId{p});
    }
    attach();
    attach();
    frame();
    EXPECT_EQ(input().player_of(pads_[3]->gamepad_id()), PlayerId{3});
    EXPECT_FALSE(input().player_of(pads_[4]->gamepad_id()));

    // Buttons and sticks reach their player; the fifth pad's are ignored.
    pads_[1]->set_button(SDL_CONTROLLER_BUTTON_Y, true);
    pads_[1]->set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pads_[4]->set_button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_TRUE(input().gamepad_button_just_pressed(PlayerId{1}, GamepadButton::North));
    EXPECT_EQ(input().gamepad_buttons_held.count(), 1u);
    EXPECT_FLOAT_EQ(input().gamepad_axis(PlayerId{1}, GamepadAxis::LeftStickY), 1.0f);
    frame();
    EXPECT_TRUE(input().gamepad_button_held(PlayerId{1}, GamepadButton::North));
    EXPECT_FALSE(input().gamepad_button_just_pressed(PlayerId{1}, GamepadButton::North));

    // Unplugging player 1 frees its slot and its state; the fifth stays out.
    pads_[1]->detach();
    frame();
    EXPECT_FALSE(input().gamepad_slots[1]);
    EXPECT_TRUE(input().gamepad_buttons_held.none());
    EXPECT_EQ(input().gamepad_axis(PlayerId{1}, GamepadAxis::LeftStickY), 0.0f);
    EXPECT_FALSE(input().player_of(pads_[4]->gamepad_id()));

    // Plugged in again, the fifth pad comes back under a new id into slot 1.
    const uint64_t old_id = pads_[4]->gamepad_id();
    pads_[4]->detach();
    VirtualGamepad& again = attach();
    EXPECT_NE(again.gamepad_id(), old_id);
    frame();
    EXPECT_EQ(input().player_of(again.gamepad_id()), PlayerId{1});
    again.set_button(SDL_CONTROLLER_BUTTON_START, true);
    frame();
    EXPECT_TRUE(input().gamepad_button_just_pressed(PlayerId{1}, GamepadButton::Start));
}

TEST_F(InputSystemSdlTest, RumbleReachesThePadAndEnds) {
    VirtualGamepad& pad = attach();
    frame();
    ASSERT_EQ(input().player_of(pad.gamepad_id()), PlayerId{0});

    input().rumble(PlayerId{0}, RumbleEffect{1.0f, 0.5f, 0});
    frame();
    ASSERT_EQ(pad.rumbles.size(), 1u);
    EXPECT_EQ(pad.rumbles[0].low, 0xFFFF);
    EXPECT_EQ(pad.rumbles[0].high, 32767);
    input().stop_rumble(PlayerId{0});
    frame();
    ASSERT_EQ(pad.rumbles.size(), 2u);
    EXPECT_EQ(pad.rumbles[1].low, 0);
    EXPECT_TRUE(input().effects_in_flight.empty());

    // A timed rumble ends by itself and leaves nothing in flight.
    input().rumble(PlayerId{0}, RumbleEffect{0.5f, 0.5f, 20});
    frame();
    EXPECT_EQ(input().effects_in_flight.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    frame();
    EXPECT_TRUE(input().effects_in_flight.empty());
    EXPECT_EQ(pad.rumbles.back().low, 0);

    // Unplugging a rumbling pad drops its effect.
    input().rumble(PlayerId{0}, RumbleEffect{0.5f, 0.5f, 0});
    frame();
    EXPECT_EQ(input().effects_in_flight.size(), 1u);
    pad.detach();
    frame();
    EXPECT_TRUE(input().effects_in_flight.empty());
}

}  // namespace
}  // namespace zunt
