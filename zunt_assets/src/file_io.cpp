#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "path_text.hpp"
#include "transient_files.hpp"

namespace zunt::assets {

namespace {

// Closes the descriptor on every path out of a function.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the error of close itself (0 when fine).
    int close_now() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return fail(io_error_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return fail(io_error_text(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(io_error_text(EISDIR));
    }
    const auto too_large = [&] {
        return fail(fmt::format("the file is larger than {} bytes", max_bytes));
    };
    // A device or a pipe has no size to go by; it is read up to the bound.
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return too_large();
    }
    std::vector<std::uint8_t> bytes;
    if (info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(io_error_text(errno));
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return too_large();
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

namespace {

// Writes all bytes to the descriptor: 0, or the errno of the failed write.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The file a write to `path` replaces: `path` itself, or the file a symbolic
// link there leads to, so that the link stays a link.
std::filesystem::path write_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// A name beside `target` for the file while it is written: hidden, and with an
// ending that no rule takes as an input.
std::filesystem::path partial_name(const std::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    std::string name = target.filename().native();
    if (name.size() > 128)
        name.clear();  // the temporary name must stay within the name limit
    return target.parent_path() /
           fmt::format(".{}.{}-{}.zunt_partial", name, ::getpid(), ++counter);
}

// Writes in place, as into a device or a pipe, which cannot be replaced.
Status write_in_place(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return fail(io_error_text(errno));
    if (const int error = write_all(fd.get(), bytes); error != 0)
        return fail(io_error_text(error));
    if (const int error = fd.close_now(); error != 0)
        return fail(io_error_text(error));
    return {};
}

// Gives the complete file at `partial` the name `target`, or removes it.
Status rename_into_place(const std::filesystem::path& partial,
                         const std::filesystem::path& target) {
    int error = 0;
    settle_transient(partial, [&] {
        if (::rename(partial.c_str(), target.c_str()) != 0) {
            error = errno;
            ::unlink(partial.c_str());
        }
    });
    if (error != 0)
        return fail(io_error_text(error));
    return {};
}

// The bytes in a new file with no name in `dir`, then linked under a
// temporary name and renamed over the target: a process killed before the
// rename leaves nothing behind. Nullopt when the file system has no unnamed
// files (or /proc is missing), for the caller to write under a temporary name.
std::optional<Status> write_unnamed_then_rename(const std::filesystem::path& dir,
                                                const std::filesystem::path& target,
                                                std::optional<mode_t> mode,
                                                std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        return fail(io_error_text(errno));
    }
    if (const int error = write_all(fd.get(), bytes); error != 0)
        return fail(io_error_text(error));
    if (mode)
        ::fchmod(fd.get(), *mode);
    const std::string self = fmt::format("/proc/self/fd/{}", fd.get());
    std::filesystem::path partial;
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        int link_error = 0;
        partial = partial_name(target);
        linked = make_transient(partial, [&] {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, partial.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            link_error = errno;
            return false;
        });
        if (!linked && link_error != EEXIST)
            break;
    }
    if (!linked)
        return std::nullopt;
    if (const int error = fd.close_now(); error != 0) {
        settle_transient(partial, [&] { ::unlink(partial.c_str()); });
        return fail(io_error_text(error));
    }
    return rename_into_place(partial, target);
}

// The bytes under a temporary name beside the target, then renamed over it.
Status write_named_then_rename(const std::filesystem::path& target, std::optional<mode_t> mode,
                               std::span<const std::uint8_t> bytes) {
    std::filesystem::path partial;
    int fd = -1;
    int open_error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial = partial_name(target);
        if (make_transient(partial, [&] {
                fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                open_error = fd < 0 ? errno : 0;
                return fd >= 0;
            }))
            break;
        if (open_error != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(io_error_text(open_error));
    FileDescriptor file(fd);
    int error = write_all(file.get(), bytes);
    if (error == 0 && mode)
        ::fchmod(file.get(), *mode);
    if (const int closed = file.close_now(); error == 0)
        error = closed;
    if (error != 0) {
        settle_transient(partial, [&] { ::unlink(partial.c_str()); });
        return fail(io_error_text(error));
    }
    return rename_into_place(partial, target);
}

}  // namespace

Status write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target = write_target(path);
    std::optional<mode_t> mode;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return write_in_place(target, bytes);
        // A file the writer may not write stays as it is, as when it was
        // written in place.
        if (::access(target.c_str(), W_OK) != 0)
            return fail(io_error_text(errno));
        mode = old.st_mode & 07777;
    }
    const std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    if (std::optional<Status> written = write_unnamed_then_rename(dir, target, mode, bytes))
        return std::move(*written);
    return write_named_then_rename(target, mode, bytes);
}

}  // namespace zunt::assets
