// What an up-to-date hot-reload check costs the frame: one poll of the six
// watchers polled every 200 ms (nothing changed), on this repository and the
// showcase's trees, and one poll of a tree of 10,000 files. "notified"
// counts the watchers whose polls the kernel's reports answer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hot_reload.hpp"

#if !defined(ZUNT_SOURCE_DIR) || !defined(ZUNT_SHOWCASE_PROJECT)
#error "ZUNT_SOURCE_DIR and ZUNT_SHOWCASE_PROJECT must be set"
#endif

namespace {

namespace fs = std::filesystem;
using zunt::native::FileWatcher;
using zunt::native::FileWatchers;

// Files and notified watchers are counted once, before timing. Each iteration then polls six
// watchers while nothing changes.
void BM_UpToDateCheckOnTheRepository(benchmark::State& state) {
    zunt::native::ProjectPaths paths;
    const fs::path project = ZUNT_SHOWCASE_PROJECT;
    paths.engine_source_directory_path = fs::path(ZUNT_SOURCE_DIR);
    paths.build_data_directory_path = project / "target" / "debug" / "data";
    paths.source_directory_path = project / "src";
    paths.resources_directory_path = project / "res";
    FileWatchers watchers = *zunt::native::create_file_watchers(paths);
    size_t files = 0;
    size_t notified = 0;
    for (const FileWatcher& watcher : watchers.watchers) {
        files += watcher.files.size();
        notified += watcher.notified() ? 1 : 0;
    }
    for (auto _ : state) {
        bool changed = false;
        // changed comes after the call so that every get_changes runs; with it first, || would
        // skip the remaining polls once a change was found. The result feeds DoNotOptimize.
        for (size_t index : {0, 1, 2, 3, 6, 5}) {
            changed = watchers[index].get_changes().has_value() || changed;
        }
        benchmark::DoNotOptimize(changed);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["notified"] = static_cast<double>(notified);
}
BENCHMARK(BM_UpToDateCheckOnTheRepository)->Unit(benchmark::kMicrosecond);

// Builds the tree from scratch under the temp directory: 100 leaf folders spread over ten parents,
// each with 100 files that hold their own index. For example, d = 37 goes to dir3/sub37.
fs::path make_tree_of_10000_files() {
    const fs::path root = fs::temp_directory_path() / "zunt-watcher-bench";
    fs::remove_all(root);
    for (int d = 0; d < 100; ++d) {
        const fs::path dir = root / ("dir" + std::to_string(d / 10)) / ("sub" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < 100; ++f) {
            std::ofstream(dir / ("file" + std::to_string(f) + ".cpp")) << f;
        }
    }
    return root;
}

void BM_PollATreeOf10000Files(benchmark::State& state) {
    const fs::path root = make_tree_of_10000_files();
    // Recursive, so the watcher's files cover the whole tree, and the counters read them after the
    // loop.
    FileWatcher watcher = FileWatcher::create(root).set_recursive(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(watcher.get_changes());
    }
    state.counters["files"] = static_cast<double>(watcher.files.size());
    state.counters["notified"] = watcher.notified() ? 1 : 0;
    fs::remove_all(root);
}
BENCHMARK(BM_PollATreeOf10000Files)->Unit(benchmark::kMillisecond);

// A poll that found a report: the scan, which also watches every directory.
void BM_RescanATreeOf10000Files(benchmark::State& state) {
    const fs::path root = make_tree_of_10000_files();
    FileWatcher watcher = FileWatcher::create(root).set_recursive(true);
    for (auto _ : state) {
        // Every iteration rescans the whole tree, which is the cost a poll pays once it finds a
        // report.
        benchmark::DoNotOptimize(watcher.rescan());
    }
    state.counters["files"] = static_cast<double>(watcher.files.size());
    state.counters["notified"] = watcher.notified() ? 1 : 0;
    fs::remove_all(root);
}
BENCHMARK(BM_RescanATreeOf10000Files)->Unit(benchmark::kMillisecond);

}  // namespace
