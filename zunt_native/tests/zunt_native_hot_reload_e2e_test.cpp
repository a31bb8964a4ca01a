// Hot reload end to end, with the real host, the real launcher and the real
// build, in both runtime modes: the test game writes "message A"; its source
// is edited; the launcher rebuilds it and the host swaps the game in, which
// writes "message B". A resource edit then runs only the cook and starts
// the game again. The game's
// source ends as it began, so a later run (and ccache) finds it unchanged.
// Takes up to a minute; needs an X server (xvfb-run -a ctest).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process_support.hpp"
#include "test_support.hpp"

#if !defined(ZUNT_HOT_RELOAD_PROJECT) || !defined(ZUNT_LAUNCHER_EXECUTABLE) || \
    !defined(ZUNT_TEST_KEEP_VULKAN_DRIVER) || !defined(ZUNT_CMAKE_COMMAND) ||  \
    !defined(ZUNT_BUILD_DIRECTORY)
#error \
    "ZUNT_HOT_RELOAD_PROJECT, ZUNT_LAUNCHER_EXECUTABLE, ZUNT_TEST_KEEP_VULKAN_DRIVER, ZUNT_CMAKE_COMMAND and ZUNT_BUILD_DIRECTORY must be set"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ends_within;

const fs::path kProject = ZUNT_HOT_RELOAD_PROJECT;
const fs::path kOutput = kProject / "target" / "debug";
const fs::path kSource = kProject / "src" / "hot_reload_game.cpp";

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Rewrites the game's message; true when the file changed.
bool set_message(const std::string& message) {
    const std::string source = read_file(kSource);
    const std::string marker = "kMessage = \"";
    const size_t at = source.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no kMessage in " << kSource;
        return false;
    }
    const size_t end = source.find('"', at + marker.size());
    std::string edited = source;
    edited.replace(at + marker.size(), end - at - marker.size(), message);
    if (edited == source) {
        return false;
    }
    test::write_file(kSource, edited);
    return true;
}

// Waits until `path` holds `part` while `pid` runs; false on timeout or exit.
bool wait_for_text(const fs::path& path, const std::string& part, pid_t pid,
                   std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(path).find(part) != std::string::npos) {
            return true;
        }
        if (pid > 0 && ::kill(pid, 0) != 0) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(HotReloadEndToEnd, ASourceEditSwapsTheGameAndAResourceEditOnlyCooks) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY: end-to-end tests need an X server (xvfb-run -a ctest)";
    }
    test::TempDir root;
    const fs::path journal = root / "journal.txt";
    test::write_file(kProject / "res" / "config.ini",
                     "WINDOW_WIDTH = 320\nWINDOW_HEIGHT = 180\nLOG_LEVELS = hot_reload: info\n"
                     "TEST_JOURNAL = " +
                         journal.string() + "\n");
    fs::remove(kProject / "res" / "note.txt");

    // The game library as the source says "A" (an interrupted run may have
    // left "B").
    if (set_message("A")) {
        const pid_t launcher = zunt::testing::spawn_with_environment(
            ZUNT_LAUNCHER_EXECUTABLE, root.path(), root / "launcher.txt", {}, "",
            {"-a", "build", "-p", kProject.string(), "-c", "hot-reload", "-o", kOutput.string()});
        ASSERT_GT(launcher, 0);
        ASSERT_EQ(zunt::testing::wait_for_exit(launcher, 300s), 0)
            << read_file(root / "launcher.txt");
    }

    struct Mode {
        const char* name;
        std::map<std::string, std::string> env;
        const char* from;
        const char* to;
    };
    Mode modes[] = {
        {"in_process", {{"ZUNT_ENABLE_HOT_RELOAD", "1"}}, "A", "B"},
        {"dylib", {{"ZUNT_ENABLE_HOT_RELOAD", "1"}, {"ZUNT_RUNTIME_MODE", "dylib"}}, "B", "A"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // The host's environment preloads a sanitized library, which must not
    // reach cmake and the compilers the launcher starts.
    const fs::path launcher = root / "launcher";
    test::write_file(launcher, std::string("#!/bin/sh\nexec env -u LD_PRELOAD '") +
                                   ZUNT_LAUNCHER_EXECUTABLE + "' \"$@\"\n");
    fs::permissions(launcher, fs::perms::owner_all);
    for (Mode& mode : modes) {
        mode.env["ZUNT_LAUNCHER_BIN"] = launcher.string();
    }
#endif
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        fs::remove(journal);
        const fs::path log = root / (std::string("host_") + mode.name + ".txt");
        const pid_t host =
            zunt::testing::spawn_with_environment((kOutput / "zunt_native").string(), root.path(),
                                                  log, mode.env, ZUNT_TEST_KEEP_VULKAN_DRIVER);
        ASSERT_GT(host, 0);
        const std::string before = std::string("message ") + mode.from + "\n";
        ASSERT_TRUE(wait_for_text(journal, before, host, 60s)) << read_file(log);

        const auto edited = std::chrono::steady_clock::now();
        ASSERT_TRUE(set_message(mode.to));
        const std::string after = std::string("message ") + mode.to + "\n";
        EXPECT_TRUE(wait_for_text(journal, after, host, 240s)) << read_file(log);
        std::printf(
            "[ %s ] source edit to new code running: %.1f s\n", mode.name,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - edited).count());
        EXPECT_EQ(read_file(journal), before + after);

        if (std::string(mode.name) == "in_process") {
            // A resource alone: the cook runs, the launcher does not, and the
            // same game starts again to load what was cooked.
            test::write_file(kProject / "res" / "note.txt", "a resource\n");
            EXPECT_TRUE(wait_for_text(log, "zunt_cook: ", host, 60s)) << read_file(log);
            EXPECT_TRUE(wait_for_text(journal, after + after, host, 60s)) << read_file(log);
            const std::string text = read_file(log);
            EXPECT_EQ(count_of(text, "Sources changed, rebuilding"), 1u) << text;
        }

        ::kill(host, SIGTERM);
        EXPECT_EQ(zunt::testing::wait_for_exit(host, 60s), 0) << read_file(log);
        EXPECT_EQ(read_file(log).find("Hot reload failed"), std::string::npos) << read_file(log);
        fs::remove(kProject / "res" / "note.txt");
    }
}

