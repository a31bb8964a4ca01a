// The host's reading of a game's manifest for its engine workspace line: the
// path it returns is one the manifest names in quotes and that the existence
// test accepted.
#include "engine_workspace.hpp"
#include "fuzz_support.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"workspace", bytes_of("[package]\nname = \"demo\"\nworkspace = \"../engine\"\n")},
        {"second_line_exists",
         bytes_of("  workspace = \"/missing\"\r\nworkspace=\"engine/\"\n[dependencies]\n")},
        {"malformed", bytes_of("workspace\nworkspace = engine\n")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zunt::fuzz::as_text(data, size);
    // Paths of even length exist: both answers come up.
    std::vector<std::string> asked;
    const auto exists = [&](const std::filesystem::path& path) {
        asked.push_back(path.string());
        return path.string().size() % 2 == 0;
    };
    std::optional<std::filesystem::path> found =
        zunt::native::manifest_workspace_path(text, exists);
    if (found) {
        const std::string quoted = "\"" + found->string() + "\"";
        FUZZ_CHECK(text.find(quoted) != std::string_view::npos);
        FUZZ_CHECK(!asked.empty() && asked.back() == found->string());
        FUZZ_CHECK(found->string().size() % 2 == 0);
    }
    return 0;
}
