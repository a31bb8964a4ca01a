#include "file_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "env_lookup.hpp"

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

using VisitedDirectories = std::set<std::pair<dev_t, ino_t>>;

// Everything that changes what a scan would find in a directory: its entries
// created, removed, renamed, written or given new times, and the directory
// itself removed or renamed. Reads and opens are not reported.
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_ONLYDIR;

// File systems whose inotify reports only this machine's changes, or none:
// NFS, SMB, CIFS, SMB2, FUSE (virtiofs, sshfs...), 9P, Ceph, AFS, Coda.
bool reports_every_change(const char* dir) {
    struct statfs info {};
    if (::statfs(dir, &info) != 0) {
        return false;
    }
    switch (static_cast<uint64_t>(info.f_type)) {
        case 0x6969:
        case 0x517B:
        case 0xFF534D42:
        case 0xFE534D42:
        case 0x65735546:
        case 0x01021997:
        case 0x00C36400:
        case 0x5346414F:
        case 0x73757245:
            return false;
        default:
            return true;
    }
}

// The kernel's reports for one scan: `complete` until a directory the scan
// entered could not be watched.
struct ScanWatch {
    int fd = -1;
    bool complete = false;
    std::vector<ResolvedPath> resolved;

    // Before `dir` is listed, so that nothing changed after the listing goes
    // unreported. `device` is the directory's, `parent_device` its parent's.
    void watch(const std::string& dir, dev_t device, std::optional<dev_t> parent_device) {
        if (!complete) {
            return;
        }
        if (::inotify_add_watch(fd, dir.c_str(), kWatchedEvents) < 0 ||
            (parent_device != device && !reports_every_change(dir.c_str()))) {
            complete = false;
        }
    }
};

ResolvedPath resolve(std::string path, const struct stat* info) {
    ResolvedPath resolved;
    resolved.path = std::move(path);
    if (info != nullptr) {
        resolved.exists = true;
        resolved.directory = S_ISDIR(info->st_mode);
        resolved.device = static_cast<uint64_t>(info->st_dev);
        resolved.inode = static_cast<uint64_t>(info->st_ino);
        if (!resolved.directory) {
            resolved.time = FileTime{static_cast<int64_t>(info->st_mtim.tv_sec),
                                     static_cast<int64_t>(info->st_mtim.tv_nsec)};
        }
    }
    return resolved;
}

// Whether `before.path` resolves as it did; nothing is allocated.
bool resolves_as_before(const ResolvedPath& before) {
    struct stat info {};
    const bool found = ::stat(before.path.c_str(), &info) == 0;
    const ResolvedPath now = resolve(std::string(), found ? &info : nullptr);
    return now.exists == before.exists && now.directory == before.directory &&
           now.device == before.device && now.inode == before.inode && now.time == before.time;
}

bool skipped_name(std::string_view name) {
    return name.starts_with('.') || name.ends_with('~') || name.ends_with(".swp") ||
           !is_valid_utf8(name);
}

// The canonical form of `path`, or nothing when it cannot be made.
std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

bool is_link(const dirent& entry, int dir_fd) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_LNK;
    }
    struct stat info {};
    return ::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

// `canonical_dir` is the canonical form of `dir`, or empty when it has none;
// a file that is not itself a link is then canonical as `canonical_dir` plus
// its name, which spares resolving every component of every file. Entries
// are looked up relative to the open directory, not by their whole path.
void scan(const std::string& dir, const std::string& canonical_dir, bool recursive, dev_t device,
          FileSnapshot& snapshot, VisitedDirectories& visited, ScanWatch* watch) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return;
    }
    const int dir_fd = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const auto join = [](const std::string& base, std::string_view leaf) {
            std::string joined;
            joined.reserve(base.size() + 1 + leaf.size());
            joined += base;
            if (joined.empty() || joined.back() != '/') {
                joined += '/';
            }
            joined += leaf;
            return joined;
        };
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, 0) != 0) {
            // A link to nothing (yet): its target may appear anywhere.
            if (watch != nullptr && is_link(*entry, dir_fd)) {
                watch->resolved.push_back(resolve(join(dir, name), nullptr));
            }
            continue;
        }
        const bool directory = S_ISDIR(info.st_mode);
        if (directory ? !recursive : (!S_ISREG(info.st_mode) || skipped_name(name))) {
            continue;
        }
        const bool link = is_link(*entry, dir_fd);
        if (watch != nullptr && (link || (!directory && info.st_nlink > 1))) {
            watch->resolved.push_back(resolve(join(dir, name), &info));
        }
        const auto canonical = [&]() -> std::string {
            if (link || canonical_dir.empty()) {
                const std::string path = join(dir, name);
                return real_path(path).value_or(path);
            }
            return join(canonical_dir, name);
        };
        if (directory) {
            if (visited.emplace(info.st_dev, info.st_ino).second) {
                const std::string subdir = join(dir, name);
                if (watch != nullptr) {
                    watch->watch(subdir, info.st_dev, device);
                }
                scan(subdir, canonical(), recursive, info.st_dev, snapshot, visited, watch);
            }
            continue;
        }
        snapshot.insert_or_assign(canonical(),
                                  FileTime{static_cast<int64_t>(info.st_mtim.tv_sec),
                                           static_cast<int64_t>(info.st_mtim.tv_nsec)});
    }
    ::closedir(stream);
}

