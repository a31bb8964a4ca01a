// zunt_native: finds the game, reads its configuration and runs it. Takes no
// arguments; a start-up failure prints one "Error: ..." line and exits with 1.
#include "env_lookup.hpp"
#include "host_error.hpp"
#include "run_event_loop.hpp"
#include "startup.hpp"

#include <cstdio>
#include <string>

int main() {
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
