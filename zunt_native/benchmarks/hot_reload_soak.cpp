// Soak of hot reload: `cycles` reloads (100 by default) with a stand-in
// launcher that publishes two prebuilt game libraries in turn, so each cycle
// is quick. Mode "game" reloads the game in the linked-in runtime; mode
// "runtime" also republishes the runtime library, so every cycle swaps the
// runtime (library mode). Mode "table" leaves the host out: it calls the
// runtime library's own reload_game through the C table with fresh copies of
// the two games, without the host's allocator settings. After each cycle
// three frames run. Prints resident memory, open descriptors and how many
// unique copies are mapped, the median times of the swap (the reload or
// runtime creation, with the stand-in launcher in the game and runtime modes)
// and of the first two frames after it (the first builds the render targets
// and passes, the second is the first drawn), and exits non-zero when a
// reload failed. Needs an X server:
//   xvfb-run -a build/zunt_native/benchmarks/zunt_native_hot_reload_soak runtime 100
#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_error.hpp"
#include "hot_reload.hpp"
#include "hot_reload_cleanup.hpp"
#include "log.hpp"

#if !defined(ZUNT_SOAK_GAME_A) || !defined(ZUNT_SOAK_GAME_B) || !defined(ZUNT_SOAK_RUNTIME)
#error "ZUNT_SOAK_GAME_A, ZUNT_SOAK_GAME_B and ZUNT_SOAK_RUNTIME must be set"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zunt;
using namespace zunt::native;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The allocator's view of the heap: what it holds from the system (the main
// heap and the other arenas, plus blocks of their own mapping) and what of
// that is allocated, in KiB.
struct HeapFigures {
    size_t held_kib = 0;
    size_t in_use_kib = 0;
};

HeapFigures heap_figures() {
    const struct mallinfo2 info = mallinfo2();
    return {(info.arena + info.hblkhd) / 1024, (info.uordblks + info.hblkhd) / 1024};
}

size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Distinct files mapped from `dir` whose names contain `part`.
size_t mapped_from(const fs::path& dir, const std::string& part) {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find(dir.string());
        if (at != std::string::npos && line.find(part, at) != std::string::npos) {
            files.insert(line.substr(at));
        }
    }
    return files.size();
}

