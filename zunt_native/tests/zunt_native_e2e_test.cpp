// The real program with the real renderer and the test game, in both runtime
// modes: it starts, draws frames, and ends cleanly with exit status 0 when a
// signal arrives (SDL turns SIGTERM and SIGINT into the close request).
// Prints the time to the first presented frame and the memory in use. Needs
// an X server (xvfb-run -a ctest).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process_support.hpp"
#include "test_support.hpp"

#if !defined(ZUNT_E2E_EXECUTABLE) || !defined(ZUNT_TEST_FAKE_RUNTIME_DIR) || \
    !defined(ZUNT_TEST_KEEP_VULKAN_DRIVER)
#error \
    "ZUNT_E2E_EXECUTABLE, ZUNT_TEST_FAKE_RUNTIME_DIR and ZUNT_TEST_KEEP_VULKAN_DRIVER must be set"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zunt::testing::wait_for_exit;

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Resident memory of a process in kB, from /proc.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class ZuntNativeE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY: end-to-end tests need an X server (xvfb-run -a ctest)";
        }
        write_game_project("");
    }

    // The test game's project, its config.ini ending with `extra_config`.
    void write_game_project(const std::string& extra_config) {
        test::make_game_project(game_, "[package]\nname = \"game\"\n",
                                "WINDOW_TITLE = e2e\nWINDOW_WIDTH = 320\nWINDOW_HEIGHT = 180\n"
                                "PANIC_ON_GAME_ERRORS = false\n"
                                "TEST_SYSTEM_ERROR = first frame failed on purpose\n"
                                "TEST_LOG_LINE = the test game says hello\n"
                                "TEST_JOURNAL = " +
                                    journal_.string() + "\n" + extra_config);
    }

    // The first word of each journal line.
    std::vector<std::string> journal_events() {
        std::istringstream lines(read_file(journal_));
        std::vector<std::string> events;
        for (std::string line; std::getline(lines, line);) {
            events.push_back(line.substr(0, line.find(' ')));
        }
        return events;
    }

    // Starts `executable` with the test game project and `extra` variables;
    // output goes to output.txt.
    pid_t spawn(const fs::path& executable, const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> env = extra;
        env.emplace("ZUNT_GAME_PROJECT_DIR", game_.string());
        const pid_t pid =
            zunt::testing::spawn_with_environment(executable.string(), root_.path(), output_,
                                                  std::move(env), ZUNT_TEST_KEEP_VULKAN_DRIVER);
        EXPECT_GT(pid, 0) << executable;
        return pid;
    }

    // The journal's "presented" time, waiting for it while the process runs.
    std::optional<uint64_t> wait_for_presented(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string journal = read_file(journal_);
            if (const size_t at = journal.find("presented "); at != std::string::npos) {
                return std::stoull(journal.substr(at + 10));
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return std::nullopt;  // ended early
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    test::TempDir root_;
    fs::path game_ = root_ / "game";
    fs::path journal_ = root_ / "journal.txt";
    fs::path output_ = root_ / "output.txt";
};

TEST_F(ZuntNativeE2ETest, GameRunsAndClosesCleanlyOnASignal) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        int signal;
    };
    const std::vector<Case> cases = {
        {"in-process, SIGTERM", {}, SIGTERM},
        {"shared library, SIGTERM", {{"ZUNT_RUNTIME_MODE", "dylib"}}, SIGTERM},
        {"in-process, SIGINT", {}, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(journal_);
        const uint64_t started = monotonic_ns();
        const pid_t pid = spawn(ZUNT_E2E_EXECUTABLE, c.env);
        ASSERT_GT(pid, 0);
        const std::optional<uint64_t> presented = wait_for_presented(pid, 120s);
        ASSERT_TRUE(presented) << read_file(output_);
        const long memory_kb = resident_kb(pid);
        std::this_thread::sleep_for(300ms);  // a few more frames
        const uint64_t stopped = monotonic_ns();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(wait_for_exit(pid, 60s), 0) << read_file(output_);

        const std::string journal = read_file(journal_);
        std::istringstream lines(journal);
        std::vector<std::string> events;
        for (std::string line; std::getline(lines, line);) {
            events.push_back(line.substr(0, line.find(' ')));
        }
        EXPECT_EQ(events, (std::vector<std::string>{"start", "presented", "shutdown", "released",
                                                    "unloaded"}))
            << journal;
        const size_t frames_at = journal.find("shutdown ");
        ASSERT_NE(frames_at, std::string::npos);
        EXPECT_GE(std::stoull(journal.substr(frames_at + 9)), 3u) << "frames after the first";

        // The runtime's engine logs in both modes (in the shared-library
        // mode through the runtime library's own logger).
        const std::string output = read_file(output_);
        EXPECT_NE(output.find("first frame failed on purpose"), std::string::npos) << output;
        // The game library's own line, written through its copy of the
        // engine code, comes out as the engine's lines do.
        const size_t hello = output.find("the test game says hello");
        ASSERT_NE(hello, std::string::npos) << output;
        const size_t line_start = output.rfind('\n', hello) + 1;  // npos + 1 is 0
        const std::string line = output.substr(line_start, hello - line_start);
        EXPECT_NE(line.find("default"), std::string::npos) << line;
        EXPECT_NE(line.find("\u25C6"), std::string::npos) << line;
        // Every frame was drawn: no system failed but the one that was told to.
        EXPECT_EQ(output.find("rendering_system"), std::string::npos) << output;

        const uint64_t frames = std::stoull(journal.substr(frames_at + 9));
        const double first_frame_ms = static_cast<double>(*presented - started) / 1e6;
        const double running_s = static_cast<double>(stopped - *presented) / 1e9;
        std::cout << "[ measure  ] " << c.name << ": first presented frame after " << first_frame_ms
                  << " ms, resident memory " << memory_kb / 1024.0 << " MiB, " << frames
                  << " frames, about " << frames / running_s << " frames per second\n";
        RecordProperty(c.name + " first frame ms", std::to_string(first_frame_ms));
        RecordProperty(c.name + " resident kB", std::to_string(memory_kb));
    }
}

