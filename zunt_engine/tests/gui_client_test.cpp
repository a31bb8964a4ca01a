// The bridge between window events, the debug-window system and the GUI
// pass: events queue in order and exactly once, within a bound; the engine's
// entry feeds it.
#include "ecs/components/gui_client.hpp"

#include <gtest/gtest.h>

#include "ecs/components/gui_component.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"

namespace zunt {
namespace {

SDL_Event stamped_event(uint32_t timestamp) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.timestamp = timestamp;
    return event;
}

TEST(GuiClientTest, EventsArriveInOrderAndOnlyOnce) {
    GuiClient client;
    for (uint32_t i = 0; i < 5; ++i) {
        client.handle_input(stamped_event(i));
    }
    std::vector<SDL_Event> events = client.take_events();
    ASSERT_EQ(events.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].motion.timestamp, i);
    }
    EXPECT_TRUE(client.take_events().empty());
}

SDL_Event stamped_key(uint32_t timestamp) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.timestamp = timestamp;
    return event;
}

TEST(GuiClientTest, WhileNoFrameTakesThemOnlyTheNewestEventsAreKept) {
    // Nothing here folds: the oldest go.
    GuiClient client;
    const uint32_t sent = GuiClient::kMaxQueuedEvents * 3 + 7;
    for (uint32_t i = 0; i < sent; ++i) {
        client.handle_input(stamped_key(i));
    }
    std::vector<SDL_Event> events = client.take_events();
    ASSERT_EQ(events.size(), GuiClient::kMaxQueuedEvents);
    EXPECT_EQ(events.front().key.timestamp, sent - GuiClient::kMaxQueuedEvents);
    EXPECT_EQ(events.back().key.timestamp, sent - 1);
    // The queue starts over after a take.
    client.handle_input(stamped_key(1));
    EXPECT_EQ(client.take_events().size(), 1u);
}

// A button press and release, then a flood of pointer moves and wheel turns
// while no GUI frame runs: the release stays (the button is not left held),
// the pointer ends where it was last, and the movement adds up.
TEST(GuiClientTest, AFullQueueFoldsPointerMovesBeforeAButtonEventGoes) {
    GuiClient client;
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    client.handle_input(down);
    client.handle_input(up);
    const int moves = 5000;
    for (int i = 0; i < moves; ++i) {
        SDL_Event move = stamped_event(static_cast<uint32_t>(i));
        move.motion.x = i;
        move.motion.y = 2 * i;
        move.motion.xrel = 1;
        client.handle_input(move);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = 1;
        wheel.wheel.preciseY = 0.5f;
        client.handle_input(wheel);
    }
    client.handle_input(down);
    std::vector<SDL_Event> events = client.take_events();
    ASSERT_LE(events.size(), GuiClient::kMaxQueuedEvents);
    std::vector<uint32_t> buttons;
    int xrel = 0;
    int wheel_y = 0;
    float precise_y = 0.0f;
    SDL_Event last_move{};
    for (const SDL_Event& event : events) {
        if (event.type == SDL_MOUSEMOTION) {
            xrel += event.motion.xrel;
            last_move = event;
        } else if (event.type == SDL_MOUSEWHEEL) {
            wheel_y += event.wheel.y;
            precise_y += event.wheel.preciseY;
        } else {
            buttons.push_back(event.type);
        }
    }
    EXPECT_EQ(buttons,
              (std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN}));
    EXPECT_EQ(last_move.motion.x, moves - 1);
    EXPECT_EQ(last_move.motion.y, 2 * (moves - 1));
    EXPECT_EQ(last_move.motion.timestamp, static_cast<uint32_t>(moves - 1));
    EXPECT_EQ(xrel, moves);
    EXPECT_EQ(wheel_y, moves);
    EXPECT_EQ(precise_y, 0.5f * moves);
}

TEST(GuiClientTest, TheEngineQueuesEveryWindowEventInItsGuiComponentsClient) {
    testing::EngineBuild build = testing::make_engine();
    // Before initialisation there is no GuiComponent: the event is dropped.
    build.engine->pass_input_to_gui(stamped_event(1));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    build.engine->pass_input_to_gui(stamped_event(2));
    build.engine->pass_input_to_gui(stamped_event(3));

    const GuiComponent* gui = *build.engine->get_global_component<GuiComponent>();
    std::vector<SDL_Event> events = gui->client->take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].motion.timestamp, 2u);
    EXPECT_EQ(events[1].motion.timestamp, 3u);
}

}  // namespace
}  // namespace zunt
