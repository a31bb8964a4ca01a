// Preloaded (LD_PRELOAD) into the programs the start-up benchmark times:
// wraps wgpuSurfacePresent and, after each of the first
// ZUNT_PRESENT_PROBE_COUNT presents (default 1), appends the monotonic
// clock's reading in nanoseconds as one line to the file
// ZUNT_PRESENT_PROBE_FILE. After the last one it sends the process SIGTERM,
// which the window library turns into a quit request, so the program ends
// the way a user ends it (caches written, threads joined).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using PresentFunction = void (*)(void*);

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int present_limit() {
    const char* text = std::getenv("ZUNT_PRESENT_PROBE_COUNT");
    const int limit = text != nullptr ? std::atoi(text) : 1;
    return limit > 0 ? limit : 1;
}

// Presents come from the main thread only.
int presents_seen = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) void wgpuSurfacePresent(void* surface) {
    static const auto real =
        reinterpret_cast<PresentFunction>(dlsym(RTLD_NEXT, "wgpuSurfacePresent"));
    if (real == nullptr) {
        std::fprintf(stderr, "present_probe: wgpuSurfacePresent not found\n");
        std::abort();
    }
    real(surface);
    const int64_t after = monotonic_ns();
    static const int limit = present_limit();
    if (presents_seen >= limit) {
        return;
    }
    ++presents_seen;
    if (const char* path = std::getenv("ZUNT_PRESENT_PROBE_FILE")) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[32];
            const int length =
                std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(after));
            (void)!write(fd, line, static_cast<size_t>(length));
            close(fd);
        }
    }
    if (presents_seen == limit) {
        kill(getpid(), SIGTERM);
    }
}