// Adds the files under `dir` to `snapshot`; with `watch`, also watches
// every directory entered and records the root's and the links' targets.
void scan_tree(const fs::path& dir, bool recursive, FileSnapshot& snapshot, ScanWatch* watch) {
    struct stat info {};
    const bool found = ::stat(dir.c_str(), &info) == 0;
    if (watch != nullptr) {
        watch->resolved.push_back(resolve(dir.string(), found ? &info : nullptr));
    }
    if (!found || !S_ISDIR(info.st_mode)) {
        // Nothing to watch: polls rescan until the root is a directory.
        if (watch != nullptr) {
            watch->complete = false;
        }
        return;
    }
    if (watch != nullptr) {
        watch->watch(dir.string(), info.st_dev, std::nullopt);
    }
    VisitedDirectories visited{{info.st_dev, info.st_ino}};
    scan(dir.string(), real_path(dir.string()).value_or(""), recursive, info.st_dev, snapshot,
         visited, watch);
}

// A hash of the file's bytes, read in chunks; nothing when it cannot be read.
std::optional<uint64_t> hash_file_contents(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        const uint64_t part = std::hash<std::string_view>()(std::string_view(chunk, static_cast<size_t>(n)));
        hash = (hash ^ (part + static_cast<uint64_t>(n))) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    ::close(fd);
    return hash;
}

// Whether the kernel has reported anything on `fd` (an error counts as a
// report, so that the poll rescans).
bool has_reports(int fd) {
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    return !(::read(fd, buffer, sizeof buffer) < 0 && errno == EAGAIN);
}

}  // namespace

ChangeQueue::ChangeQueue(ChangeQueue&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

ChangeQueue& ChangeQueue::operator=(ChangeQueue&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

ChangeQueue::~ChangeQueue() {
    if (fd >= 0) {
        ::close(fd);
    }
}

FileWatcher FileWatcher::create(fs::path root) {
    FileWatcher watcher;
    watcher.root = std::move(root);
    watcher.rescan();
    return watcher;
}

FileWatcher FileWatcher::set_recursive(bool flag) && {
    recursive = flag;
    rescan();
    if (compare_contents) {
        return std::move(*this).set_compare_contents(true);
    }
    return std::move(*this);
}

FileWatcher FileWatcher::set_compare_contents(bool flag) && {
    compare_contents = flag;
    contents.clear();
    if (flag) {
        for (const auto& [path, time] : files) {
            if (std::optional<uint64_t> hash = hash_file_contents(path)) {
                contents.emplace(path, *hash);
            }
        }
    }
    return std::move(*this);
}

void FileWatcher::forget_contents(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        contents.erase(path.string());
    }
}

void FileWatcher::scan_directory(const fs::path& dir, bool recursive, FileSnapshot& snapshot) {
    scan_tree(dir, recursive, snapshot, nullptr);
}

bool FileWatcher::same_contents_as_before(const std::string& path) {
    const std::optional<uint64_t> now = hash_file_contents(path);
    const auto before = contents.find(path);
    const bool same = now && before != contents.end() && before->second == *now;
    if (now) {
        contents.insert_or_assign(path, *now);
    } else {
        contents.erase(path);
    }
    return same;
}

FileSnapshot FileWatcher::rescan() {
    // The new queue watches each directory before the scan lists it; the old
    // one is closed only after, so no change falls between the two.
    ChangeQueue queue(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ScanWatch watch{.fd = queue.fd, .complete = queue.fd >= 0, .resolved = {}};
    FileSnapshot fresh;
    fresh.reserve(files.size());
    scan_tree(root, recursive, fresh, &watch);
    changes_queue = watch.complete ? std::move(queue) : ChangeQueue{};
    resolved_paths = std::move(watch.resolved);
    return std::exchange(files, std::move(fresh));
}

std::optional<std::vector<fs::path>> FileWatcher::get_changes() {
    if (notified() && !has_reports(changes_queue.fd) &&
        std::ranges::all_of(resolved_paths, resolves_as_before)) {
        return std::nullopt;
    }
    const FileSnapshot old = rescan();
    std::vector<fs::path> changes;
    for (const auto& [path, time] : files) {
        const auto found = old.find(path);
        if (found != old.end() && found->second == time) {
            continue;
        }
        if (!compare_contents || !same_contents_as_before(path)) {
            changes.emplace_back(path);
        }
    }
    for (const auto& [path, time] : old) {
        if (!files.contains(path)) {
            contents.erase(path);
            changes.emplace_back(path);
        }
    }
    if (changes.empty()) {
        return std::nullopt;
    }
    return changes;
}

}  // namespace zunt::native
