// Whether a place on disk is safe to load code from: nobody but the current
// user (or root) can have put or replaced anything there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zunt::native {

// Checks the path and every directory above it (after resolving links). A
// location is unsafe when one of them
//   - is writable by every user: a directory without the sticky bit, or any
//     other file, or
//   - is owned by a user other than root and the current user.
// Returns why it is unsafe, or nothing when it is safe. A path whose status
// cannot be read is judged on the parts that can.
std::optional<std::string> unsafe_location_reason(const std::filesystem::path& path);

}  // namespace zunt::native
