#include "resources/resource_loader.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "debug_text.hpp"

namespace zunt {
namespace {

enum class Past { Fail, Stop };

// Reads until the end of the file, or until `limit` bytes are read; what
// happens to a file that holds more depends on `past`.
Result<std::vector<uint8_t>> read_up_to(const std::filesystem::path& path, uint64_t limit,
                                        Past past) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return fail(std::strerror(errno != 0 ? errno : EIO));
    }
    // A regular file says its size: one that is too large is not read at all.
    struct stat info {};
    if (past == Past::Fail && ::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > limit) {
        return fail(fmt::format("the file is larger than {} bytes", limit));
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // One byte beyond the limit tells a file of exactly `limit` bytes
        // from a longer one.
        const uint64_t room = limit - bytes.size() + (past == Past::Fail ? 1 : 0);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(chunk), room));
        if (want == 0) {
            break;
        }
        const size_t n = std::fread(chunk, 1, want, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) {
            return fail(fmt::format("the file is larger than {} bytes", limit));
        }
        if (n < want) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        // A directory opens but cannot be read (EISDIR).
        return fail(std::strerror(errno != 0 ? errno : EIO));
    }
    return bytes;
}

}  // namespace

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                             uint64_t max_bytes) {
    return read_up_to(path, max_bytes, Past::Fail);
}

Result<std::vector<uint8_t>> read_file_start(const std::filesystem::path& path, uint64_t count) {
    return read_up_to(path, count, Past::Stop);
}

std::filesystem::path path_in_game_res(const std::filesystem::path& resources_dir,
                                       const std::filesystem::path& relative) {
    std::error_code error;
    const std::filesystem::path manifest = resources_dir.parent_path() / "Cargo.toml";
    if (std::filesystem::is_symlink(manifest, error)) {
        const std::filesystem::path source = std::filesystem::read_symlink(manifest, error);
        if (!error && source.is_absolute()) {
            return source.parent_path() / "res" / relative;
        }
    }
    return resources_dir / relative;
}

namespace {

std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

// The path under `dir` that names `relative` when letter case is ignored, one
// folder level at a time; none when some level has no such entry.
std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& dir,
                                                        const std::filesystem::path& relative) {
    std::filesystem::path found;
    for (const std::filesystem::path& part : relative) {
        std::error_code error;
        if (std::filesystem::exists(dir / found / part, error)) {
            found /= part;
            continue;
        }
        const std::string wanted = lower_ascii(part.string());
        std::optional<std::filesystem::path> match;
        for (const auto& entry : std::filesystem::directory_iterator(dir / found, error)) {
            if (lower_ascii(entry.path().filename().string()) == wanted) {
                match = entry.path().filename();
                break;
            }
        }
        if (!match) {
            return std::nullopt;
        }
        found /= *match;
    }
    return found;
}

}  // namespace

BoxedError with_not_found_hint(BoxedError error, const std::filesystem::path& resources_dir,
                               const std::filesystem::path& relative) {
    std::error_code ignored;
    if (std::filesystem::exists(resources_dir / relative, ignored)) {
        return error;
    }
    const std::filesystem::path own = path_in_game_res(resources_dir, relative);
    if (own != resources_dir / relative && std::filesystem::exists(own, ignored)) {
        // The developer's file is there; the build's copy lags behind it.
        return make_text_error(error->display() + " (in the game's res/ as " + own.string() +
                               ", but not yet copied into the build's resources; hot reload "
                               "brings it in and cooks it once it sees it saved, and so does the "
                               "next build of the game)");
    }
    std::string hint = " (not found: " + own.string();
    // Paths are matched by exact name: a file named in other letter case is
    // the likely meaning.
    if (const auto other = find_ignoring_case(resources_dir, relative)) {
        hint += "; " + zunt::quoted(other->string()) + " differs from it only in letter case";
    }
    return make_text_error(error->display() + hint + ")");
}

}  // namespace zunt
