// Helpers shared by the cooker's tests: temporary directories, file times,
// files, PNG images made with the encoder, and PATH for stand-in programs.
#pragma once

// Sanitizers reserve address space of their own, keep freed memory for a
// while and stop on a failed allocation: bounds on the address space or the
// resident memory mean nothing under them (ZUNT_SANITIZED is then defined).
#if defined(__SANITIZE_ADDRESS__)
#define ZUNT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUNT_SANITIZED 1
#endif
#endif

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zunt::assets::test_support {

// Runs `f` and returns what it printed on standard error.
template <class F>
std::string stderr_of(F&& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zunt_assets_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // Directories a test made unreadable must be removable again.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

// Sets a file's modification time (and access time) exactly, so tests never
// wait for the clock.
inline void set_mtime(const std::filesystem::path& path, std::int64_t seconds,
                      std::int64_t nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Puts `dir` alone, or first, on PATH for the life of the object.
class PathOverride {
  public:
    PathOverride(const std::filesystem::path& dir, bool alone) {
        if (const char* old = std::getenv("PATH"))
            old_ = old;
        const std::string value = alone || !old_ ? dir.string() : dir.string() + ":" + *old_;
        ::setenv("PATH", value.c_str(), 1);
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;
    ~PathOverride() {
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

  private:
    std::optional<std::string> old_;
};

// What a test PNG holds: the header fields and the samples in the PNG's own
// layout (rows packed for depths below 8; 16-bit samples in host order, which
// the encoder turns into the file's big-endian order).
struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    std::uint8_t bit_depth = 8;
    std::vector<std::uint8_t> data{0};
    std::vector<spng_plte_entry> palette{};
    std::optional<spng_trns> transparency{};
    bool interlaced = false;
    std::vector<spng_unknown_chunk> extra_chunks{};
};

inline std::vector<std::uint8_t> encode_png(const PngSpec& spec) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = spec.width;
    ihdr.height = spec.height;
    ihdr.bit_depth = spec.bit_depth;
    ihdr.color_type = spec.color_type;
    ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
    if (!spec.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(spec.palette.size());
        for (std::size_t i = 0; i < spec.palette.size(); ++i)
            plte.entries[i] = spec.palette[i];
        EXPECT_EQ(spng_set_plte(ctx, &plte), 0);
    }
    if (spec.transparency) {
        spng_trns trns = *spec.transparency;
        EXPECT_EQ(spng_set_trns(ctx, &trns), 0);
    }
    if (!spec.extra_chunks.empty()) {
        std::vector<spng_unknown_chunk> chunks = spec.extra_chunks;
        EXPECT_EQ(
            spng_set_unknown_chunks(ctx, chunks.data(), static_cast<std::uint32_t>(chunks.size())),
            0);
    }
    std::vector<std::uint8_t> data = spec.data;
    const int e =
        spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(e, 0) << spng_strerror(e);
    std::size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    std::vector<std::uint8_t> png(buffer, buffer + size);
    std::free(buffer);
    spng_ctx_free(ctx);
    return png;
}

// The CRC-32 of PNG chunks.
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG whose header claims another size than its (tiny) image data holds.
inline std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png,
                                                   std::uint32_t width, std::uint32_t height) {
    const auto put_be = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    put_be(16, width);  // IHDR data begins at 16: signature 8, length 4, type 4
    put_be(20, height);
    put_be(29, crc32(png.data() + 12, 17));
    return png;
}

// Resident memory at its peak so far, in bytes.
inline std::size_t peak_resident_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

}  // namespace zunt::assets::test_support
