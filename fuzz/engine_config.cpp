// The engine's reading of config.ini: any text gives a table, and every key
// it holds can be looked up, read as a number and as a boolean, and set. The
// same text read as log levels (a config.ini value) gives targets without
// separators in them.
#include "app_config.hpp"
#include "fuzz_support.hpp"
#include "log.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"limits.ini", bytes_of("MAX_ENTITIES = 5000\nmax_meshes=300\nMAX_RESOURCES=-1\n"
                                "MAX_CONCURRENT_SOUNDS = lots\n")},
        {"log_levels", bytes_of("engine=debug, rendering:warning ,hot_reload, frame = off")},
        {"mixed.ini", bytes_of("[section]\r\nVSYNC = yes\r\n; comment\n=empty key\n"
                               "\xe2\x80\x83SPACED\xe2\x80\x83=\xc2\xa0 9223372036854775808\n")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zunt::fuzz::as_text(data, size);
    for (const auto& [target, level] : zunt::logging::parse_log_levels(text)) {
        FUZZ_CHECK(target.find(',') == std::string::npos);
        FUZZ_CHECK(level <= zunt::logging::Level::Debug);
    }
    zunt::EngineConfig config = zunt::EngineConfig::from_ini(text);
    // Each line's part before "=" is looked up as written; the reader trims
    // and upper-cases it the same way when storing.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        (void)config.get_text(key);
        (void)config.get_bool(key);
        if (zunt::Result<int64_t> value = config.get_int(key)) {
            FUZZ_CHECK(config.get_text(key) != nullptr);
        }
        (void)zunt::get_limit(config, key, 16, 1000);
        config.set(key, -42);
        zunt::Result<int64_t> set = config.get_int(key);
        FUZZ_CHECK(set.has_value() && *set == -42);
    }
    return 0;
}
