// Runs under CTest with --benchmark_repetitions=4: benchmarks that fail in
// some of their runs, as a set-up that cannot be made or a draw that fails
// do. The program must end normally, with the statistics of the runs that
// succeeded where two or more did.
#include <benchmark/benchmark.h>

#include "benchmark_skip.hpp"

namespace {

using zunt::benchmarks::skip_run;

// Fails from its third run on, before its loop: the first two runs'
// statistics are computed beside two failed runs.
void BM_FailsBeforeTheLoopLater(benchmark::State& state) {
    static int runs = 0;
    static bool failed = false;
    if (failed || ++runs == 3) {
        failed = true;
        skip_run(state, "the context could not be made");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(runs);
    }
}

// Fails in its first run, inside the loop, and stays failed.
void BM_FailsInTheLoopFirst(benchmark::State& state) {
    static bool failed = false;
    if (failed) {
        skip_run(state, "an earlier draw failed");
        return;
    }
    for (auto _ : state) {
        failed = true;
        skip_run(state, "the draw failed");
        break;
    }
}

// Fails in its last run, inside the loop.
void BM_FailsInTheLoopLast(benchmark::State& state) {
    static int runs = 0;
    ++runs;
    for (auto _ : state) {
        if (runs == 4) {
            skip_run(state, "the draw failed");
            break;
        }
    }
}

BENCHMARK(BM_FailsBeforeTheLoopLater)->Iterations(10);
BENCHMARK(BM_FailsInTheLoopFirst)->Iterations(10);
BENCHMARK(BM_FailsInTheLoopLast)->Iterations(10);

}  // namespace