// A game library built on its own draws a window of its own through the GUI
// component's custom_ui, frame after frame, with its own copy of the GUI
// library, and the program still ends cleanly. The game makes the mistakes of
// a game being written, each told of in one line and none ending the
// program: a system of the Game phase throws, and the interface breaks a
// rule of the GUI library in each of its first four frames.
TEST_F(ZuntNativeE2ETest, GameDrawsItsOwnWindowThroughCustomUiInBothModes) {
    write_game_project("TEST_GUI_SLIPS = true\nTEST_SYSTEM_THROWS = true\n");
    for (const auto& [name, env] :
         {std::pair<std::string, std::map<std::string, std::string>>{"in-process", {}},
          {"shared library", {{"ZUNT_RUNTIME_MODE", "dylib"}}}}) {
        SCOPED_TRACE(name);
        fs::remove(journal_);
        const pid_t pid = spawn(ZUNT_E2E_EXECUTABLE, env);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_presented(pid, 120s)) << read_file(output_);
        // The game writes "custom_ui 3" once its window was drawn three times.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (read_file(journal_).find("custom_ui 3") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(wait_for_exit(pid, 60s), 0) << read_file(output_);
        EXPECT_EQ(journal_events(), (std::vector<std::string>{"start", "presented", "custom_ui",
                                                              "shutdown", "released", "unloaded"}))
            << read_file(journal_);
        const std::string output = read_file(output_);
        for (const char* said : {
                 "Failed to update System test_throwing_once in UpdatePhase \"Game\": the system "
                 "threw std::out_of_range: vector::_M_range_check",
                 "GUI: the interface broke a rule of the GUI library in End(): PushID/PopID or "
                 "TreeNode/TreePop Mismatch!",
                 "GUI: the interface broke a rule of the GUI library in End(): Must call "
                 "EndChild() and not End()!",
                 "GUI: the interface broke a rule of the GUI library in End(): Calling End() too "
                 "many times!",
                 "GUI: the interface broke a rule of the GUI library in back(): Size > 0",
             }) {
            EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;
        }
    }
}

