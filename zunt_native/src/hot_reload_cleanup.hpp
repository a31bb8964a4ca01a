// What start-up does for a hot-reload session: removal of stale library
// copies left by an earlier run, the libraries it starts from, and the
// allocator's arena limit.
#pragma once

#include <filesystem>
#include <string_view>

#include "project_paths.hpp"

namespace zunt::native {

// Removes every regular file directly in `directory` whose name begins with
// `prefix` (byte-wise). Does nothing when `directory` is not a directory;
// listing and removal failures are logged as warnings (target "hot_reload")
// and never stop the clean-up.
void try_remove_files_starting_with(const std::filesystem::path& directory,
                                    std::string_view prefix);

// The game starts from a copy of data/libzunt_game.so, which builds
// overwrite: that copy is what a failed reload falls back on. What runs is
// also what the build launcher compares new builds with: the hot-reloaded
// game (and, in the shared-library mode, runtime) files in data/ get the
// bytes of what starts, so that nothing published by an earlier run looks
// like the new build. Points `paths.game_library_path` at the copy; failures
// are warned about and leave the paths as they were.
void prepare_hot_reload_libraries(ProjectPaths& paths, bool runtime_in_process);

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
