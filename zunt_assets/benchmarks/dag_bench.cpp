// The point-set nodes on a mesh of about 100,000 triangles (a closed torus
// built here): the inside test's grid, the inside test itself, and the
// scatter and packing nodes. Items per second are points made (or tested).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dag/nodes/rng.hpp"
#include "dag/nodes/sphere_packing.hpp"
#include "dag/nodes/surface_scatter.hpp"
#include "dag/nodes/tri_grid.hpp"
#include "dag/nodes/volume_scatter.hpp"

namespace {

using namespace zunt::assets;

// A torus of radius 1 and tube radius 0.35 in the x-z plane: 316 x 158
// quads, 99,856 triangles.
const GeometryData& torus() {
    // Built once on the first call by a static local lambda, so every benchmark and every
    // iteration share one mesh and its construction stays out of the timed loops.
    static const GeometryData geo = [] {
        // 316 steps around the ring times 158 around the tube give 49,928 vertices; each quad
        // becomes two triangles, 316 x 158 x 2 = 99,856.
        constexpr int kAround = 316;
        constexpr int kTube = 158;
        GeometryData g;
        for (int i = 0; i < kAround; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kAround;
            for (int j = 0; j < kTube; ++j) {
                const float b = 6.2831853f * static_cast<float>(j) / kTube;
                // The distance from the y axis: b = 0 gives the outer rim at 1.35, and b = pi
                // gives the inner rim at 0.65.
                const float r = 1.0f + 0.35f * std::cos(b);
                g.positions.push_back({r * std::cos(a), 0.35f * std::sin(b), r * std::sin(a)});
            }
        }
        // The modulo wraps the last row and column onto the first, closing the surface with no
        // seam: at(315, 158) is vertex 315 x 158 + 0.
        const auto at = [](int i, int j) {
            return static_cast<std::uint32_t>((i % kAround) * kTube + (j % kTube));
        };
        for (int i = 0; i < kAround; ++i) {
            for (int j = 0; j < kTube; ++j) {
                g.indices.insert(g.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1),
                                                   at(i, j), at(i + 1, j + 1), at(i + 1, j)});
            }
        }
        // Every vertex gets the same normal and uv, so these arrays match the position count.
        g.normals.assign(g.positions.size(), {0.0f, 1.0f, 0.0f});
        g.uvs.assign(g.positions.size(), {0.0f, 0.0f});
        compute_bounds(g);
        return g;
    }();
    return geo;
}

std::vector<PortValue> geo_input() {
    // Each call copies the cached mesh into a fresh shared object; all callers do this outside
    // their timed loops.
    return {std::make_shared<const GeometryData>(torus())};
}

std::size_t points_of(const std::vector<PortValue>& values) {
    // Counts the points of the first output only; an empty output counts as zero.
    return values.empty() ? 0 : as_point_cloud(values[0])->positions.size();
}

void BM_TriGridBuild(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(TriGrid::build(torus()));
    // 299,568 indices over three gives 99,856 triangles.
    state.counters["triangles"] = static_cast<double>(torus().indices.size() / 3);
}
BENCHMARK(BM_TriGridBuild)->Unit(benchmark::kMillisecond);

void BM_PointInsideMesh(benchmark::State& state) {
    const TriGrid grid = TriGrid::build(torus());
    Rng rng = Rng::from_seed(1);
    // 65,536 query points, drawn uniformly in the torus's bounding box from a fixed seed, so every
    // run tests the same points.
    std::vector<Vec3> points(1 << 16);
    for (Vec3& p : points) {
        const GeometryData& g = torus();
        for (int a = 0; a < 3; ++a)
            p[a] = g.bounds_min[a] + (g.bounds_max[a] - g.bounds_min[a]) * rng.next_f32();
    }
    // The count is passed to DoNotOptimize so the tests' results are used.
    std::size_t inside = 0;
    for (auto _ : state) {
        for (const Vec3& p : points)
            inside += grid.point_inside_mesh(p) ? 1 : 0;
    }
    benchmark::DoNotOptimize(inside);
    // Each iteration makes 65,536 point tests.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}
BENCHMARK(BM_PointInsideMesh)->Unit(benchmark::kMillisecond);

void BM_VolumeScatter(benchmark::State& state) {
    const VolumeScatter node({.seed = 1, .count = static_cast<std::uint32_t>(state.range(0))});
    const auto inputs = geo_input();
    std::size_t made = 0;
    for (auto _ : state)
        made += points_of(node.evaluate(inputs));
    state.SetItemsProcessed(static_cast<std::int64_t>(made));
}
BENCHMARK(BM_VolumeScatter)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SurfaceScatter(benchmark::State& state) {
    // The torus's area is about 13.8: density 7250 makes about 100,000 points.
    const SurfaceScatter node({.seed = 1, .density = 7250.0f});
    const auto inputs = geo_input();
    std::size_t made = 0;
    for (auto _ : state)
        made += points_of(node.evaluate(inputs));
    state.SetItemsProcessed(static_cast<std::int64_t>(made));
}
BENCHMARK(BM_SurfaceScatter)->Unit(benchmark::kMillisecond);

// Spheres of radius 0.02: (count, relaxation passes). Relaxation compares all
// pairs, and runs only up to 2000 spheres.
void BM_SpherePacking(benchmark::State& state) {
    // The two benchmark arguments set the sphere count and the relaxation passes; a pass count of
    // 0 times placement alone.
    const SpherePacking node({.seed = 1,
                              .radius = 0.02f,
                              .count = static_cast<std::uint32_t>(state.range(0)),
                              .relax_iters = static_cast<std::uint32_t>(state.range(1))});
    const auto inputs = geo_input();
    std::size_t made = 0;
    for (auto _ : state)
        made += points_of(node.evaluate(inputs));
    state.SetItemsProcessed(static_cast<std::int64_t>(made));
}
BENCHMARK(BM_SpherePacking)
    ->Args({2000, 0})
    ->Args({2000, 20})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