// A crash in the game's code ends the program as it always did (by the
// signal), but with one line naming the signal and a backtrace in which the
// game library's frames are named; a stack overflow too.
TEST_F(ZuntNativeE2ETest, ACrashInTheGameIsToldOfBeforeTheProgramEnds) {
    struct Case {
        const char* how;
        int signal;  // 0: ends with a status
        const char* said;
        const char* game_frame;  // how the game library's frame is named
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own reports come instead, and the program ends with 1.
    const Case cases[] = {
        {"null_write", 0, "runtime error: store to null pointer", "test_game.cpp:"},
        {"stack_overflow", 0, "AddressSanitizer: stack-overflow", "test_game.cpp:"},
    };
#else
    const Case cases[] = {
        {"null_write", SIGSEGV,
         "zunt_native: crashed with SIGSEGV (invalid memory access) at address 0x0; backtrace "
         "(library+offset, for addr2line):",
         "data/libzunt_game.so+0x"},
        {"stack_overflow", SIGSEGV, "zunt_native: crashed with SIGSEGV (invalid memory access)",
         "data/libzunt_game.so+0x"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        write_game_project(std::string("TEST_CRASH_IN_START = ") + c.how + "\n");
        const pid_t pid = spawn(ZUNT_E2E_EXECUTABLE, {});
        ASSERT_GT(pid, 0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                FAIL() << "did not end: " << read_file(output_);
            }
            std::this_thread::sleep_for(20ms);
        }
        const std::string output = read_file(output_);
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << output;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_NE(output.find(c.game_frame), std::string::npos) << output;
    }
}

// The real program refuses a runtime library whose table has another
// version, after the window exists and before anything is created.
TEST_F(ZuntNativeE2ETest, SharedLibraryModeRefusesAnotherTableVersion) {
    const fs::path built = fs::path(ZUNT_E2E_EXECUTABLE).parent_path();
    const fs::path output = game_ / "target" / "debug";
    test::make_dirs(output / "data");
    fs::copy_file(built / "zunt_native", output / "zunt_native");
    fs::copy_file(test::fake_runtime("version_2"), output / "data" / "libzunt_runtime.so");
    fs::create_symlink(built / "data" / "libzunt_game.so", output / "data" / "libzunt_game.so");

    const pid_t pid = spawn(output / "zunt_native", {{"ZUNT_RUNTIME_MODE", "dylib"}});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for_exit(pid, 60s), 1);
    std::string text = read_file(output_);
    EXPECT_NE(text.find("\nFailed to load runtime: Engine ABI version mismatch runtime 2 host 1\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(journal_)) << "the game never started";
}

// A game or runtime library cut short (an interrupted copy, a full disk)
// would stop the program with SIGBUS inside the dynamic loader; the program
// names the file and the reason instead and ends with status 1, in either
// runtime mode.
TEST_F(ZuntNativeE2ETest, LibrariesCutShortAreRefusedInBothModes) {
    const fs::path built = fs::path(ZUNT_E2E_EXECUTABLE).parent_path();
    const fs::path output = game_ / "target" / "debug";
    const fs::path data = output / "data";
    struct Case {
        std::string name;
        std::string cut;  // the library in data/ that is cut to 4 KiB
        std::map<std::string, std::string> env;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"in-process, game library",
         "libzunt_game.so",
         {},
         "RuntimeHost.create failed: engine create failed: Failed to load game dynamic library "
         "at "},
        {"shared library, game library",
         "libzunt_game.so",
         {{"ZUNT_RUNTIME_MODE", "dylib"}},
         "RuntimeHost.create failed: engine create failed: Failed to load game dynamic library "
         "at "},
        {"shared library, runtime library",
         "libzunt_runtime.so",
         {{"ZUNT_RUNTIME_MODE", "dylib"}},
         "Failed to load runtime: Failed to load runtime dynamic library at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(output);
        test::make_dirs(data);
        fs::copy_file(built / "zunt_native", output / "zunt_native");
        for (const fs::directory_entry& entry : fs::directory_iterator(built / "data")) {
            if (entry.path().extension() == ".so" && entry.path().filename() != c.cut) {
                fs::create_symlink(entry.path(), data / entry.path().filename());
            }
        }
        fs::copy_file(built / "data" / c.cut, data / c.cut);
        fs::resize_file(data / c.cut, 4096);

        const pid_t pid = spawn(output / "zunt_native", c.env);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_for_exit(pid, 60s), 1) << read_file(output_);
        const std::string text = read_file(output_);
        EXPECT_NE(text.find(c.message + (data / c.cut).string() +
                            ": not a loadable shared library for this machine: segment "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("of 4096 bytes: the file is truncated or corrupt\n"), std::string::npos)
            << text;
        EXPECT_FALSE(fs::exists(journal_)) << "the game never started";
    }
}

}  // namespace
}  // namespace zunt::native
