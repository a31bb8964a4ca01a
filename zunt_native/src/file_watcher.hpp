// Polling file watcher: a snapshot of every file under a directory with its
// modification time, compared with a fresh scan on each poll. There is no
// notification from the operating system; each poll rescans the whole tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zunt::native {

// A modification time as the file system stores it.
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// Path (canonical where it can be made canonical, else as found) to its
// modification time.
using FileSnapshot = std::unordered_map<std::string, FileTime>;

struct FileWatcher {
    std::filesystem::path root;
    FileSnapshot files;
    bool recursive = false;

    // Scans `root` without descending into subdirectories. A root that does
    // not exist (yet) is watched all the same: its files are reported as
    // added once it appears.
    static FileWatcher create(std::filesystem::path root);
    // Sets `recursive` and replaces the snapshot with a scan in that mode.
    FileWatcher set_recursive(bool flag) &&;

    // Adds every regular file under `dir` to `snapshot` (links followed).
    // Skipped: names beginning with "." or ending in "~" or ".swp", names
    // that are not UTF-8, files whose metadata cannot be read. Directories
    // are descended whatever their name (".git" too) when `recursive`, each
    // (device, inode) once per scan, so a link loop ends. A directory that
    // cannot be listed adds nothing.
    static void scan_directory(const std::filesystem::path& dir, bool recursive,
                               FileSnapshot& snapshot);

    // Rescans and replaces the snapshot. The changed paths: added and
    // modified first (a time that moved backwards counts), then removed;
    // nothing when no file changed.
    std::optional<std::vector<std::filesystem::path>> get_changes();
};

}  // namespace zunt::native
