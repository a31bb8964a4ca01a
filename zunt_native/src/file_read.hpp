// Whole-file reads with the system's reason on failure.
#pragma once

#include "error.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace zunt::native {

// Reads the whole file. Fails with the system's error text (for example "No
// such file or directory" or "Is a directory"), or when the file holds more
// than `max_bytes` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace zunt::native
