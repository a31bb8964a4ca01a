// One frame of the test scene at 1280x720 through the whole render graph,
// with 1, 100 and 10,000 instances of one cube (one material, one mesh: one
// instanced draw), a plane and a translucent square, the default lights and
// the placeholder image-based lighting, on the software adapter:
//   BM_RenderCpu    `render` alone (the GPU's work is waited for outside the
//                   timing), with its laps as counters: waiting for the
//                   surface texture, recording the passes, submitting and
//                   presenting
//   BM_WholeFrame   a whole engine frame (every system, `rendering_system`
//                   drawing the frame) until the GPU has finished it
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24".
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <glm/geometric.hpp>

#include "benchmark_skip.hpp"
#include "ecs/pbr_objects.hpp"
#include "ecs/systems/rendering_system.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "graphics/renderer.hpp"
#include "resources/default_resources.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "webgpu/gpu.hpp"
#include "window/window.hpp"

namespace zunt {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

std::vector<MeshVertex> cube_vertices(std::vector<uint32_t>& indices) {
    std::vector<MeshVertex> vertices;
    const glm::vec3 normals[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        const glm::vec3 t =
            std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::cross(glm::vec3(0, 1, 0), n);
        const glm::vec3 b = glm::cross(n, t);
        const uint32_t base = uint32_t(vertices.size());
        for (const glm::vec2 c :
             {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
            MeshVertex v;
            v.position = 0.5f * (n + c.x * t + c.y * b);
            v.uv = {(c.x + 1) / 2, (1 - c.y) / 2};
            v.normal = n;
            v.tangent = t;
            v.bitangent = b;
            vertices.push_back(v);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            indices.push_back(base + i);
        }
    }
    return vertices;
}

// The engine on a 1280x720 window with the scene; the graph is built by the
// first frame, which `make` runs. Made once for each number of cubes and
// kept, failed or not, for every run of both benchmarks: the repetitions of
// a benchmark all see the same scene.
struct FrameScene {
    platform::WindowRef window;
    Renderer* renderer = nullptr;
    std::unique_ptr<Engine> engine;
    EntityHandle camera;

    // Empty when the scene was made and its first frame drawn, else why not.
    std::string make(int64_t cubes);

    void wait() const { (void)gpu::wait_for_queue(renderer->instance(), renderer->get_queue()); }
};

std::string FrameScene::make(int64_t cubes) {
    platform::WindowSettings settings;
    settings.title = "zunt_frame_benchmark";
    settings.width = kWidth;
    settings.height = kHeight;
    Result<platform::WindowRef> made_window = platform::Window::create(settings);
    if (!made_window) {
        return made_window.error()->display();
    }
    window = std::move(*made_window);
    const EngineConfig config =
        EngineConfig::from_ini("WINDOW_WIDTH=1280\nWINDOW_HEIGHT=720\nMAX_ENTITIES=20000\n");
    Result<std::unique_ptr<Renderer>> made_renderer = Renderer::create(window.share(), config);
    if (!made_renderer) {
        return made_renderer.error()->display();
    }
    renderer = made_renderer->get();
    engine = std::make_unique<Engine>(
        std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), "/tmp",
        std::move(*made_renderer), config);
    if (!engine->initialize(Extent2D{kWidth, kHeight})) {
        return "engine initialisation failed";
    }
    const SceneHandle handle = *engine->scene_manager().create_scene("benchmark");
    (void)engine->scene_manager().set_active_scene(handle);
    Scene& s = **engine->scene_manager().get_scene_mut(handle);
    (void)register_render_components(s);

    std::vector<uint32_t> indices;
    std::vector<MeshVertex> vertices = cube_vertices(indices);
    const MeshHandle cube = *add_mesh(*engine, "cube", vertices, indices);
    const PBRMaterialHandle red = *add_pbr_material(
        *engine, PBRMaterial{.name = "red", .base_color = {0.8f, 0.1f, 0.1f}, .roughness = 0.4f});
    const PBRMaterialHandle glass =
        *add_pbr_material(*engine, PBRMaterial{.name = "glass", .base_color = {0.2f, 0.4f, 0.9f}});
    // A grid of cubes in front of the camera, 100 wide.
    for (int64_t i = 0; i < cubes; ++i) {
        TransformComponent t;
        t.position = {float(i % 100) * 0.4f - 20.0f, float(i / 100 % 100) * 0.4f - 10.0f,
                      30.0f + float(i / 10000)};
        t.rotation = {float(i % 7) * 10.0f, float(i % 13) * 20.0f, 0.0f};
        t.scale = glm::vec3(0.3f);
        (void)spawn_pbr_object(*engine, s, t, cube, red);
    }
    TransformComponent plane;
    plane.position = {0, -12, 30};
    plane.scale = {60, 0.1f, 60};
    (void)spawn_pbr_object(*engine, s, plane, cube, red);
    TransformComponent square;
    square.position = {2, 0, 10};
    square.scale = {3, 3, 0.05f};
    (void)spawn_pbr_object(*engine, s, square, cube, glass, 0.5f);
    camera = *spawn_camera(s, TransformComponent{}, CameraComponent{});

    engine->update(0, 16000000);  // builds the graph
    // The first frame drawn. A frame whose surface texture cannot be had
    // is skipped (a fresh window's first frames may be): a few more are
    // tried, where one lost frame used to fail the benchmark.
    for (int frame = 0; frame < 10 && renderer->frame_counter() == 0; ++frame) {
        engine->update(0, 16000000);
        wait();
    }
    if (renderer->frame_counter() == 0) {
        return "no frame was drawn";
    }
    return {};
}

struct CachedScene {
    std::unique_ptr<FrameScene> scene;
    std::string error;
};

// Made on first use and kept until the process ends.
CachedScene& frame_scene(int64_t cubes) {
    static std::map<int64_t, CachedScene> scenes;
    CachedScene& cached = scenes[cubes];
    if (!cached.scene) {
        cached.scene = std::make_unique<FrameScene>();
        cached.error = cached.scene->make(cubes);
    }
    return cached;
}

void BM_RenderCpu(benchmark::State& state) {
    CachedScene& cached = frame_scene(state.range(0));
    if (!cached.error.empty()) {
        benchmarks::skip_run(state, cached.error);
        return;
    }
    FrameScene* scene = cached.scene.get();
    Engine& engine = *scene->engine;
    const Scene& active = **std::as_const(engine).active_scene();
    // The render's own laps: waiting for the surface texture, recording the
    // passes, submitting and presenting.
    double acquire_ms = 0.0;
    double record_ms = 0.0;
    double submit_ms = 0.0;
    for (auto _ : state) {
        Timer timer;
        timer.begin_context("Render");
        Status rendered = scene->renderer->render(scene->camera, active, engine.global_components(),
                                                  timer, engine.resource_manager(), 16.0f);
        benchmark::DoNotOptimize(rendered);
        state.PauseTiming();
        (void)timer.end_context();
        for (const TimerRecord& lap : timer.records().front().children) {
            if (lap.name == "Get frame") {
                acquire_ms += lap.duration;
            } else if (lap.name == "Scene Passes") {
                record_ms += lap.duration;
            } else {
                submit_ms += lap.duration;
            }
        }
        scene->wait();
        state.ResumeTiming();
    }
    const auto average = [&](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["acquire_ms"] = average(acquire_ms);
    state.counters["record_ms"] = average(record_ms);
    state.counters["submit_present_ms"] = average(submit_ms);
    state.counters["instances"] = double(state.range(0));
}

void BM_WholeFrame(benchmark::State& state) {
    CachedScene& cached = frame_scene(state.range(0));
    if (!cached.error.empty()) {
        benchmarks::skip_run(state, cached.error);
        return;
    }
    FrameScene* scene = cached.scene.get();
    for (auto _ : state) {
        scene->engine->update(0, 16000000);
        scene->wait();
    }
    state.counters["instances"] = double(state.range(0));
}

BENCHMARK(BM_RenderCpu)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFrame)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zunt
