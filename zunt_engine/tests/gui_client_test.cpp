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

TEST(GuiClientTest, WhileNoFrameTakesThemOnlyTheNewestEventsAreKept) {
    GuiClient client;
    const uint32_t sent = GuiClient::kMaxQueuedEvents * 3 + 7;
    for (uint32_t i = 0; i < sent; ++i) {
        client.handle_input(stamped_event(i));
    }
    std::vector<SDL_Event> events = client.take_events();
    ASSERT_EQ(events.size(), GuiClient::kMaxQueuedEvents);
    EXPECT_EQ(events.front().motion.timestamp, sent - GuiClient::kMaxQueuedEvents);
    EXPECT_EQ(events.back().motion.timestamp, sent - 1);
    // The queue starts over after a take.
    client.handle_input(stamped_event(1));
    EXPECT_EQ(client.take_events().size(), 1u);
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
