// The INI reader of config.ini (host and runtime library): it refuses text
// that is not UTF-8, and the typed readers of every key agree with the
// parsers they are built on. The host's check of the keys and values runs on
// every file read, and each of its warnings is a whole line.
#include "config_check.hpp"
#include "fuzz_support.hpp"
#include "ini_file.hpp"
#include "path_text.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"keys.ini", bytes_of("; game settings\nWINDOW_WIDTH = 1280\nwindow_height=720\n"
                              "TITLE = \"Zunt demo\"\nVSYNC = yes\n# comment\n")},
        {"sections.ini", bytes_of("LOG = info\n[audio]\nVOLUME = -3\n[video]\r\nFULLSCREEN=0\r\n")},
        {"errors.ini", bytes_of("[unterminated\nno equals sign\n")},
        {"mistakes.ini", bytes_of("WINDOW_TILTE = x\nPANIC_ON_GAME_ERRORS = on\n"
                                  "LOG_LEVELS = egnine: warn, zunt_engine::graphics: debug,, =\n")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    zunt::Result<IniFile> ini = parse_ini(text);
    if (!ini) {
        return 0;
    }
    FUZZ_CHECK(zunt::assets::is_utf8(text));
    for (const auto& [key, value] : ini->top_level) {
        FUZZ_CHECK(ini->get_text(key) == value);
        FUZZ_CHECK(ini->get_int(key) == parse_decimal_i64(value));
        FUZZ_CHECK(ini->get_bool(key) == parse_bool_word(value));
    }
    for (const native::StartupWarning& warning : native::check_config(*ini)) {
        FUZZ_CHECK(warning.target == "default" && warning.text.starts_with("config.ini: "));
    }
    return 0;
}
