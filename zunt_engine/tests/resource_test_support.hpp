// Pieces shared by the resource tests: a temporary resources directory and an
// engine on it with the recording renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "engine_test_support.hpp"

namespace zunt::testing {

// A fresh directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zunt_res_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the file (making its folders) and returns its full path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::span<const uint8_t> bytes) const {
        const std::filesystem::path full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return full;
    }
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view text) const {
        return write(relative, std::span<const uint8_t>(
                                   reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

  private:
    std::filesystem::path path_;
};

// An engine whose resources directory is `root`, not yet initialised.
inline EngineBuild make_engine_at(const std::filesystem::path& root, EngineConfig config = {}) {
    EngineBuild build;
    auto renderer = std::make_unique<RecordingRenderer>(build.journal);
    build.renderer = renderer.get();
    build.engine = std::make_unique<Engine>(std::make_unique<FakeGame>(build.journal, nullptr),
                                            root, std::move(renderer), std::move(config));
    return build;
}

}  // namespace zunt::testing
