// Reading one OBJ face of many corners (the argument): a convex one (a
// circle, split as the packaged reader splits it) and two that are not (a
// star and a comb, split by ear clipping).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "mesh_sources/obj_source.hpp"

namespace {

enum class Shape { circle, star, comb };

// The face's text; a comb has 4 corners per tooth and two for its back, so
// it takes the nearest count of corners below that fits.
std::string face_text(Shape shape, int corners) {
    std::string text;
    int count = corners;
    if (shape == Shape::comb) {
        // Teeth of width 1 and height 5, one unit apart, on a back of height 1.
        const int teeth = (corners - 2) / 4;
        for (int i = 0; i < teeth; ++i) {
            for (const auto& [x, y] : {std::pair{2 * i, 1}, {2 * i, 6}, {2 * i + 1, 6}, {2 * i + 1, 1}})
                text += fmt::format("v {} {} 0\n", x, y);
        }
        text += fmt::format("v {} 0 0\nv 0 0 0\n", 2 * teeth - 1);
        count = 4 * teeth + 2;
    } else {
        for (int k = 0; k < corners; ++k) {
            const double a = 6.283185307179586 * k / corners;
            const double r = shape == Shape::star && k % 2 == 1 ? 0.6 : 1.0;
            text += fmt::format("v {:.6f} {:.6f} 0\n", r * std::cos(a), r * std::sin(a));
        }
    }
    text += "f";
    for (int k = 0; k < count; ++k)
        text += fmt::format(" {}", k + 1);
    text += "\n";
    return text;
}

void read_face(benchmark::State& state, Shape shape) {
    const std::string text = face_text(shape, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto models = zunt::assets::parse_obj(text);
        if (!models || models->empty()) {
            state.SkipWithError(models ? "no model" : models.error()->display().c_str());
            return;
        }
        benchmark::DoNotOptimize(models->front().indices.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_ObjConvexFace(benchmark::State& state) {
    read_face(state, Shape::circle);
}
void BM_ObjStarFace(benchmark::State& state) {
    read_face(state, Shape::star);
}
void BM_ObjCombFace(benchmark::State& state) {
    read_face(state, Shape::comb);
}

}  // namespace

BENCHMARK(BM_ObjConvexFace)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjStarFace)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjCombFace)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
