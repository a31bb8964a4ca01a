/*
 * Rejects files the dynamic loader could not load on this machine. It checks the ELF magic, word
 * size, byte order, version, type and machine, and whether the program header table and every
 * segment stay inside the file. check_header and check_segments work on bytes already in memory.
 * check_library_image hands them a whole image, while check_library_file reads only the header and
 * the table from disk with pread. Every failure text starts with the same "not a loadable shared
 * library" prefix.
 */
#include "library_file_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace zunt::runtime {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// Taken from the build target, so a 64-bit build accepts only ELFCLASS64 files.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#else
#error "the ELF machine number of this architecture is not known here"
#endif

std::unexpected<BoxedError> unloadable(const std::string& reason) {
    return fail("not a loadable shared library for this machine: " + reason);
}

// Whether bytes [offset, offset + length) lie inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) {
    // The subtraction cannot overflow, while a sum could: size 100, offset 90 and length 2^64 - 1
    // would wrap to 89 and pass. Testing offset <= size first keeps size - offset from wrapping.
    return offset <= size && length <= size - offset;
}

// Checks the ELF header; on success `table_bytes` is the size of the program
// header table at `header.e_phoff`, which lies inside the file.
Status check_header(std::span<const std::byte> start, uint64_t file_size, Header& header,
                    uint64_t& table_bytes) {
    // file_size is tested besides the span so that the message gives the whole file's length when
    // only its head was read.
    if (file_size < sizeof(Header) || start.size() < sizeof(Header)) {
        return unloadable(
            fmt::format("the file is {} bytes long, shorter than an ELF header", file_size));
    }
    std::memcpy(&header, start.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return unloadable("the file is not an ELF file");
    }
    if (header.e_ident[EI_CLASS] != kClass) {
        return unloadable("the file is for another word size");
    }
    if (header.e_ident[EI_DATA] != kByteOrder) {
        return unloadable("the file is for another byte order");
    }
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT) {
        return unloadable("the file has an unknown ELF version");
    }
    if (header.e_type != ET_DYN) {
        return unloadable(
            fmt::format("the file is not a shared object (ELF type {})", header.e_type));
    }
    if (header.e_machine != kMachine) {
        return unloadable(
            fmt::format("the file is for another machine (ELF machine {}, this one is {})",
                        header.e_machine, kMachine));
    }
    // Any other entry size would make the fixed-stride copies in check_segments read the entries
    // wrongly.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0) {
        return unloadable("the file has no usable program headers");
    }
    // e_phnum is 16 bits, so the product fits easily: 65535 entries of 56 bytes is under 4 MB.
    table_bytes = uint64_t{header.e_phnum} * sizeof(ProgramHeader);
    if (!inside(header.e_phoff, table_bytes, file_size)) {
        return unloadable(fmt::format(
            "its program headers end past the end of the file of {} bytes: the file is truncated "
            "or corrupt",
            file_size));
    }
    return {};
}

Status check_segments(std::span<const std::byte> table, uint64_t file_size) {
    bool loadable = false;
    for (size_t i = 0; i < table.size() / sizeof(ProgramHeader); ++i) {
        ProgramHeader segment;
        std::memcpy(&segment, table.data() + i * sizeof(ProgramHeader), sizeof segment);
        loadable = loadable || segment.p_type == PT_LOAD;
        // Segments with no bytes in the file are skipped, because their offset need not lie inside
        // it.
        if (segment.p_filesz != 0 && !inside(segment.p_offset, segment.p_filesz, file_size)) {
            return unloadable(fmt::format(
                "segment {} ({} bytes from byte {}) ends past the end of the file of {} bytes: the "
                "file is truncated or corrupt",
                i, uint64_t{segment.p_filesz}, uint64_t{segment.p_offset}, file_size));
        }
    }
    if (!loadable) {
        return unloadable("the file has no loadable segment");
    }
    return {};
}

// Reads exactly `out.size()` bytes at `offset`.
bool read_at(int fd, uint64_t offset, std::span<std::byte> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        // Zero means the file ended before the span was filled, and a negative result is a read
        // error; both fail.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes the descriptor on every return path; a failed open leaves -1, which is not closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

Status check_library_image(std::span<const std::byte> file) {
    Header header{};
    uint64_t table_bytes = 0;
    if (Status ok = check_header(file, file.size(), header, table_bytes); !ok) {
        return ok;
    }
    // The subspan is in range because check_header has confirmed that e_phoff plus table_bytes
    // lies inside file.size().
    return check_segments(file.subspan(header.e_phoff, table_bytes), file.size());
}

Status check_library_file(const std::string& path) {
    // A bare name makes the loader search its library path, so there is no single file to read;
    // such names pass unchecked.
    if (path.find('/') == std::string::npos) {
        return {};
    }
    // Non-blocking, so that a FIFO in the library's place cannot hang the
    // open; only regular files are read.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // Files that cannot be opened or are not regular also pass, leaving the loader to report its
    // own error.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    const auto file_size = static_cast<uint64_t>(info.st_size);
    std::byte start[sizeof(Header)] = {};
    // A file shorter than a header is read only as far as it goes, so check_header fails with the
    // length message instead of read_at failing.
    const size_t head = file_size < sizeof start ? static_cast<size_t>(file_size) : sizeof start;
    if (!read_at(fd.get(), 0, std::span(start, head))) {
        return unloadable("its ELF header could not be read");
    }
    Header header{};
    uint64_t table_bytes = 0;
    if (Status ok = check_header(std::span(start, head), file_size, header, table_bytes); !ok) {
        return ok;
    }
    // At most 65535 entries of a few dozen bytes each.
    std::vector<std::byte> table(static_cast<size_t>(table_bytes));
    if (!read_at(fd.get(), header.e_phoff, table)) {
        return unloadable("its program headers could not be read");
    }
    return check_segments(table, file_size);
}

}  // namespace zunt::runtime
