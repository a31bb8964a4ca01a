#include "ini_file.hpp"

#include "file_read.hpp"

#include <cstddef>

namespace zunt::native {

namespace {

// Far above any real configuration file; guards against reading a device or a
// huge file by mistake.
constexpr size_t kMaxIniFileBytes = size_t{16} << 20;

}  // namespace

Result<IniFile> load_ini_file(const std::filesystem::path& path) {
    Result<std::string> text = read_whole_file(path, kMaxIniFileBytes);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return parse_ini(*text);
}

}  // namespace zunt::native
