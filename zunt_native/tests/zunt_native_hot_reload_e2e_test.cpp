// Hot reload end to end, with the real host, the real launcher and the real
// build, in both runtime modes: the test game writes "message A"; its source
// is edited; the launcher rebuilds it and the host swaps the game in, which
// writes "message B". A resource edit then runs only the cook and starts
// the game again. The game's source ends as it began, so a later run (and
// ccache) finds it unchanged.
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

// Appends `text` to the file at `path`.
void append_to(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The value of `key` in the build description beside the host.
std::string build_description_value(const std::string& key) {
    std::istringstream lines(read_file(kOutput / "zunt_game_build.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    ADD_FAILURE() << "no " << key << " in " << kOutput / "zunt_game_build.txt";
    return "";
}

// In-process: a new game that fails in its start gives way to the game that
// started with the host, although the build overwrote the library it came
// from; a save made while that build ran (with a time older than the object
// written after it, as a save during the compile has) is built next, and
// fails to start too, for want of a mesh. Once the mesh is added and
// cooked, the game starts again with that newest build. Touching a source
// and a resource without changing them does nothing. A resource renamed is
// cooked, its old cooked file goes. In the shared-library mode, with a library left
// published by an earlier run (the "A" the edit builds again) and a start-up
// runtime older than the built one: the edit shows, the runtime is swapped,
// and the next start would run the built runtime.
TEST(HotReloadEndToEnd, ASourceEditSwapsTheGameAndAResourceEditOnlyCooks) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY: end-to-end tests need an X server (xvfb-run -a ctest)";
    }
    test::TempDir root;
    const fs::path journal = root / "journal.txt";
    const fs::path res = kProject / "res";
    const fs::path data = kOutput / "data";
    const std::string config =
        "WINDOW_WIDTH = 320\nWINDOW_HEIGHT = 180\nLOG_LEVELS = hot_reload: info\n"
        "TEST_JOURNAL = " +
        journal.string() + "\n";
    test::write_file(res / "config.ini", config);
    const auto remove_resources = [&] {
        for (const char* name : {"cube.obj", "cube.cooked_mesh", "box.obj", "box.cooked_mesh",
                                 "b.obj", "b.cooked_mesh"}) {
            fs::remove(res / name);
        }
    };
    remove_resources();
    const std::string mesh = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

    // The game library as the source says "A" (an interrupted run may have
    // left another).
    if (set_message("A")) {
        const pid_t launcher = zunt::testing::spawn_with_environment(
            ZUNT_LAUNCHER_EXECUTABLE, root.path(), root / "launcher.txt", {}, "",
            {"-a", "build", "-p", kProject.string(), "-c", "hot-reload", "-o", kOutput.string()});
        ASSERT_GT(launcher, 0);
        ASSERT_EQ(zunt::testing::wait_for_exit(launcher, 300s), 0)
            << read_file(root / "launcher.txt");
    }
    fs::copy_file(data / "libzunt_game.so", root / "game_a.so");

    // The launcher the host runs: the real one, without the environment's
    // preload of a sanitized library (which must not reach cmake and the
    // compilers); and once, while `save_during_build` exists, a save of "B"
    // that lands while the build runs, stamped with the time the build began.
    const fs::path save_during_build = root / "save_during_build";
    const fs::path launcher = root / "launcher";
    test::write_file(launcher, "#!/bin/sh\nstart=$(date +%s.%N)\nenv -u LD_PRELOAD '" +
                                   std::string(ZUNT_LAUNCHER_EXECUTABLE) +
                                   "' \"$@\"\nstatus=$?\nif [ -f '" + save_during_build.string() +
                                   "' ]; then\n  rm '" + save_during_build.string() +
                                   "'\n  sed -i 's/kMessage = \"[^\"]*\"/kMessage = \"B\"/' '" +
                                   kSource.string() + "'\n  touch -d \"@$start\" '" +
                                   kSource.string() + "'\nfi\nexit $status\n");
    fs::permissions(launcher, fs::perms::owner_all);

    struct Mode {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Mode modes[] = {
        {"in_process", {{"ZUNT_ENABLE_HOT_RELOAD", "1"}, {"ZUNT_LAUNCHER_BIN", launcher.string()}}},
        {"dylib",
         {{"ZUNT_ENABLE_HOT_RELOAD", "1"},
          {"ZUNT_RUNTIME_MODE", "dylib"},
          {"ZUNT_LAUNCHER_BIN", launcher.string()}}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const bool in_process = std::string(mode.name) == "in_process";
        fs::remove(journal);
        if (!in_process) {
            fs::copy_file(root / "game_a.so", data / "libzunt_game_hot_reloaded.so",
                          fs::copy_options::overwrite_existing);
            append_to(data / "libzunt_runtime.so", "an older runtime");
        }
        const fs::path log = root / (std::string("host_") + mode.name + ".txt");
        const pid_t host =
            zunt::testing::spawn_with_environment((kOutput / "zunt_native").string(), root.path(),
                                                  log, mode.env, ZUNT_TEST_KEEP_VULKAN_DRIVER);
        ASSERT_GT(host, 0);
        const std::string a = "message A\n";
        const std::string b = "message B\n";
        const std::string before = in_process ? a : b;
        ASSERT_TRUE(wait_for_text(journal, before, host, 60s)) << read_file(log);

        const auto edited = std::chrono::steady_clock::now();
        if (in_process) {
            test::write_file(save_during_build, "");
            ASSERT_TRUE(set_message("fail"));
            EXPECT_TRUE(wait_for_text(journal, a + a, host, 240s)) << read_file(log);
            // "B" was built: it needs b.obj, which is not there yet.
            EXPECT_TRUE(wait_for_text(log, "b.obj", host, 240s)) << read_file(log);
            EXPECT_TRUE(wait_for_text(journal, a + a + a, host, 60s)) << read_file(log);
            // Resources alone: the cook runs, the launcher does not, and the
            // newest build, which failed for want of them, starts. A key
            // only the host reads is said to need a restart of the host.
            test::write_file(res / "cube.obj", mesh);
            test::write_file(res / "b.obj", mesh);
            test::write_file(res / "config.ini", config + "WINDOW_TITLE = Renamed\n");
            EXPECT_TRUE(wait_for_text(journal, a + a + a + b, host, 60s)) << read_file(log);
            EXPECT_EQ(read_file(journal), a + a + a + b) << read_file(log);
            const std::string text = read_file(log);
            EXPECT_EQ(count_of(text, "Started the previous game"), 2u) << text;
            EXPECT_EQ(text.find("No game is running"), std::string::npos) << text;
            EXPECT_NE(text.find("with the newest build "), std::string::npos) << text;
        } else {
            ASSERT_TRUE(set_message("A"));
            EXPECT_TRUE(wait_for_text(journal, b + a, host, 240s)) << read_file(log);
            EXPECT_EQ(read_file(journal), b + a);
            EXPECT_TRUE(wait_for_text(log, "Runtime reloaded from", host, 30s)) << read_file(log);
        }
        std::printf(
            "[ %s ] source edit to new code running: %.1f s\n", mode.name,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - edited).count());

        if (in_process) {
            EXPECT_TRUE(fs::exists(res / "cube.cooked_mesh"));
            // Saved without a change: no build, no cook, no restart.
            const auto touch = [](const fs::path& path) {
                fs::last_write_time(path, fs::file_time_type::clock::now());
            };
            touch(kSource);
            touch(res / "cube.obj");
            std::this_thread::sleep_for(1s);
            // Renamed: cooked, and the same game starts again.
            fs::rename(res / "cube.obj", res / "box.obj");
            EXPECT_TRUE(wait_for_text(journal, a + a + a + b + b, host, 60s)) << read_file(log);
            EXPECT_TRUE(fs::exists(res / "box.cooked_mesh"));
            EXPECT_FALSE(fs::exists(res / "cube.cooked_mesh")) << "the renamed file's cooked twin";
            EXPECT_EQ(read_file(journal), a + a + a + b + b) << read_file(log);
            const std::string text = read_file(log);
            EXPECT_EQ(count_of(text, "Sources changed, rebuilding"), 2u) << text;
            EXPECT_EQ(count_of(text, "Resources changed, cooking"), 2u) << "once an edit\n" << text;
            EXPECT_EQ(count_of(text, "WINDOW_TITLE changed in"), 1u) << text;
        }

        ::kill(host, SIGTERM);
        EXPECT_EQ(zunt::testing::wait_for_exit(host, 60s), 0) << read_file(log);
        if (in_process) {
            EXPECT_EQ(count_of(read_file(log), "Hot reload failed"), 2u) << read_file(log);
        } else {
            EXPECT_EQ(read_file(log).find("Hot reload failed"), std::string::npos) << read_file(log);
            // The next start runs the runtime the launcher built.
            EXPECT_TRUE(read_file(data / "libzunt_runtime.so") ==
                        read_file(build_description_value("runtime_library")));
        }
        // (b.obj stays for the "B" game that the next mode starts with.)
        for (const char* name : {"box.obj", "box.cooked_mesh"}) {
            fs::remove(res / name);
        }
        test::write_file(res / "config.ini", config);
    }
    remove_resources();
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

    // The source gets a comment at its end (a save that changes nothing
    // would start no build); its text and time are put back at the end so
    // that the build finds it unchanged.
    const std::string source_text = read_file(kSource);
    const fs::file_time_type source_time = fs::last_write_time(kSource);
    struct PutBack {
        const std::string& text;
        fs::file_time_type time;
        ~PutBack() {
            test::write_file(kSource, text);
            fs::last_write_time(kSource, time);
        }
    } put_back{source_text, source_time};
    test::write_file(kSource, source_text + "// 1\n");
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

    test::write_file(kSource, source_text + "// 2\n");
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
