// Whole-file reads and writes with errors as values. The error texts are the
// operating system's ("No such file or directory (os error 2)"); callers add
// the context that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates the file and writes all bytes.
Status write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zunt::assets
