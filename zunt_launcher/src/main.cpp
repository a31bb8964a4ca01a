// ZuntLauncher -a build -p <game project> -c <profile> -o <output>: rebuilds
// the game of a build output and publishes its fresh libraries for hot
// reload. Exit status 0 when the build succeeded (whether or not anything
// changed), 1 when it failed, 2 for a bad command line.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher.hpp"

int main(int argc, char** argv) {
    using namespace zunt::launcher;
    const std::vector<std::string> args(argv + 1, argv + argc);
    zunt::Result<LauncherOptions> options = parse_launcher_args(args);
    if (!options) {
        std::fprintf(stderr, "ZuntLauncher: %s\n", options.error()->display().c_str());
        return 2;
    }
    const auto say = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    zunt::Result<LauncherReport> report = run_launcher(*options, cmake_build, say);
    if (!report) {
        std::fflush(stdout);
        std::fprintf(stderr, "ZuntLauncher: %s\n", report.error()->display().c_str());
        return 1;
    }
    return 0;
}
