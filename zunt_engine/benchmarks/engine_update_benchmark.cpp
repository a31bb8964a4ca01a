// One Engine::update over 1,000, 10,000 and 100,000 entities (the built-in
// systems with the recording renderer, and game systems that walk one, two or
// three components) against the same work written as loops over plain arrays.
// The ratio of the two at each size is what to read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_test_support.hpp"
#include "zunt_game_api.hpp"

namespace zunt {
namespace {

constexpr uint32_t k16ms = 16'000'000;

struct Velocity {
    glm::vec3 value{0.0f, 0.0f, 0.0f};
};
struct Spin {
    float degrees_per_second = 0.0f;
};

// The game's work per frame, by the number of components it walks: one
// view of one component, two views of two (the motion and the spin), or one
// view of three.
enum Work : int64_t { kOneComponent = 1, kTwoComponents = 2, kThreeComponents = 3 };

Status turn_system(Engine& engine) {
    const float dt = (*engine.time())->delta;
    auto scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto view = (*scene)->iterate_mut<TransformComponent>();
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    for (auto [entity, transform] : *view) {
        transform.rotation.x += 90.0f * dt;
    }
    return {};
}

Status move_system(Engine& engine) {
    const float dt = (*engine.time())->delta;
    auto scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto view = (*scene)->iterate_mut<TransformComponent, Velocity>();
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    for (auto [entity, transform, velocity] : *view) {
        transform.position += velocity.value * dt;
    }
    return {};
}

Status spin_system(Engine& engine) {
    const float dt = (*engine.time())->delta;
    auto scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto view = (*scene)->iterate_mut<TransformComponent, Spin>();
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    for (auto [entity, transform, spin] : *view) {
        transform.rotation.y += spin.degrees_per_second * dt;
    }
    return {};
}

Status move_and_spin_system(Engine& engine) {
    const float dt = (*engine.time())->delta;
    auto scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto view = (*scene)->iterate_mut<TransformComponent, Velocity, Spin>();
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    for (auto [entity, transform, velocity, spin] : *view) {
        transform.position += velocity.value * dt;
        transform.rotation.y += spin.degrees_per_second * dt;
    }
    return {};
}

// One camera (entity 1), then the entities.
Status populate(Engine& engine, int64_t entities, Work work) {
    SceneHandle handle = *engine.scene_manager().create_scene("bench");
    (void)engine.scene_manager().set_active_scene(handle);
    Scene& scene = **engine.scene_manager().get_scene_mut(handle);
    (void)scene.register_component<TransformComponent>();
    (void)scene.register_component<Velocity>();
    (void)scene.register_component<Spin>();
    (void)scene.register_component<CameraComponent>();
    (void)scene.spawn(TransformComponent{}, CameraComponent{});
    for (int64_t i = 0; i < entities; ++i) {
        const float f = static_cast<float>(i);
        Result<EntityHandle> e = scene.spawn(TransformComponent{{f, 0.0f, 0.0f}},
                                             Velocity{{1.0f, 0.5f * f, 0.0f}}, Spin{f});
        if (!e) {
            return std::unexpected(std::move(e.error()));
        }
    }
    switch (work) {
        case kOneComponent:
            return engine.add_system("turn", &turn_system, UpdatePhase::Game);
        case kTwoComponents:
            if (Status ok = engine.add_system("move", &move_system, UpdatePhase::Game); !ok) {
                return ok;
            }
            return engine.add_system("spin", &spin_system, UpdatePhase::Game);
        case kThreeComponents:
            return engine.add_system("move and spin", &move_and_spin_system, UpdatePhase::Game);
    }
    return {};
}

void run_engine(benchmark::State& state, int64_t entities, Work work) {
    testing::EngineBuild build = testing::make_engine(
        testing::config_from("MAX_ENTITIES=200000\nPANIC_ON_GAME_ERRORS=true"));
    if (!build.engine->initialize(std::nullopt) || !populate(*build.engine, entities, work)) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    build.engine->update(0, k16ms);  // builds the render graph
    for (auto _ : state) {
        build.engine->update(0, k16ms);
    }
    benchmark::DoNotOptimize(build.renderer->render_calls);
    state.counters["entities"] = static_cast<double>(entities);
}

// Arguments: entities, components walked (Work). Read each against
// BM_PlainArrays with the same arguments; with repetitions, the aggregates
// include the minimum.
void entity_counts(benchmark::internal::Benchmark* b) {
    for (int64_t work : {kOneComponent, kTwoComponents, kThreeComponents}) {
        for (int64_t entities : {1'000, 10'000, 100'000}) {
            b->Args({entities, work});
        }
    }
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::ranges::min_element(v); });
}

void BM_EngineUpdate(benchmark::State& state) {
    run_engine(state, state.range(0), static_cast<Work>(state.range(1)));
}
BENCHMARK(BM_EngineUpdate)->Apply(entity_counts);

// The same frame without entities: the fixed cost of the built-in systems,
// their timers and the game systems' look-ups. Argument: the components
// walked (Work), so each frame above is read against the same systems.
void BM_EngineUpdateEmpty(benchmark::State& state) {
    run_engine(state, 0, static_cast<Work>(state.range(0)));
}
BENCHMARK(BM_EngineUpdateEmpty)->DenseRange(kOneComponent, kThreeComponents);

void BM_PlainArrays(benchmark::State& state) {
    const auto entities = static_cast<size_t>(state.range(0));
    const auto work = static_cast<Work>(state.range(1));
    std::vector<TransformComponent> transforms(entities);
    std::vector<Velocity> velocities(entities);
    std::vector<Spin> spins(entities);
    for (size_t i = 0; i < entities; ++i) {
        const float f = static_cast<float>(i);
        transforms[i].position = {f, 0.0f, 0.0f};
        velocities[i].value = {1.0f, 0.5f * f, 0.0f};
        spins[i].degrees_per_second = f;
    }
    // Read once through a volatile, like the engine's systems read the time
    // component once: the compiler cannot fold it.
    volatile float frame_seconds = 0.016f;
    const float dt = frame_seconds;
    for (auto _ : state) {
        switch (work) {
            case kOneComponent:
                for (size_t i = 0; i < entities; ++i) {
                    transforms[i].rotation.x += 90.0f * dt;
                }
                break;
            case kTwoComponents:
                for (size_t i = 0; i < entities; ++i) {
                    transforms[i].position += velocities[i].value * dt;
                }
                for (size_t i = 0; i < entities; ++i) {
                    transforms[i].rotation.y += spins[i].degrees_per_second * dt;
                }
                break;
            case kThreeComponents:
                for (size_t i = 0; i < entities; ++i) {
                    transforms[i].position += velocities[i].value * dt;
                    transforms[i].rotation.y += spins[i].degrees_per_second * dt;
                }
                break;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(transforms.data());
}
BENCHMARK(BM_PlainArrays)->Apply(entity_counts);

}  // namespace
}  // namespace zunt
