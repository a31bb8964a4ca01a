// Start-up time: from starting a program to its first frame on screen, for the
// showcase demo (its own zunt_native, a warm shader cache) and for a bare
// window with a WebGPU surface (bare_window_present), measured alternately in
// one run. Each program runs with present_probe preloaded, which notes the
// time of every present and ends the program after the last one asked for;
// start is taken just before the program is spawned. The demo's later
// presents give its steady frame time.
//
// Needs an X server; wrap it in the benchmark lock:
//   flock /work/bench.lock xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"
//     build/zunt_native/benchmarks/zunt_native_startup_benchmark [repetitions [demo...]]
// (one command line). Further demo executables (a copy of an older build's
// showcase project, say) are timed in the same rounds, for before and after.
// Prints min and median of each (5 repetitions unless told, one warm-up run
// of each first), their ratio to the bare window, and the goal: the bare
// window's time plus two steady frames.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if !defined(ZUNT_STARTUP_DEMO) || !defined(ZUNT_STARTUP_BARE) || !defined(ZUNT_STARTUP_PROBE)
#error "ZUNT_STARTUP_DEMO, ZUNT_STARTUP_BARE and ZUNT_STARTUP_PROBE must be set"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The demo shows this many frames: the first, then the steady ones.
constexpr int kDemoPresents = 6;
constexpr int64_t kTimeoutNs = 120'000'000'000;

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct RunTimes {
    double first_present_s = 0.0;
    // Seconds between consecutive presents after the first two.
    std::vector<double> frame_s;
};

std::vector<int64_t> read_stamps(const fs::path& path) {
    std::vector<int64_t> stamps;
    std::ifstream in(path);
    for (long long stamp = 0; in >> stamp;) {
        stamps.push_back(stamp);
    }
    return stamps;
}

// Runs `program` to its `presents`-th present; nothing when it fails.
std::optional<RunTimes> run_once(const std::string& program, int presents,
                                 const fs::path& stamp_file) {
    fs::remove(stamp_file);
    std::vector<std::string> env_text;
    std::string preload = std::string("LD_PRELOAD=") + ZUNT_STARTUP_PROBE;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) == 0) {
            preload += std::string(":") + (*entry + 11);
        } else {
            env_text.emplace_back(*entry);
        }
    }
    env_text.push_back(preload);
    env_text.push_back("ZUNT_PRESENT_PROBE_FILE=" + stamp_file.string());
    env_text.push_back("ZUNT_PRESENT_PROBE_COUNT=" + std::to_string(presents));
    std::vector<char*> env;
    for (std::string& entry : env_text) {
        env.push_back(entry.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program_text = program;
    char* argv[] = {program_text.data(), nullptr};

    const int64_t start = monotonic_ns();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        return std::nullopt;
    }
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (monotonic_ns() - start > kTimeoutNs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "%s did not end in time\n", program.c_str());
            return std::nullopt;
        }
        usleep(2000);
    }
    const std::vector<int64_t> stamps = read_stamps(stamp_file);
    if (static_cast<int>(stamps.size()) < presents) {
        std::fprintf(stderr, "%s presented %zu of %d frames (wait status %d)\n", program.c_str(),
                     stamps.size(), presents, status);
        return std::nullopt;
    }
    RunTimes times;
    times.first_present_s = static_cast<double>(stamps[0] - start) * 1e-9;
    for (size_t i = 2; i < stamps.size(); ++i) {
        times.frame_s.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) * 1e-9);
    }
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double load_average() {
    double load = 0.0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> demos;
    for (int i = 2; i < argc; ++i) {
        demos.emplace_back(argv[i]);
    }
    if (demos.empty()) {
        demos.emplace_back(ZUNT_STARTUP_DEMO);
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a\n");
        return 1;
    }
    const fs::path stamp_file =
        fs::temp_directory_path() / ("zunt-startup-" + std::to_string(getpid()) + ".txt");

    // Warm-up: shader caches and the files read at start.
    if (!run_once(ZUNT_STARTUP_BARE, 1, stamp_file)) {
        return 1;
    }
    for (const std::string& demo : demos) {
        if (!run_once(demo, kDemoPresents, stamp_file)) {
            return 1;
        }
    }
    std::vector<double> bare;
    std::vector<std::vector<double>> starts(demos.size());
    std::vector<std::vector<double>> frames(demos.size());
    for (int i = 0; i < repetitions; ++i) {
        const std::optional<RunTimes> b = run_once(ZUNT_STARTUP_BARE, 1, stamp_file);
        if (!b) {
            return 1;
        }
        bare.push_back(b->first_present_s);
        std::printf("run %d: bare window %.3f s", i + 1, b->first_present_s);
        for (size_t d = 0; d < demos.size(); ++d) {
            const std::optional<RunTimes> times = run_once(demos[d], kDemoPresents, stamp_file);
            if (!times) {
                return 1;
            }
            starts[d].push_back(times->first_present_s);
            frames[d].insert(frames[d].end(), times->frame_s.begin(), times->frame_s.end());
            std::printf(", demo %zu %.3f s (frame %.3f s)", d + 1, times->first_present_s,
                        median(times->frame_s));
        }
        std::printf("\n");
    }
    fs::remove(stamp_file);

    std::printf("start to first present, %d repetitions (load average %.2f):\n", repetitions,
                load_average());
    std::printf("  bare window  min %.3f s  median %.3f s\n", minimum(bare), median(bare));
    for (size_t d = 0; d < demos.size(); ++d) {
        const double frame = median(frames[d]);
        const double goal = median(bare) + 2.0 * frame;
        std::printf("  demo %zu (%s)\n", d + 1, demos[d].c_str());
        std::printf("    min %.3f s  median %.3f s  steady frame median %.3f s\n",
                    minimum(starts[d]), median(starts[d]), frame);
        std::printf("    ratio to the bare window: min %.2f  median %.2f\n",
                    minimum(starts[d]) / minimum(bare), median(starts[d]) / median(bare));
        std::printf("    goal, bare + 2 steady frames: %.3f s (ratio %.2f); median %s it\n", goal,
                    goal / median(bare), median(starts[d]) <= goal ? "meets" : "misses");
    }
    return 0;
}
