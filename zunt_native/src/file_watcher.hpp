// File watcher: a snapshot of every file under a directory with its
// modification time (and, when asked, a hash of its bytes, so that a file
// touched without an edit is no change), compared with a fresh scan when a
// poll finds that something may have changed.
//
// A scan also asks the kernel (inotify) to report changes in every directory
// it enters, so that a poll of a tree where nothing happened is one read of
// that queue plus one stat of the root and of each link and multiply linked
// file the scan met (the kernel does not report changes at a link's far end,
// or through a file's other names). Any event at all, a queue overflow
// included, means a full rescan; so does a tree where the kernel cannot be
// asked: a watch that could not be added (limits, permissions), a directory
// on a file system that does not report others' changes (network, FUSE), no
// inotify. Those trees are rescanned on every poll, as if unwatched. Not
// seen without a rescan: writes through a shared memory mapping, and writes
// through a second name that a file got outside the tree after the scan.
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

// Path (as in a snapshot) to a hash of the file's bytes.
using ContentHashes = std::unordered_map<std::string, uint64_t>;

// An inotify descriptor (non-blocking, closed on exec); -1 for none.
// Move-only: the destructor closes it.
struct ChangeQueue {
    int fd = -1;

    ChangeQueue() = default;
    explicit ChangeQueue(int descriptor) : fd(descriptor) {}
    ChangeQueue(ChangeQueue&& other) noexcept;
    ChangeQueue& operator=(ChangeQueue&& other) noexcept;
    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;
    ~ChangeQueue();
};

// What a path resolved to (links followed) when the snapshot was taken; a
// poll stats it again and rescans when the answer differs.
struct ResolvedPath {
    std::string path;
    bool exists = false;
    bool directory = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    FileTime time;  // files only
};

struct FileWatcher {
    std::filesystem::path root;
    FileSnapshot files;
    bool recursive = false;
    // Set up by the scan that took `files`: empty when the kernel cannot
    // report every change in the tree, and then each poll rescans.
    ChangeQueue changes_queue;
    // The root and every link and multiply linked file of that scan.
    std::vector<ResolvedPath> resolved_paths;
    // With `compare_contents`, the hash of each file's bytes as the last poll
    // read them: a file whose time moved but whose bytes are as they were (a
    // touch, a save without an edit) is no change. A path without a hash
    // (unreadable, or forgotten) counts as changed when its time moves.
    bool compare_contents = false;
    ContentHashes contents;

    // Scans `root` without descending into subdirectories. A root that does
    // not exist (yet) is watched all the same: its files are reported as
    // added once it appears.
    static FileWatcher create(std::filesystem::path root);
    // Sets `recursive` and replaces the snapshot with a scan in that mode.
    FileWatcher set_recursive(bool flag) &&;
    // Sets `compare_contents`; with it, hashes every file of the snapshot.
    FileWatcher set_compare_contents(bool flag) &&;

    // Adds every regular file under `dir` to `snapshot` (links followed).
    // Skipped: names beginning with "." or ending in "~" or ".swp", names
    // that are not UTF-8, files whose metadata cannot be read. Directories
    // are descended whatever their name (".git" too) when `recursive`, each
    // (device, inode) once per scan, so a link loop ends. A directory that
    // cannot be listed adds nothing.
    static void scan_directory(const std::filesystem::path& dir, bool recursive,
                               FileSnapshot& snapshot);

    // Rescans and replaces the snapshot unless the kernel reported nothing
    // since the last scan and the resolved paths are as they were. The
    // changed paths: added and modified first (a time that moved backwards
    // counts; with `compare_contents`, only when the bytes changed too), then
    // removed; nothing when no file changed.
    std::optional<std::vector<std::filesystem::path>> get_changes();

    // The next poll reports these files when their time moved, whatever
    // their bytes: what a failed build or cook did not take in, or what was
    // saved while a build ran.
    void forget_contents(const std::vector<std::filesystem::path>& paths);

    // Whether polls are answered from the kernel's reports (else each rescans).
    bool notified() const { return changes_queue.fd >= 0; }

    // Replaces the snapshot, the queue and the resolved paths with a scan;
    // returns the snapshot it replaced.
    FileSnapshot rescan();

    // Hashes `path` again and keeps the hash; whether it is the one kept
    // before.
    bool same_contents_as_before(const std::string& path);
};

}  // namespace zunt::native
