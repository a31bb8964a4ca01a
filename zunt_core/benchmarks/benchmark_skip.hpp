// Failing a benchmark run so that its repetitions still aggregate.
//
// Google Benchmark 1.7 computes the statistics of repetitions (mean, median,
// min) from every run's iteration count and from the first run's list of
// statistics. A run that calls SkipWithError before its loop reports zero
// iterations, which aborts the program as soon as another repetition
// succeeded ("ComputeStats: Check '(run_iterations) == (run.iterations)'
// failed"), and a failed first run carries no statistics list, which crashes
// it. So a run that cannot go on ends through skip_run, which enters the loop
// and reports the iteration count its repetitions ran; and whatever made it
// fail (a context that could not be set up, a draw that failed) stays failed
// for the later runs of the same benchmark, so that a failed first run is
// never followed by a successful one.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace zunt::benchmarks {

// Marks the run as failed with `message`. Before the loop, the loop is then
// entered and left at once; inside it, the caller leaves the loop next.
inline void skip_run(benchmark::State& state, const std::string& message) {
    state.SkipWithError(message.c_str());
    if (state.iterations() == 0) {  // the loop has not started
        for (auto _ : state) {
        }
    }
}

}  // namespace zunt::benchmarks
