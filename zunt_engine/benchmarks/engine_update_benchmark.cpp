// One Engine::update over 10,000 entities (the built-in systems with the
// recording renderer, and two game systems that each walk two components)
// against the same work written as loops over plain arrays.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine_test_support.hpp"
#include "zunt_game_api.hpp"

namespace zunt {
namespace {

constexpr int kEntities = 10'000;
constexpr uint32_t k16ms = 16'000'000;

struct Velocity {
    glm::vec3 value{0.0f, 0.0f, 0.0f};
};
struct Spin {
    float degrees_per_second = 0.0f;
};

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

Status populate(Engine& engine, int entities) {
    SceneHandle handle = *engine.scene_manager().create_scene("bench");
    (void)engine.scene_manager().set_active_scene(handle);
    Scene& scene = **engine.scene_manager().get_scene_mut(handle);
    (void)scene.register_component<TransformComponent>();
    (void)scene.register_component<Velocity>();
    (void)scene.register_component<Spin>();
    (void)scene.register_component<CameraComponent>();
    (void)scene.spawn(TransformComponent{}, CameraComponent{});
    for (int i = 0; i < entities; ++i) {
        const float f = static_cast<float>(i);
        Result<EntityHandle> e = scene.spawn(TransformComponent{{f, 0.0f, 0.0f}},
                                             Velocity{{1.0f, 0.5f * f, 0.0f}}, Spin{f});
        if (!e) {
            return std::unexpected(std::move(e.error()));
        }
    }
    if (Status ok = engine.add_system("move", &move_system, UpdatePhase::Game); !ok) {
        return ok;
    }
    return engine.add_system("spin", &spin_system, UpdatePhase::Game);
}

void run_engine(benchmark::State& state, int entities) {
    testing::EngineBuild build =
        testing::make_engine(testing::config_from("MAX_ENTITIES=20000\nPANIC_ON_GAME_ERRORS=true"));
    if (!build.engine->initialize(std::nullopt) || !populate(*build.engine, entities)) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    build.engine->update(0, k16ms);  // builds the render graph
    for (auto _ : state) {
        build.engine->update(0, k16ms);
    }
    benchmark::DoNotOptimize(build.renderer->render_calls);
    state.counters["entities"] = entities;
}

void BM_EngineUpdate(benchmark::State& state) {
    run_engine(state, kEntities);
}
BENCHMARK(BM_EngineUpdate);

// The same frame without entities: the fixed cost of the built-in systems,
// their timers and the two game systems' look-ups.
void BM_EngineUpdateEmpty(benchmark::State& state) {
    run_engine(state, 0);
}
BENCHMARK(BM_EngineUpdateEmpty);

void BM_PlainArrays(benchmark::State& state) {
    std::vector<TransformComponent> transforms(kEntities);
    std::vector<Velocity> velocities(kEntities);
    std::vector<Spin> spins(kEntities);
    for (int i = 0; i < kEntities; ++i) {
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
        for (int i = 0; i < kEntities; ++i) {
            transforms[i].position += velocities[i].value * dt;
        }
        for (int i = 0; i < kEntities; ++i) {
            transforms[i].rotation.y += spins[i].degrees_per_second * dt;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(transforms.data());
}
BENCHMARK(BM_PlainArrays);

}  // namespace
}  // namespace zunt
