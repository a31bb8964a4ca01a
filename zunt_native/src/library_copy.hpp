// Copies of libraries for loading (the uniquely named copies of hot reload).
//
// A library may be mapped by this process (or another) while a copy is made,
// and a half-written file must never be loaded: the copy is written under a
// temporary name in the destination's directory and then renamed over the
// destination, which replaces the directory entry without touching a file
// that is mapped.
#pragma once

#include <filesystem>

#include "error.hpp"

namespace zunt::native {

// Fails with "Failed to copy <source> to <destination>: <reason>"; nothing is
// left under the temporary name, and an existing destination stays as it was.
Status copy_library_file(const std::filesystem::path& source,
                         const std::filesystem::path& destination);

}  // namespace zunt::native
