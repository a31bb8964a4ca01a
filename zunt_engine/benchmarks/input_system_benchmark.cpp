// One frame of input: the entries queue a frame's worth of keyboard and mouse
// records, a scripted gamepad library hands over stick movement, and the
// input system applies it all. Compared with a plain loop over the same
// records, which is the least the frame could cost.
#include <benchmark/benchmark.h>

#include "ecs/systems/input_system.hpp"
#include "engine_test_support.hpp"
#include "fake_gamepad_backend.hpp"

namespace zunt {
namespace {

constexpr int kMouseMovesPerFrame = 16;
constexpr int kKeysPerFrame = 4;
constexpr int kAxisEventsPerFrame = 8;

void queue_frame(Engine& engine, testing::FakeGamepads& pads, int frame) {
    for (int i = 0; i < kMouseMovesPerFrame; ++i) {
        engine.pass_mouse_position_input(100.0 + i, 200.0 + frame % 7);
        engine.pass_mouse_delta_input(1.0, -1.0);
    }
    for (int i = 0; i < kKeysPerFrame; ++i) {
        engine.pass_keyboard_key_input(KeyCode::KeyW,
                                       frame % 2 ? ElementState::Released : ElementState::Pressed);
    }
    for (int i = 0; i < kAxisEventsPerFrame; ++i) {
        pads.push_axis(1, GamepadAxis::LeftStickX, 0.01f * i);
    }
}

void BM_InputSystemFrame(benchmark::State& state) {
    testing::ScopedFakeGamepads gamepads;
    gamepads.fake->connected = {1, 2};
    testing::EngineBuild build = testing::make_engine();
    Engine& engine = *build.engine;
    (void)engine.add_global_component(InputComponent{});
    int frame = 0;
    for (auto _ : state) {
        queue_frame(engine, *gamepads.fake, frame++);
        if (!input_system(engine)) {
            state.SkipWithError("input_system failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() *
                            (2 * kMouseMovesPerFrame + kKeysPerFrame + kAxisEventsPerFrame));
}
BENCHMARK(BM_InputSystemFrame);

// The same records applied straight from a vector, without queue, lookup or
// gamepad library.
void BM_PlainLoopFrame(benchmark::State& state) {
    InputComponent input;
    input.connect_gamepad(1);
    std::vector<InputEvent> records;
    for (auto _ : state) {
        records.clear();
        for (int i = 0; i < kMouseMovesPerFrame; ++i) {
            records.push_back(InputEvent::mouse_position(100.0f + i, 200.0f));
            records.push_back(InputEvent::mouse_delta(1.0f, -1.0f));
        }
        for (int i = 0; i < kKeysPerFrame; ++i) {
            records.push_back(InputEvent::keyboard_key(ElementState::Pressed, 41));
        }
        for (int i = 0; i < kAxisEventsPerFrame; ++i) {
            records.push_back(InputEvent::gamepad_axis(1, 0, 0.01f * i));
        }
        for (const InputEvent& record : records) {
            apply_input_event(input, record);
        }
        benchmark::DoNotOptimize(input.gamepad_axes);
    }
    state.SetItemsProcessed(state.iterations() *
                            (2 * kMouseMovesPerFrame + kKeysPerFrame + kAxisEventsPerFrame));
}
BENCHMARK(BM_PlainLoopFrame);

// A queue nobody drains, full of records that never fold (button presses of
// ever new gamepads): what one more record costs.
void BM_PushIntoAFullQueue(benchmark::State& state) {
    InputQueue queue;
    uint64_t id = 0;
    for (size_t i = 0; i < InputQueue::kMaxRecords; ++i) {
        queue.push_back(InputEvent::gamepad_button(id++, 2, false));
    }
    for (auto _ : state) {
        queue.push_back(InputEvent::gamepad_button(id++, 2, false));
    }
    benchmark::DoNotOptimize(queue.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushIntoAFullQueue);

}  // namespace
}  // namespace zunt
