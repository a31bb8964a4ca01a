/*
 * Copies a library so that the destination either stays as it was or is replaced whole.
 * temporary_name makes a hidden sibling name from the process id and a per-process counter.
 * copy_library_file writes that file, renames it over the destination, and removes it if either
 * step fails.
 */
#include "library_copy.hpp"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

// A name no other copy of this process or another one uses at the same time.
fs::path temporary_name(const fs::path& destination) {
    // The atomic counter keeps names apart between threads, and getpid keeps them apart between
    // processes. For /d/libx.so in process 1234 the first name is /d/.libx.so.tmp-1234-0.
    static std::atomic<uint64_t> counter{0};
    return destination.parent_path() /
           ("." + destination.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
}

}  // namespace

Status copy_library_file(const fs::path& source, const fs::path& destination) {
    const fs::path temporary = temporary_name(destination);
    // Every failure passes through this lambda, so a partly written temporary file is removed
    // before the error is returned. An error from that removal is ignored.
    const auto failed = [&](const std::error_code& error) -> Status {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail("Failed to copy " + source.string() + " to " + destination.string() + ": " +
                    error.message());
    };
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (error) {
        return failed(error);
    }
    // The temporary file sits in the destination's directory, so the rename happens within one
    // file system.
    fs::rename(temporary, destination, error);
    if (error) {
        return failed(error);
    }
    return {};
}

}  // namespace zunt::native
