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

// The whole file. A failure's text is the system's own ("No such file or
// directory"), without the path: callers name the file in their context.
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace zunt
