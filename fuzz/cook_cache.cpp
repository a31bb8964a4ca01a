// The cook-time cache's line format: every entry of a table read from a cache
// text is written so that it reads back the same, or left out when its path
// cannot be one line.
#include "cook_cache.hpp"
#include "fuzz_support.hpp"
#include "path_text.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using namespace zunt::assets;
    const std::filesystem::path root = "/game/res";
    CookTimes times;
    times[root / "textures/wood.cooked_tex"] = 1700000000123;
    times[root / "a b/\xc3\xa9t\xc3\xa9.cooked_mesh"] = 0;
    times[root / "shaders/lit.wgsl"] = 18446744073709551615ull;
    return {
        {"written", bytes_of(format_cook_times(root, times))},
        {"hand_written", bytes_of("+12\tx\r\n7\tnested/dir/file\n bad\tline\n9\n"
                                  "18446744073709551616\toverflow\n3\ttab\tin name")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    // A cache file that is not UTF-8 is not read at all.
    if (!is_utf8(text)) {
        return 0;
    }
    const std::filesystem::path root = "/game/res";
    const CookTimes table = parse_cook_times(root, text);
    const CookTimes again = parse_cook_times(root, format_cook_times(root, table));
    for (const auto& [path, ms] : table) {
        const std::string line = relative_to_root_text(path, root);
        const bool one_line =
            line.find('\n') == std::string::npos && (line.empty() || line.back() != '\r');
        const auto found = again.find(path);
        if (one_line) {
            FUZZ_CHECK(found != again.end() && found->second == ms);
        } else {
            FUZZ_CHECK(found == again.end());
        }
    }
    FUZZ_CHECK(again.size() <= table.size());
    return 0;
}
