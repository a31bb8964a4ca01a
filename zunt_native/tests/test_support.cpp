/*
 * Implements the test helpers. TempDir makes a unique folder with mkdtemp and removes it in its
 * destructor, and the file helpers create parent folders as they write. ScopedWorkingDirectory
 * puts back the previous working directory, and the process checks poll the process's stat file
 * under /proc.
 */
#include "test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zunt::native::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = "/tmp/zunt-native-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer is passed to it.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave directories without write permission for others; make
    // everything removable first.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // Errors are ignored so that the destructor never throws.
    fs::remove_all(path_, error);
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // The stream is checked after the write, so a failed open and a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void make_dirs(const fs::path& path) {
    fs::create_directories(path);
}

void make_game_project(const fs::path& directory, std::string_view manifest,
                       std::string_view config) {
    write_file(directory / "Cargo.toml", manifest);
    make_dirs(directory / "src");
    write_file(directory / "res" / "config.ini", config);
}

void make_engine_workspace(const fs::path& directory, std::string_view members) {
    make_dirs(directory / "zunt_core");
    make_dirs(directory / "zunt_engine");
    write_file(directory / "Cargo.toml",
               std::string("[workspace]\nmembers = [") + std::string(members) + "]\n");
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const fs::path& directory)
    : previous_(fs::current_path()) {
    fs::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code error;
    // The error_code form keeps the destructor from throwing if the old directory is gone.
    fs::current_path(previous_, error);
}

bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // An unreadable stat file counts as the process being gone.
    if (!std::getline(stat, line)) {
        return true;
    }
    // The process name in parentheses may itself contain ')', so the last one is used. The state
    // letter follows it after one space, and Z means a zombie.
    const size_t name_end = line.rfind(')');
    return name_end == std::string::npos || line.substr(name_end + 2, 1) == "Z";
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_ended(pid)) {
        // Polls every 10 ms and returns false once the deadline passes with the process still
        // running.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace zunt::native::test
