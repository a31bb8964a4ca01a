// The image-based-lighting work of one sky (the demo's 512 x 256 studio sky):
// diffuse map, five specular levels and a BRDF table computed afresh, on one
// thread and on one thread per core. Files are not written.
#include <benchmark/benchmark.h>

#include <thread>

#include "rules/equirect_to_ibl.hpp"
#include "rules/studio_equirect.hpp"

namespace {

void BM_EquirectToIblWork(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const zunt::assets::EquirectSource sky{zunt::assets::kStudioSkyWidth,
                                           zunt::assets::kStudioSkyHeight,
                                           zunt::assets::studio_sky_pixels()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(zunt::assets::diffuse_irradiance(sky, threads));
        benchmark::DoNotOptimize(zunt::assets::prefiltered_specular(sky, threads));
        benchmark::DoNotOptimize(
            zunt::assets::compute_brdf_lut_rows(0, zunt::assets::kBrdfLutSize, threads));
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_EquirectToIblWork)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
