/*
 * Decides whether code may be loaded from a path. unsafe_location_reason resolves the path, then
 * walks from it up to the root, calling unsafe_entry_reason on each entry. The first entry that is
 * writable by every user, or that is owned by neither root nor the effective user, ends the walk
 * with a message.
 */
#include "location_safety.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zunt::native {

namespace {

// Uses stat, so links are followed. An entry that cannot be stat'ed yields no reason and is
// effectively skipped.
std::optional<std::string> unsafe_entry_reason(const std::filesystem::path& entry) {
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const bool is_directory = S_ISDIR(info.st_mode);
    const bool world_writable = (info.st_mode & S_IWOTH) != 0;
    const bool sticky = (info.st_mode & S_ISVTX) != 0;
    // A world-writable directory with the sticky bit, such as /tmp, passes, because other users
    // cannot replace entries they do not own.
    if (world_writable && !(is_directory && sticky)) {
        return fmt::format("{} is writable by every user{}", entry.string(),
                           is_directory ? " and has no sticky bit" : "");
    }
    // Compares against the effective uid, the same id the message tells the user to chown to.
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return fmt::format(
            "{} is owned by another user (uid {}), and code is loaded only from places that "
            "nobody but you (uid {}) and root can change. To allow it, make the files yours "
            "(chown -R {} {}) or run zunt_native as their owner",
            entry.string(), static_cast<unsigned long>(info.st_uid),
            static_cast<unsigned long>(::geteuid()), static_cast<unsigned long>(::geteuid()),
            entry.string());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unsafe_location_reason(const std::filesystem::path& path) {
    std::error_code error;
    // Falls back to an absolute path, then to the path as given, so the walk always has a starting
    // point.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        resolved = std::filesystem::absolute(path, error);
        if (error) {
            resolved = path;
        }
    }
    // The entry itself, then each directory up to the root.
    for (std::filesystem::path entry = resolved;;) {
        if (std::optional<std::string> reason = unsafe_entry_reason(entry)) {
            return reason;
        }
        std::filesystem::path parent = entry.parent_path();
        // parent_path of "/" is "/", and that of a relative single name is empty. Either case ends
        // the walk.
        if (parent.empty() || parent == entry) {
            break;
        }
        entry = std::move(parent);
    }
    return std::nullopt;
}

}  // namespace zunt::native
