#include "resources/resource_loader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zunt {

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return fail(std::strerror(errno != 0 ? errno : EIO));
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof(chunk), file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof(chunk)) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        // A directory opens but cannot be read (EISDIR).
        return fail(std::strerror(errno != 0 ? errno : EIO));
    }
    return bytes;
}

}  // namespace zunt
