// The build launcher's reader of a game's build description
// (zunt_game_build.txt): what it accepts names every target and path, each
// as the text after its key's first '=' on some line.
#include <string>

#include "fuzz_support.hpp"
#include "launcher.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"whole",
         bytes_of("build_directory=/work/build\ngame_target=game\n"
                  "game_library=/work/out/data/libzunt_game.so\nruntime_target=zunt_runtime\n"
                  "runtime_library=/work/build/libzunt_runtime.so\n")},
        {"comments_and_equals",
         bytes_of("# written by the build\n\nbuild_directory=/a=b\ngame_target=g\r\n"
                  "game_library=l\nruntime_target=r\nruntime_library=x\ngame_target=h")},
        {"no_equals", bytes_of("build_directory\n")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zunt::fuzz::as_text(data, size);
    zunt::Result<zunt::launcher::GameBuildInfo> info =
        zunt::launcher::parse_game_build_info(text, "zunt_game_build.txt");
    if (!info) {
        return 0;
    }
    const auto appears = [&](const std::string& key, const std::string& value) {
        return !value.empty() && text.find(key + "=" + value) != std::string_view::npos;
    };
    FUZZ_CHECK(appears("game_target", info->game_target));
    FUZZ_CHECK(appears("runtime_target", info->runtime_target));
    FUZZ_CHECK(appears("build_directory", info->build_directory.string()));
    FUZZ_CHECK(appears("game_library", info->game_library.string()));
    FUZZ_CHECK(appears("runtime_library", info->runtime_library.string()));
    return 0;
}
