// zunt_native: finds the game, reads its configuration and runs it. Takes no
// arguments but --help; a start-up failure prints one "Error: ..." line and
// exits with 1. A crash is told of before the process dies (crash_report).
#include "crash_report.hpp"
#include "env_lookup.hpp"
#include "host_error.hpp"
#include "run_event_loop.hpp"
#include "startup.hpp"
#include "usage.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    zunt::native::install_crash_report();
    if (argc >= 2 && zunt::native::is_help_argument(argv[1])) {
        const std::string_view usage = zunt::native::usage_text();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    const zunt::Status status =
        zunt::native::run_app(zunt::native::process_env_lookup(), zunt::native::run_event_loop);
    if (!status) {
        const std::string line = zunt::native::format_fatal_error_line(*status.error());
        std::fflush(stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
    return 0;
}
