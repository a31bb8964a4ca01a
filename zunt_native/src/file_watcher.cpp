#include "file_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "env_lookup.hpp"

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

using VisitedDirectories = std::set<std::pair<dev_t, ino_t>>;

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
void scan(const std::string& dir, const std::string& canonical_dir, bool recursive,
          FileSnapshot& snapshot, VisitedDirectories& visited) {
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
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, 0) != 0) {
            continue;
        }
        const bool directory = S_ISDIR(info.st_mode);
        if (directory ? !recursive : (!S_ISREG(info.st_mode) || skipped_name(name))) {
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
        const bool link = is_link(*entry, dir_fd);
        const auto canonical = [&]() -> std::string {
            if (link || canonical_dir.empty()) {
                const std::string path = join(dir, name);
                return real_path(path).value_or(path);
            }
            return join(canonical_dir, name);
        };
        if (directory) {
            if (visited.emplace(info.st_dev, info.st_ino).second) {
                scan(join(dir, name), canonical(), recursive, snapshot, visited);
            }
            continue;
        }
        snapshot.insert_or_assign(canonical(),
                                  FileTime{static_cast<int64_t>(info.st_mtim.tv_sec),
                                           static_cast<int64_t>(info.st_mtim.tv_nsec)});
    }
    ::closedir(stream);
}

}  // namespace

FileWatcher FileWatcher::create(fs::path root) {
    FileWatcher watcher;
    watcher.root = std::move(root);
    scan_directory(watcher.root, false, watcher.files);
    return watcher;
}

FileWatcher FileWatcher::set_recursive(bool flag) && {
    recursive = flag;
    FileSnapshot fresh;
    scan_directory(root, recursive, fresh);
    files = std::move(fresh);
    return std::move(*this);
}

void FileWatcher::scan_directory(const fs::path& dir, bool recursive, FileSnapshot& snapshot) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    VisitedDirectories visited{{info.st_dev, info.st_ino}};
    scan(dir.string(), real_path(dir.string()).value_or(""), recursive, snapshot, visited);
}

std::optional<std::vector<fs::path>> FileWatcher::get_changes() {
    FileSnapshot fresh;
    fresh.reserve(files.size());
    scan_directory(root, recursive, fresh);
    std::vector<fs::path> changes;
    for (const auto& [path, time] : fresh) {
        const auto old = files.find(path);
        if (old == files.end() || !(old->second == time)) {
            changes.emplace_back(path);
        }
    }
    for (const auto& [path, time] : files) {
        if (!fresh.contains(path)) {
            changes.emplace_back(path);
        }
    }
    files = std::move(fresh);
    if (changes.empty()) {
        return std::nullopt;
    }
    return changes;
}

}  // namespace zunt::native
