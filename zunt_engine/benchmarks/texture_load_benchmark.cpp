// Loading 2,000 small textures (16 x 16 RGBA8 from cooked bytes, five mip
// levels each, drawn on the GPU) on the software adapter:
//   BM_TexturesThroughTheEngine  `Engine::add_resource_internal` of each
//                                Texture, as a game loads them, until the GPU
//                                has finished
//   BM_NewTexture/shared:1       `RendererTexture::new_texture` with the
//                                renderer's mip pipelines
//   BM_NewTexture/shared:0       the same, each texture building its own
//                                shader modules and pipeline
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "benchmark_skip.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "graphics/renderer.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/texture.hpp"
#include "webgpu/gpu.hpp"
#include "window/window.hpp"

namespace zunt {
namespace {

// The engine config below sets MAX_TEXTURES to 2100, above this count.
constexpr int kTextures = 2000;
constexpr uint32_t kSide = 16;

// "RTEX", format 1 (RGBA8), width and height, then the pixels.
std::vector<uint8_t> cooked_texture(uint8_t shade) {
    // Sixteen header bytes: the magic, then format 1, width and height, each as a little-endian
    // 32-bit value. With 256 pixels of 4 bytes each, the total is 1040 bytes.
    std::vector<uint8_t> bytes = {'R', 'T', 'E', 'X', 1, 0, 0, 0, kSide, 0, 0, 0, kSide, 0, 0, 0};
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        // Each pixel is the shade, the low byte of its index, 255 minus the shade, and opaque
        // alpha.
        bytes.insert(bytes.end(), {shade, uint8_t(i), uint8_t(255 - shade), 255});
    }
    return bytes;
}

struct TextureEngine {
    platform::WindowRef window;
    Renderer* renderer = nullptr;  // owned by the engine
    // `engine` is declared last, so it is destroyed first, tearing down the renderer it owns
    // before the window goes.
    std::unique_ptr<Engine> engine;

    // Returns null after marking the run as skipped, and every caller returns at once when it
    // does.
    static std::unique_ptr<TextureEngine> create(benchmark::State& state) {
        auto made = std::make_unique<TextureEngine>();
        platform::WindowSettings settings;
        settings.title = "zunt_texture_load_benchmark";
        settings.width = 64;
        settings.height = 48;
        Result<platform::WindowRef> window = platform::Window::create(settings);
        if (!window) {
            benchmarks::skip_run(state, window.error()->display());
            return nullptr;
        }
        made->window = std::move(*window);
        const EngineConfig config =
            EngineConfig::from_ini("WINDOW_WIDTH=64\nWINDOW_HEIGHT=48\nMAX_TEXTURES=2100\n");
        Result<std::unique_ptr<Renderer>> renderer = Renderer::create(made->window.share(), config);
        if (!renderer) {
            benchmarks::skip_run(state, renderer.error()->display());
            return nullptr;
        }
        // The raw pointer is taken before the unique_ptr moves into the Engine. The object does
        // not move, so the pointer stays valid while `engine` lives.
        made->renderer = renderer->get();
        made->engine = std::make_unique<Engine>(
            std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), "/tmp",
            std::move(*renderer), config);
        if (!made->engine->initialize(Extent2D{64, 48})) {
            benchmarks::skip_run(state, "engine initialisation failed");
            return nullptr;
        }
        return made;
    }

    // Blocks until the queue's submitted work has finished. Any error from the wait is dropped.
    void wait() const { (void)gpu::wait_for_queue(renderer->instance(), renderer->get_queue()); }
};

void BM_TexturesThroughTheEngine(benchmark::State& state) {
    for (auto _ : state) {
        // Window, renderer and engine setup, plus building the 2000 sources, stay outside the
        // timing.
        state.PauseTiming();
        std::unique_ptr<TextureEngine> made = TextureEngine::create(state);
        if (!made) {
            return;
        }
        std::vector<std::vector<uint8_t>> sources;
        for (int i = 0; i < kTextures; ++i) {
            sources.push_back(cooked_texture(uint8_t(i)));
        }
        state.ResumeTiming();
        for (int i = 0; i < kTextures; ++i) {
            Result<TextureHandle> added = made->engine->add_resource_internal(
                Texture::create("texture_" + std::to_string(i), TextureType::Color,
                                ResourceLoader::from_bytes(std::move(sources[i]))));
            if (!added) {
                state.SkipWithError(added.error()->display().c_str());
                return;
            }
        }
        // Waiting for the GPU inside the timed part counts the mip drawing along with the calls.
        made->wait();
        state.PauseTiming();
        // Engine teardown is paused, so it is not timed.
        made.reset();
        state.ResumeTiming();
    }
    state.counters["textures"] = kTextures;
}
// A single iteration, because each iteration builds and tears down a whole engine.
BENCHMARK(BM_TexturesThroughTheEngine)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NewTexture(benchmark::State& state) {
    const bool shared = state.range(0) != 0;
    std::unique_ptr<TextureEngine> made = TextureEngine::create(state);
    if (!made) {
        return;
    }
    std::vector<uint8_t> pixels = cooked_texture(7);
    // Dropping the 16 header bytes leaves the 1024 raw RGBA8 bytes, which are passed with `kSide`
    // as width and height.
    pixels.erase(pixels.begin(), pixels.begin() + 16);
    std::vector<RendererTexture> kept;
    // Reserving room for all the textures keeps `push_back` from reallocating inside the timed
    // loop.
    kept.reserve(kTextures);
    for (auto _ : state) {
        for (int i = 0; i < kTextures; ++i) {
            Result<RendererTexture> texture = RendererTexture::new_texture(
                made->renderer->get_device(), made->renderer->get_queue(), "texture", pixels, kSide,
                kSide, TextureType::Color, shared ? made->renderer->mip_pipelines() : nullptr);
            if (!texture) {
                state.SkipWithError(texture.error()->display().c_str());
                return;
            }
            // The textures are kept alive until the wait below, so the GPU finishes with them
            // before they are released.
            kept.push_back(std::move(*texture));
        }
        made->wait();
        state.PauseTiming();
        // Releasing the 2000 textures is not timed.
        kept.clear();
        state.ResumeTiming();
    }
    state.counters["textures"] = kTextures;
}
BENCHMARK(BM_NewTexture)
    ->ArgName("shared")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace zunt
