/*
 * Reads a file through open and read into a string, failing with strerror's text or once the size
 * limit is passed.
 */
#include "file_read.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zunt::native {

namespace {

std::string errno_text(int code) {
    return std::strerror(code);
}

// Closes the descriptor when the read ends, whichever way.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t max_bytes) {
    // O_CLOEXEC keeps the descriptor from passing into programs started through exec.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return fail(errno_text(errno));
    }
    std::string content;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) {
                continue;
            }
            return fail(errno_text(errno));
        }
        if (count == 0) {
            break;
        }
        // Checked before appending, so the string never exceeds max_bytes; a file of exactly
        // max_bytes bytes is read whole.
        if (content.size() + static_cast<size_t>(count) > max_bytes) {
            return fail(fmt::format("the file is larger than {} bytes", max_bytes));
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return content;
}

}  // namespace zunt::native
