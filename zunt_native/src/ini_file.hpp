// The host's reading of its INI configuration file (the game's config.ini);
// the format and its reader are in ini_text.hpp.
#pragma once

#include "error.hpp"
#include "ini_text.hpp"

#include <filesystem>

namespace zunt::native {

// Reads and parses the file; read errors carry the system's reason.
Result<IniFile> load_ini_file(const std::filesystem::path& path);

}  // namespace zunt::native
