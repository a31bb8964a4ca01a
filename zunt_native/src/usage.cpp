/*
 * Holds the fixed help text and the test for the help flag. The text is a single string literal,
 * so the returned view stays valid for the whole run.
 */
#include "usage.hpp"

namespace zunt::native {

// Lists each environment variable the host reads, with its accepted values and defaults. This text
// is written by hand, so renaming a variable or changing a default elsewhere means editing it here
// to match.
std::string_view usage_text() {
    return "usage: zunt_native [--help]\n"
           "\n"
           "Runs the game project two directories above this program (a folder with\n"
           "Cargo.toml, src/ and res/config.ini): opens its window and runs its game\n"
           "library, data/libzunt_game.so beside this program. Settings come from\n"
           "res/config.ini (window, LOG_LEVELS, engine limits) and from these\n"
           "environment variables:\n"
           "\n"
           "  ZUNT_GAME_PROJECT_DIR      the game project, instead of ../.. of this program\n"
           "  ZUNT_STANDALONE_LAYOUT     \"development\" or \"packaged\" (default: packaged\n"
           "                             when no game project is found)\n"
           "  ZUNT_RUNTIME_MODE          \"in_process\" (default) or \"dylib\" (load\n"
           "                             data/libzunt_runtime.so)\n"
           "  ZUNT_RUNTIME_IN_PROCESS    \"1\" selects in-process unless ZUNT_RUNTIME_MODE says\n"
           "                             otherwise\n"
           "  ZUNT_ENABLE_HOT_RELOAD     \"1\" watches sources and resources, rebuilds and\n"
           "                             swaps the libraries while the game runs\n"
           "  ZUNT_ENGINE_WORKSPACE_DIR  the engine checkout, for hot reload\n"
           "  ZUNT_LAUNCHER_BIN          the build launcher hot reload runs (a path)\n"
           "  ZUNT_LAUNCHER_CMD          the build launcher as a name on PATH\n"
           "  ZUNT_HOT_RELOAD_TIMEOUT    seconds a hot-reload build or cook may take before\n"
           "                             it is ended (default 1800)\n"
           "  ZUNT_GPU_BACKEND           VULKAN, METAL, DX12, GL or BROWSER_WEBGPU\n"
           "  ZUNT_SCREENSHOT            write frame ZUNT_SCREENSHOT_FRAME (default 10) to\n"
           "                             this PNG path\n"
           "  ZUNT_SCREENSHOT_FRAME      the frame number of the screenshot\n"
           "\n"
           "A start-up failure prints one \"Error: ...\" line and exits with status 1.\n";
}

// Only exact matches count: "--HELP", "-help" and "--help=x" are not help arguments.
bool is_help_argument(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

}  // namespace zunt::native
