#include "graphics/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <spng.h>

#include "log.hpp"

namespace zunt {

std::vector<uint8_t> screenshot_pixels(std::span<const uint8_t> bytes, uint32_t width,
                                       uint32_t height, uint32_t padded_row,
                                       WGPUTextureFormat format) {
    const size_t row = size_t{width} * 4;
    if (height == 0 || width == 0) {
        return {};
    }
    if (padded_row < row || bytes.size() < size_t{padded_row} * (height - 1) + row) {
        return {};
    }
    const bool swap =
        format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
    std::vector<uint8_t> pixels(row * height);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* from = bytes.data() + size_t{r} * padded_row;
        uint8_t* to = pixels.data() + size_t{r} * row;
        std::memcpy(to, from, row);
        if (swap) {
            for (size_t p = 0; p < row; p += 4) {
                std::swap(to[p], to[p + 2]);
            }
        }
    }
    return pixels;
}

namespace {

// A stdio stream over a descriptor, closed once; the close's result is the
// last word on whether the bytes reached the file.
struct PngFile {
    std::FILE* file = nullptr;
    PngFile() = default;
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    ~PngFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    // 0 or the errno of the failed close.
    int close() {
        std::FILE* closing = std::exchange(file, nullptr);
        return std::fclose(closing) == 0 ? 0 : errno;
    }
};

// A new file beside `path` that no one else has: "<path>.<pid>.<n>.tmp",
// created exclusively with the usual permissions (the umask applies).
std::expected<std::pair<std::string, int>, int> create_temporary_beside(const std::string& path) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = fmt::format("{}.{}.{}.tmp", path, ::getpid(), counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair{name, fd};
        }
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
    return std::unexpected(EEXIST);
}

// The reason of a failed encode: the system's when a write failed, the
// codec's otherwise.
std::string encode_failure(std::FILE* file, int spng_result) {
    if (spng_result == SPNG_IO_ERROR || std::ferror(file) != 0) {
        return errno != 0 ? std::strerror(errno) : "write error";
    }
    return spng_strerror(spng_result);
}

// Writes the whole PNG to `file` and flushes it; the reason when that fails.
std::optional<std::string> write_png(std::FILE* file, std::span<const uint8_t> pixels,
                                     uint32_t width, uint32_t height) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) {
        return "out of memory";
    }
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    errno = 0;
    int result = spng_set_png_file(ctx, file);
    if (result == 0) {
        result = spng_set_ihdr(ctx, &ihdr);
    }
    if (result == 0) {
        result = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    }
    std::optional<std::string> failure;
    if (result != 0) {
        failure = encode_failure(file, result);
    } else if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        failure = std::strerror(errno);
    }
    spng_ctx_free(ctx);
    return failure;
}

}  // namespace

void save_screenshot(std::string_view path, std::span<const uint8_t> bytes, uint32_t width,
                     uint32_t height, uint32_t padded_row, WGPUTextureFormat format) {
    const std::vector<uint8_t> pixels = screenshot_pixels(bytes, width, height, padded_row, format);
    if (pixels.empty()) {
        ZUNT_LOG_ERROR("rendering",
                       "Screenshot: {} bytes hold no {} x {} image in rows of {} bytes",
                       bytes.size(), width, height, padded_row);
        return;
    }
    // Written beside the target and renamed over it once complete, so that a
    // full disk or a failed write never leaves a truncated PNG (nor destroys
    // an earlier one).
    const std::string file_name(path);
    auto temporary = create_temporary_beside(file_name);
    if (!temporary) {
        ZUNT_LOG_ERROR("rendering", "Screenshot: cannot create {}: {}", file_name,
                       std::strerror(temporary.error()));
        return;
    }
    const auto& [temporary_name, fd] = *temporary;
    PngFile png;
    png.file = ::fdopen(fd, "wb");
    if (png.file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_name.c_str());
        ZUNT_LOG_ERROR("rendering", "Screenshot: cannot create {}: {}", file_name,
                       std::strerror(error));
        return;
    }
    std::optional<std::string> failure = write_png(png.file, pixels, width, height);
    if (const int close_error = png.close(); !failure && close_error != 0) {
        failure = std::strerror(close_error);
    }
    if (!failure && ::rename(temporary_name.c_str(), file_name.c_str()) != 0) {
        failure = std::strerror(errno);
    }
    if (failure) {
        ::unlink(temporary_name.c_str());
        ZUNT_LOG_ERROR("rendering", "Screenshot: cannot write {}: {}", file_name, *failure);
    }
}

}  // namespace zunt
