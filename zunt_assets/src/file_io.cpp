#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <fmt/format.h>

#include "path_text.hpp"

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

Status write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return fail(io_error_text(errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(io_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (const int error = fd.close_now(); error != 0) {
        return fail(io_error_text(error));
    }
    return {};
}

}  // namespace zunt::assets
