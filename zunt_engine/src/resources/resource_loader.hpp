// Where a texture's or shader's data comes from: a path relative to the
// engine's resources directory, or bytes that the loader owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"

namespace zunt {

struct ResourceLoader {
    std::variant<std::filesystem::path, std::vector<uint8_t>> source;

    static ResourceLoader from_path(std::filesystem::path path) {
        return ResourceLoader{std::move(path)};
    }
    static ResourceLoader from_bytes(std::vector<uint8_t> bytes) {
        return ResourceLoader{std::move(bytes)};
    }

    const std::filesystem::path* path() const {
        return std::get_if<std::filesystem::path>(&source);
    }
    const std::vector<uint8_t>* bytes() const { return std::get_if<std::vector<uint8_t>>(&source); }
};

// The most bytes a resource file may hold unless its reader names a smaller
// bound (1 GiB). The largest texture and mesh the renderer can hold stay
// below it; a link to an endless device stops here instead of at the end of
// memory.
inline constexpr uint64_t kMaxResourceFileBytes = uint64_t{1} << 30;

// The whole file. A failure's text is the system's own ("No such file or
// directory"), without the path: callers name the file in their context. A
// file of more than `max_bytes` bytes fails with "the file is larger than
// {max_bytes} bytes" once that many have been read.
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                             uint64_t max_bytes = kMaxResourceFileBytes);

// The first `count` bytes of the file, or all of a shorter one: for files
// whose header says how long they are.
Result<std::vector<uint8_t>> read_file_start(const std::filesystem::path& path, uint64_t count);

// Where the developer keeps the file `relative` of the resources directory.
// A game's build runs on a copy of its res/ beside a link to the project's
// Cargo.toml: then the file under the project's own res/, else the file
// under `resources_dir`.
std::filesystem::path path_in_game_res(const std::filesystem::path& resources_dir,
                                       const std::filesystem::path& relative);

// `error` (a refused asset path) followed by " (not found: <the file under
// the game's own res/>)" when the file exists in neither place, or by a note
// that it is in the game's res/ but not yet in the build's copy when only
// the copy lacks it; unchanged when the file exists.
BoxedError with_not_found_hint(BoxedError error, const std::filesystem::path& resources_dir,
                               const std::filesystem::path& relative);

}  // namespace zunt
