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

// The most bytes a file read whole may hold unless the caller names a smaller
// bound (1 GiB): no source or cooked file comes near it, and a link to an
// endless device stops here instead of at the end of memory.
inline constexpr std::uint64_t kMaxReadFileBytes = std::uint64_t{1} << 30;

// The whole file; a file of more than `max_bytes` bytes fails with "the file
// is larger than {max_bytes} bytes" before more than that is read.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes = kMaxReadFileBytes);

// Writes all bytes to a new file beside `path` and renames it over `path` once
// complete, so that `path` holds either what it held before or all the bytes,
// also when the process is killed while it writes. A file there keeps its
// mode (not its owner, nor its other hard links); a symbolic link there keeps
// leading to the file written. A file the caller may not write is refused;
// one that is no plain file (a device, a pipe) is written through in place.
Status write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zunt::assets
