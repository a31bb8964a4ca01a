// Files and folders that exist only while a cook runs: cooked files being
// written under a temporary name, and the folders of staged builds. A cook
// ended by SIGTERM, SIGINT or SIGHUP removes them before it dies (once the
// process has called remove_transient_files_on_signals); a cook killed
// outright leaves its stage folders, which the next cook removes (see
// remove_abandoned_stage_roots).
#pragma once

#include <filesystem>
#include <functional>

namespace zunt::assets {

// Runs `make` (which creates the file or folder at `path`, and tells whether
// it did) and, when it did, records the path for removal on a signal; `path`
// is read once `make` has run, so `make` may set it. Both happen under one
// lock, so a signal never finds a path made but not yet recorded.
bool make_transient(const std::filesystem::path& path, const std::function<bool()>& make);

// Runs `settle` (which renames the file at `path` into place or removes it)
// and forgets the path and every path recorded beneath it, under the same
// lock.
void settle_transient(const std::filesystem::path& path, const std::function<void()>& settle);

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every
// thread and child started after it (children get them back: see
// child_process.cpp), and starts a thread that waits for one of them. When one
// comes, it stops every further transient path from being made or settled,
// removes those recorded, and ends the process by that signal, as it would
// have ended without this. Process-wide: call it first thing in main, not from
// a library.
void remove_transient_files_on_signals();

}  // namespace zunt::assets
