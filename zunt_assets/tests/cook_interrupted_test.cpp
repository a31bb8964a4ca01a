// A cook that dies while it writes: killed at several points of its writes
// (by the file-size limit, which stops the process with SIGXFSZ at a chosen
// byte, as a kill would), or ended by the SIGTERM the host sends. It leaves
// no partial file under a final name, a terminated cook leaves nothing of its
// own in the temporary folder, and the next cook removes what a killed one
// left there and writes the right bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ahead_builds.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::encode_png;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_bytes;

constexpr std::uint32_t kSide = 256;  // a cooked texture of 256 KiB

// Noise, so that the PNG is not much smaller than the cooked texture.
std::vector<std::uint8_t> noise_png(std::uint32_t seed) {
    std::vector<std::uint8_t> data(kSide * kSide * 4);
    for (std::uint8_t& byte : data) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return encode_png({.width = kSide,
                       .height = kSide,
                       .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                       .data = data});
}

void sources(const std::filesystem::path& root, std::uint32_t count) {
    static const std::vector<std::uint8_t> images[] = {noise_png(1), noise_png(2), noise_png(3)};
    for (std::uint32_t i = 0; i < count; ++i)
        write_bytes(root / ("t" + std::to_string(i) + ".png"), images[i]);
}

// Every file under `dir`, by relative path, with its bytes.
std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(dir).string()] = read_text(entry.path());
        else if (entry.is_directory())
            files[entry.path().lexically_relative(dir).string() + "/"] = "";
    }
    return files;
}

// Starts zunt_cook on `root` with `temp` as its temporary folder and, when
// given, a limit on the size of any file it writes.
pid_t start_cook(const std::filesystem::path& root, const std::filesystem::path& temp,
                 std::optional<rlim_t> file_size_limit = std::nullopt) {
    const std::string program = ZUNT_COOK_EXECUTABLE;
    const std::string arg = root.string();
    const std::string tmpdir = "TMPDIR=" + temp.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()),
                          nullptr};
    char* const envp[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (file_size_limit) {
            const rlimit limit{*file_size_limit, *file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int cook(const std::filesystem::path& root, const std::filesystem::path& temp,
         std::optional<rlim_t> file_size_limit = std::nullopt) {
    return wait_status(start_cook(root, temp, file_size_limit));
}

// A resources folder of `count` images (one is cooked in place, more run
// ahead in stages) and a temporary folder for the cook, by default in the
// same folder.
struct Folders {
    TempDir dir;
    std::filesystem::path root = dir / "res";
    std::filesystem::path temp = dir / "temp";
    std::optional<TempDir> other;
    explicit Folders(std::uint32_t count, const char* temp_in = nullptr) {
        sources(root, count);
        std::filesystem::create_directories(temp);
        if (temp_in != nullptr) {
            ::setenv("TMPDIR", temp_in, 1);
            other.emplace();
            ::unsetenv("TMPDIR");
            temp = other->path();
        }
    }
};

// What a whole cook of the sources writes.
const std::map<std::string, std::string>& reference() {
    static const std::map<std::string, std::string> files = [] {
        Folders f(3);
        EXPECT_EQ(cook(f.root, f.temp), 0);
        std::map<std::string, std::string> cooked = tree(f.root);
        cooked.erase(".zunt_assets_cache");  // build times differ from run to run
        return cooked;
    }();
    return files;
}

void expect_whole_or_absent(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
        if (name == ".zunt_assets_cache")
            continue;
        ASSERT_TRUE(reference().contains(name)) << "left behind: " << name;
        EXPECT_TRUE(bytes == reference().at(name)) << name << " holds " << bytes.size() << " bytes";
    }
}

TEST(CookInterrupted, KilledWhileWritingThenCookedAgain) {
    const std::size_t size = reference().at("t0.cooked_tex").size();
    ASSERT_EQ(size, 16 + kSide * kSide * 4);
    // One image is written in place, at several points; three run ahead in
    // stages, which are written first.
    const struct {
        std::uint32_t count;
        rlim_t at;
    } cases[] = {{1, 16}, {1, size / 2}, {1, size - 1}, {3, size / 2}};
    for (const auto [count, at] : cases) {
        SCOPED_TRACE(std::to_string(count) + " images, killed at byte " + std::to_string(at));
        Folders f(count);
        const int killed = cook(f.root, f.temp, at);
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGXFSZ) << killed;
        expect_whole_or_absent(tree(f.root));

        ASSERT_EQ(cook(f.root, f.temp), 0);
        std::map<std::string, std::string> cooked = tree(f.root);
        EXPECT_TRUE(cooked.contains(".zunt_assets_cache"));
        cooked.erase(".zunt_assets_cache");
        for (const auto& [name, bytes] : cooked)
            EXPECT_TRUE(bytes == reference().at(name)) << name;
        EXPECT_EQ(cooked.size(), 2 * count);
        // The stages of the killed cook are gone with those of the second.
        EXPECT_TRUE(tree(f.temp).empty());
    }
}

// Waits until `temp` holds something (the cook's stage folder), for at most
// two seconds.
void wait_for_stage(const std::filesystem::path& temp) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::filesystem::is_empty(temp) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST(CookInterrupted, TerminatedCookLeavesNothingOfItsOwn) {
    // Stopped once its stages are there, and a little later while it
    // writes; with the stages on the same file system (renamed into place)
    // and on another (copied).
    const bool shm = std::filesystem::is_directory("/dev/shm");
    const struct {
        const char* temp_in;
        int wait_us;
    } cases[] = {{nullptr, 0}, {"/dev/shm", 2000}};
    for (const auto [temp_in, wait_us] : cases) {
        if (temp_in != nullptr && !shm)
            continue;
        SCOPED_TRACE(std::string("terminated ") + std::to_string(wait_us) +
                     " us after the stages appeared" + (temp_in ? " in /dev/shm" : ""));
        Folders f(3, temp_in);
        const pid_t pid = start_cook(f.root, f.temp);
        wait_for_stage(f.temp);
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        ::kill(pid, SIGTERM);
        const int status = wait_status(pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        for (const auto& [name, bytes] : tree(f.temp))
            ADD_FAILURE() << "left in the temporary folder: " << name;
        expect_whole_or_absent(tree(f.root));
    }
}

TEST(CookInterrupted, OnlyStageFoldersNobodyHoldsAreRemoved) {
    TempDir temp;
    for (const char* name : {"zunt_cook_aaaaaa", "zunt_cook_bbbbbb", "zunt_cook_other", "mine"}) {
        std::filesystem::create_directories(temp / name / "0");
        test_support::write_text(temp / name / "0" / "x.cooked_tex", "x");
    }
    // A running cook's folder: its lock is held.
    const int held = ::open((temp / "zunt_cook_bbbbbb").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    remove_abandoned_stage_roots(temp.path());
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(temp / "zunt_cook_aaaaaa"));
    EXPECT_TRUE(std::filesystem::exists(temp / "zunt_cook_bbbbbb" / "0" / "x.cooked_tex"));
    EXPECT_TRUE(std::filesystem::exists(temp / "zunt_cook_other"));
    EXPECT_TRUE(std::filesystem::exists(temp / "mine"));
}

}  // namespace
}  // namespace zunt::assets