// Distinct shared libraries mapped, copies included.
size_t mapped_libraries() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find(".so", at) != std::string::npos) {
            files.insert(line.substr(at));
        }
    }
    return files.size();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "game";
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 100;
    const bool swap_runtime = mode == "runtime";
    const bool table_only = mode == "table";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when redirected
    if (!table_only) {
        limit_malloc_arenas_for_hot_reload();  // as the host's start-up does
    }
    logging::set_log_levels("hot_reload: warning, default: warning, engine: warning", false);

    char pattern[] = "/tmp/zunt-soak-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path game = root / "game";
    const fs::path out = game / "target" / "debug";
    const fs::path data = out / "data";
    write_file(root / "ws" / "zunt_core" / "src" / "core.cpp", "x");
    write_file(root / "ws" / "zunt_engine" / "src" / "engine.cpp", "x");
    write_file(game / "src" / "game.cpp", "x");
    write_file(game / "res" / "config.ini", "WINDOW_WIDTH = 320\nWINDOW_HEIGHT = 180\n");
    fs::create_directories(data);
    fs::copy_file(ZUNT_SOAK_GAME_A, data / "libzunt_game.so");
    fs::copy_file(ZUNT_SOAK_RUNTIME, data / "libzunt_runtime.so");
    fs::copy_file(ZUNT_SOAK_RUNTIME, data / "libzunt_runtime_hot_reloaded.so");

    // The stand-in launcher: game B, then A, then B... by temporary file and
    // rename, and in the runtime mode the runtime again with a fresh time.
    std::string script = "#!/bin/sh\nset -e\ncd '" + data.string() +
                         "'\nif [ -e ../b_was_last ]; then rm ../b_was_last; cp '" ZUNT_SOAK_GAME_A
                         "' g.tmp; else touch ../b_was_last; cp '" ZUNT_SOAK_GAME_B
                         "' g.tmp; fi\nmv g.tmp libzunt_game_hot_reloaded.so\n";
    if (swap_runtime) {
        script += "cp '" ZUNT_SOAK_RUNTIME "' r.tmp\nmv r.tmp libzunt_runtime_hot_reloaded.so\n";
    }
    write_file(root / "launcher", script);
    fs::permissions(root / "launcher", fs::perms::owner_all);

    ProjectPaths paths;
    paths.build_data_directory_path = data;
    paths.engine_source_directory_path = root / "ws";
    paths.game_project_directory_path = game;
    paths.resources_directory_path = game / "res";
    paths.source_directory_path = game / "src";
    paths.config_file_path = game / "res" / "config.ini";
    paths.runtime_library_path = data / "libzunt_runtime.so";
    paths.hot_reloaded_runtime_library_path = data / "libzunt_runtime_hot_reloaded.so";
    paths.game_library_path = data / "libzunt_game.so";
    paths.hot_reloaded_game_library_path = data / "libzunt_game_hot_reloaded.so";

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "soak: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    platform::WindowSettings settings;
    settings.title = "soak";
    settings.width = 320;
    settings.height = 180;
    settings.visible = false;
    Result<platform::WindowRef> window = platform::Window::create(settings);
    if (!window) {
        std::fprintf(stderr, "soak: %s\n", window.error()->display().c_str());
        return 1;
    }
    std::optional<RuntimeHost> host;
    {
        Result<RuntimeHost> loaded =
            RuntimeHost::load(paths.runtime_library_path, !swap_runtime && !table_only);
        if (!loaded) {
            std::fprintf(stderr, "soak: %s\n", format_error_chain(*loaded.error()).c_str());
            return 1;
        }
        host = std::move(*loaded);
    }
    // As the host's start-up does: in the runtime mode the host holds the GPU
    // objects every runtime draws with.
    RuntimeCreateContext context{paths.resources_directory_path.string(),
                                 paths.config_file_path.string(), window->share(),
                                 swap_runtime ? open_host_gpu(*window) : nullptr};
    const std::string game_path = paths.game_library_path.string();
    runtime::CreateArgs args;
    args.window_ptr = window->share().detach();
    args.game_dylib_path = game_path.c_str();
    args.resources_path = context.resources_path.c_str();
    args.config_path = context.config_path.c_str();
    args.width = 320;
    args.height = 180;
    if (Status created = host->create(args, context.gpu.get()); !created) {
        std::fprintf(stderr, "soak: %s\n", format_error_chain(*created.error()).c_str());
        return 1;
    }
    FileWatchers watchers = *create_file_watchers(paths);
    const EnvLookup env = table_env_lookup({{"ZUNT_LAUNCHER_BIN", (root / "launcher").string()}});
    auto now = std::chrono::steady_clock::now();
    auto last_check = now;

    std::vector<long> resident;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    std::vector<double> swap_ms, first_frame_ms, second_frame_ms;
    size_t fds_min = SIZE_MAX, fds_max = 0, copies_max = 0;
    size_t libraries_min = SIZE_MAX, libraries_max = 0;
    const auto started = std::chrono::steady_clock::now();
    fs::path table_copy;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto swap_started = std::chrono::steady_clock::now();
        if (table_only) {
            // A fresh copy each time, the previous one removed, as the host does.
            const fs::path previous = std::exchange(
                table_copy, data / ("libzunt_game_loaded_" + std::to_string(cycle) + ".so"));
            fs::copy_file(cycle % 2 == 0 ? ZUNT_SOAK_GAME_B : ZUNT_SOAK_GAME_A, table_copy);
            if (host->table()->reload_game(host->runtime(), table_copy.c_str()) != 0) {
                std::fprintf(stderr, "soak: cycle %d: %s\n", cycle,
                             host->table()->last_error_utf8());
                return 1;
            }
            if (!previous.empty()) {
                fs::remove(previous);
            }
        }
        // An edit (a save that changes no bytes starts no build), stamped
        // later than the last whatever the clock's grain.
        std::ofstream(game / "src" / "game.cpp", std::ios::app) << "x";
        fs::last_write_time(game / "src" / "game.cpp",
                            fs::last_write_time(game / "src" / "game.cpp") + 1s);
        now += kHotReloadInterval;
        while (!table_only) {
            HotReloadTarget target{.runtime_host = host,
                                   .creation_context = context,
                                   .project_paths = paths,
                                   .last_check_time = last_check,
                                   .width = 320,
                                   .height = 180,
                                   .watchers = watchers,
                                   .runtime_in_process = !swap_runtime};
            if (Status checked = check_and_reload(target, env, now); !checked) {
                std::fprintf(stderr, "soak: cycle %d: %s\n", cycle,
                             format_error_chain(*checked.error()).c_str());
                return 1;
            }
            if (!hot_reload_busy(watchers)) {
                break;
            }
            // The frames of a build.
            if (host && host->runtime() != nullptr) {
                host->table()->update(host->runtime(), 1'000'000);
            }
            std::this_thread::sleep_for(1ms);
        }
        if (!host || host->runtime() == nullptr) {
            std::fprintf(stderr, "soak: cycle %d left no runtime\n", cycle);
            return 1;
        }
        auto frame_started = std::chrono::steady_clock::now();
        swap_ms.push_back(Milliseconds(frame_started - swap_started).count());
        for (int frame = 0; frame < 3; ++frame) {
            host->table()->update(host->runtime(), 16'000'000);
            const auto frame_ended = std::chrono::steady_clock::now();
            if (frame < 2) {
                (frame == 0 ? first_frame_ms : second_frame_ms)
                    .push_back(Milliseconds(frame_ended - frame_started).count());
            }
            frame_started = frame_ended;
        }
        resident.push_back(resident_kib());
        const size_t fds = open_descriptors();
        fds_min = std::min(fds_min, fds);
        fds_max = std::max(fds_max, fds);
        const size_t copies = mapped_from(data, "_loaded_");
        copies_max = std::max(copies_max, copies);
        const size_t libraries = mapped_libraries();
        libraries_min = std::min(libraries_min, libraries);
        libraries_max = std::max(libraries_max, libraries);
        if ((cycle + 1) % 10 == 0 || cycle == 0 || cycle + 1 == 50) {
            const HeapFigures heap = heap_figures();
            std::printf(
                "cycle %3d: resident %ld KiB, heap %zu KiB (%zu KiB in use), %zu descriptors, %zu "
                "copies mapped, %zu libraries mapped\n",
                cycle + 1, resident.back(), heap.held_kib, heap.in_use_kib, fds, copies, libraries);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const size_t settle = std::min<size_t>(10, resident.size() - 1);
    const auto [low, high] = std::minmax_element(resident.begin() + settle, resident.end());
    std::printf(
        "soak %s: %d cycles in %.1f s (%.0f ms each); resident after cycle 1 %ld KiB, after "
        "cycle %zu %ld KiB, last %ld KiB, range after cycle %zu %ld KiB; descriptors %zu..%zu; "
        "at most %zu copies mapped (%s); libraries mapped %zu..%zu\n",
        mode.c_str(), cycles, seconds, 1000 * seconds / cycles, resident.front(), settle + 1,
        resident[settle], resident.back(), settle + 1, *high - *low, fds_min, fds_max, copies_max,
        swap_runtime ? "a runtime and a game copy" : "a game copy", libraries_min, libraries_max);
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    std::printf("soak %s: median swap %.0f ms, first frame %.0f ms, second frame %.0f ms\n",
                mode.c_str(), median(swap_ms), median(first_frame_ms), median(second_frame_ms));
    host.reset();
    context.gpu.reset();
    window->reset();
    fs::remove_all(root);
    return 0;
}
