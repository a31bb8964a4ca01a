// The debug window's cost per frame: building the frame's callback (the copy
// of every timer) and running a GUI frame with it, without a GPU.
#include <benchmark/benchmark.h>

#include "ecs/components/gui_component.hpp"
#include "engine_test_support.hpp"
#include "gui/gui_context.hpp"
#include "gui/timer_json.hpp"

namespace zunt {
namespace {

constexpr uint32_t k16ms = 16'000'000;

// The engine's built-in systems after a few frames.
std::unique_ptr<testing::EngineBuild> running_engine() {
    auto build = std::make_unique<testing::EngineBuild>(testing::make_engine());
    if (!build->engine->initialize(std::nullopt)) {
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        build->engine->update(0, k16ms);
    }
    return build;
}

void BM_GetUi(benchmark::State& state) {
    auto build = running_engine();
    for (auto _ : state) {
        GuiUiCallback ui = GuiComponent::get_ui(*build->engine);
        benchmark::DoNotOptimize(ui);
    }
}
BENCHMARK(BM_GetUi);

void BM_ProfilerWindowFrame(benchmark::State& state) {
    auto build = running_engine();
    const GuiUiCallback ui = GuiComponent::get_ui(*build->engine);
    GuiContext context;
    const GuiFrameInput input{1280, 720, 1.0f, {-100.0f, -100.0f}, 0.016f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(context.run_frame(input, {}, &ui));
    }
}
BENCHMARK(BM_ProfilerWindowFrame);

}  // namespace
}  // namespace zunt
