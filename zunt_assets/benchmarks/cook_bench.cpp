// Cooking 200 PNG images of 256 x 256: a first cook (every image decoded and
// written) and a second cook that finds everything up to date, each on one
// thread and on one thread per core (the argument).
#include <benchmark/benchmark.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cook_cache.hpp"
#include "cook_process.hpp"
#include "pipeline.hpp"

namespace {

constexpr int kImages = 200;
constexpr std::uint32_t kSize = 256;

// An RGBA image with gradients and some noise, so that it compresses like a
// real texture rather than like a flat colour.
std::vector<std::uint8_t> make_png(int seed) {
    std::vector<std::uint8_t> pixels(kSize * kSize * 4);
    std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            state = state * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(y * kSize + x) * 4];
            p[0] = static_cast<std::uint8_t>(x + seed);
            p[1] = static_cast<std::uint8_t>(y ^ (state >> 29));
            p[2] = static_cast<std::uint8_t>((x + y) / 2 + (state >> 30));
            p[3] = 255;
        }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = kSize;
    ihdr.height = kSize;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    std::vector<std::uint8_t> png(buffer, buffer + size);
    std::free(buffer);
    spng_ctx_free(ctx);
    return png;
}

// A resources tree of 200 images in ten folders, made once per process.
const std::filesystem::path& resources() {
    static const std::filesystem::path root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zunt_cook_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        const std::filesystem::path dir = pattern;
        for (int i = 0; i < kImages; ++i) {
            const auto folder = dir / ("set" + std::to_string(i % 10));
            std::filesystem::create_directories(folder);
            const auto png = make_png(i);
            std::ofstream(folder / ("image" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
        // Its own copy of the path: `root` itself is destroyed before
        // handlers registered while it was being made run at exit.
        static const struct Remover {
            std::filesystem::path dir;
            ~Remover() {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            }
        } remover{dir};
        return dir;
    }();
    return root;
}

void remove_cooked(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".cooked_tex")
            std::filesystem::remove(entry.path());
    }
    std::filesystem::remove(root / zunt::assets::kCookCacheFileName);
}

unsigned cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// The cook as the cooker's tool runs it, with its allocator settings.
void BM_FirstCook(benchmark::State& state) {
    zunt::assets::keep_freed_memory_for_cooking();
    const auto& root = resources();
    zunt::assets::Pipeline pipeline(root);
    pipeline.set_threads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        remove_cooked(root);
        state.ResumeTiming();
        auto stats = pipeline.run();
        if (!stats || stats->cooked.size() != kImages) {
            state.SkipWithError("cook failed");
            break;
        }
    }
}
BENCHMARK(BM_FirstCook)->ArgName("threads")->Arg(1)->Arg(cores())->Unit(benchmark::kMillisecond);

void BM_UpToDateCook(benchmark::State& state) {
    zunt::assets::keep_freed_memory_for_cooking();
    const auto& root = resources();
    zunt::assets::Pipeline pipeline(root);
    pipeline.set_threads(static_cast<unsigned>(state.range(0)));
    remove_cooked(root);
    if (!pipeline.run())
        state.SkipWithError("first cook failed");
    for (auto _ : state) {
        auto stats = pipeline.run();
        if (!stats || stats->skipped.size() != kImages) {
            state.SkipWithError("not up to date");
            break;
        }
    }
}
BENCHMARK(BM_UpToDateCook)->ArgName("threads")->Arg(1)->Arg(cores())->Unit(benchmark::kMillisecond);

}  // namespace
