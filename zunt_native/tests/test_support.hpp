// Helpers for the host's tests: temporary directory trees and small files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zunt::native::test {

#ifdef ZUNT_TEST_FAKE_RUNTIME_DIR
// The folder of the stand-in runtime libraries, and the one of `kind`
// ("recording", "no_symbol", ...) in it.
inline const std::filesystem::path kFakes = ZUNT_TEST_FAKE_RUNTIME_DIR;

inline std::filesystem::path fake_runtime(std::string_view kind) {
    return kFakes / ("libfake_runtime_" + std::string(kind) + ".so");
}
#endif

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating the parent directories.
void write_file(const std::filesystem::path& path, std::string_view content);

// Creates the directory and its parents.
void make_dirs(const std::filesystem::path& path);

// A game project: Cargo.toml (with `manifest`), src/ and res/config.ini
// (with `config`).
void make_game_project(const std::filesystem::path& directory, std::string_view manifest = "",
                       std::string_view config = "");

// An engine workspace: zunt_core/, zunt_engine/ and a Cargo.toml listing
// `members`.
void make_engine_workspace(const std::filesystem::path& directory, std::string_view members);

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& directory);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
bool process_ended(pid_t pid);

// Waits up to `limit` for process `pid` to end.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

}  // namespace zunt::native::test