// The process ids in `path`, one a line.
std::vector<pid_t> pids_in(const fs::path& path) {
    std::vector<pid_t> pids;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        pids.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return pids;
}


// A stand-in launcher that only sleeps: the build past the time limit is
// ended and reported while the game goes on, and SIGTERM during the next one
// ends the host and the launcher.
TEST(HotReloadEndToEnd, AHungLauncherIsEndedAtTheLimitAndSigtermEndsTheHost) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY: end-to-end tests need an X server (xvfb-run -a ctest)";
    }
    test::TempDir root;
    const fs::path journal = root / "journal.txt";
    const fs::path pids = root / "launcher_pids.txt";
    test::write_file(kProject / "res" / "config.ini",
                     "WINDOW_WIDTH = 320\nWINDOW_HEIGHT = 180\nLOG_LEVELS = hot_reload: info\n"
                     "TEST_JOURNAL = " +
                         journal.string() + "\n");
    const fs::path launcher = root / "sleeping_launcher";
    test::write_file(launcher, "#!/bin/sh\necho $$ >> '" + pids.string() +
                                   "'\nexec env -u LD_PRELOAD sleep 120\n");
    fs::permissions(launcher, fs::perms::owner_all);
    const fs::path log = root / "host.txt";
    const pid_t host =
        zunt::testing::spawn_with_environment((kOutput / "zunt_native").string(), root.path(), log,
                                              {{"ZUNT_ENABLE_HOT_RELOAD", "1"},
                                               {"ZUNT_LAUNCHER_BIN", launcher.string()},
                                               {"ZUNT_HOT_RELOAD_TIMEOUT", "2"}},
                                              ZUNT_TEST_KEEP_VULKAN_DRIVER);
    ASSERT_GT(host, 0);
    ASSERT_TRUE(wait_for_text(journal, "message ", host, 60s)) << read_file(log);

    // The source's time moves (its text stays), and is put back at the end
    // so that the build finds it unchanged.
    const fs::file_time_type source_time = fs::last_write_time(kSource);
    fs::last_write_time(kSource, source_time + 2s);
    EXPECT_TRUE(
        wait_for_text(log,
                      "zunt_launcher build hot-reload failed: the build timed out after 2 s "
                      "and was ended",
                      host, 60s))
        << read_file(log);
    std::vector<pid_t> started = pids_in(pids);
    ASSERT_EQ(started.size(), 1u) << read_file(log);
    EXPECT_TRUE(ends_within(started[0], 5s));

    fs::last_write_time(kSource, source_time + 4s);
    for (int wait = 0; wait < 600 && pids_in(pids).size() < 2; ++wait) {
        std::this_thread::sleep_for(50ms);
    }
    started = pids_in(pids);
    ASSERT_EQ(started.size(), 2u) << read_file(log);
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(host, SIGTERM);
    const int status = zunt::testing::wait_for_exit(host, 30s);
    std::printf(
        "[ hung launcher ] SIGTERM to host exit: %.2f s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count());
    EXPECT_EQ(status, 0) << read_file(log);
    EXPECT_TRUE(ends_within(started[1], 5s)) << "the launcher ended with the host";
    fs::last_write_time(kSource, source_time);
    EXPECT_EQ(count_of(read_file(journal), "message "), 1u) << "one game ran all along";
}

// CMake runs again in the build folder whenever its configuration is out of
// date, also inside the launcher's build: that run leaves an edit of the
// game's source in place, so the build compiles what the developer wrote.
TEST(HotReloadEndToEnd, ConfiguringTheBuildAgainKeepsAnEditOfTheGameSource) {
    test::TempDir root;
    const std::string original = read_file(kSource);
    const fs::file_time_type original_time = fs::last_write_time(kSource);
    ASSERT_NE(original.find("kMessage = \"A\""), std::string::npos) << original;
    ASSERT_TRUE(set_message("B"));
    const pid_t cmake = zunt::testing::spawn_with_environment(
        ZUNT_CMAKE_COMMAND, root.path(), root / "cmake.txt", {}, "", {ZUNT_BUILD_DIRECTORY});
    ASSERT_GT(cmake, 0);
    const int status = zunt::testing::wait_for_exit(cmake, 300s);
    const std::string after = read_file(kSource);
    test::write_file(kSource, original);
    fs::last_write_time(kSource, original_time);
    ASSERT_EQ(status, 0) << read_file(root / "cmake.txt");
    EXPECT_NE(after.find("kMessage = \"B\""), std::string::npos) << after;
}

}  // namespace
}  // namespace zunt::native
