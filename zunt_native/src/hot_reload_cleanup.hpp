// What start-up does for a hot-reload session: removal of stale library
// copies left by an earlier run, and the allocator's arena limit.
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

// The most malloc arenas a hot-reload session uses.
inline constexpr int kHotReloadMallocArenas = 1;

// Every reload replaces the GPU device and the threads that allocate for
// it. Each thread allocates in an arena of its own (up to eight per core),
// and a reload's new threads take the arenas in another order; an arena
// keeps the pages it once held, so a session grew with every reload (a
// fraction of a MiB with a few arenas and the free pages handed back after
// each reload). With one arena shared by all threads memory stays flat, at
// the same reload time. Called at start-up, before the renderer starts its
// threads.
void limit_malloc_arenas_for_hot_reload();

}  // namespace zunt::native
