// Removal of stale library copies left by an earlier run's hot reload.
#pragma once

#include <filesystem>
#include <string_view>

namespace zunt::native {

// Removes every regular file directly in `directory` whose name begins with
// `prefix` (byte-wise). Does nothing when `directory` is not a directory;
// listing and removal failures are logged as warnings (target "hot_reload")
// and never stop the clean-up.
void try_remove_files_starting_with(const std::filesystem::path& directory,
                                    std::string_view prefix);

}  // namespace zunt::native
