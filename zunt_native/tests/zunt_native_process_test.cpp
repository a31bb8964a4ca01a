// Runs the real zunt_native executable, copied into temporary directory
// layouts, with a controlled environment, and checks its error line and exit
// status.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifndef ZUNT_NATIVE_EXECUTABLE
#error "ZUNT_NATIVE_EXECUTABLE must name the built zunt_native"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

// Holds what one run produced. exit_status stays -1 when posix_spawn failed or the process ended
// without a normal exit, for instance by a signal.
struct RunResult {
    int exit_status = -1;
    std::string output;  // standard output and standard error together

    // The last line, line feed excluded.
    std::string last_line() const {
        std::string text = output;
        // Dropping one trailing line feed first makes "x\nError: y\n" give "Error: y" rather than
        // an empty string. With no line feed left, rfind gives npos and the whole text is
        // returned.
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const size_t start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }
};

// Copies the executable to `executable`, then runs it from `working_directory`
// with exactly `env` (plus the sanitizer options of the test's own run).
RunResult run_host(const fs::path& executable, const std::map<std::string, std::string>& env,
                   const fs::path& working_directory) {
    // The copy, not the build output, is what runs, so every path the program reports is derived
    // from where the copy sits in the temporary tree. For example, the bare copy's "two folders
    // above itself" is root_/bare.
    fs::create_directories(executable.parent_path());
    fs::copy_file(ZUNT_NATIVE_EXECUTABLE, executable, fs::copy_options::overwrite_existing);

    // The child's environment is built from scratch. Nothing from the test's own environment
    // reaches it except the three sanitizer variables, so DISPLAY is absent unless a case passes
    // it.
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    // envp points into the strings held by `entries`, so `entries` must stay untouched until
    // posix_spawn returns. The trailing null ends the array, as exec requires.
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = executable.string();
    // argv holds only the program path as argv[0], so the program always runs with no arguments.
    char* argv[] = {program.data(), nullptr};

    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child after exec. The dup2 actions still give the
    // child copies on its standard output and error, and those copies do not carry the flag.
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to one pipe, so output holds them interleaved in the order they were
    // written.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    // This is a non-portable extension. The child starts in working_directory, while the parent's
    // own directory stays unchanged.
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    // Right after this, the parent closes its write end. Without that, the read loop below would
    // never see end of file, because the parent itself would still hold a writer.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    RunResult result;
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        ADD_FAILURE() << "posix_spawn failed: " << spawned;
        return result;
    }
    char buffer[4096];
    ssize_t count = 0;
    // The loop reads until end of file (0) or an error (-1), and only then waits for the child. A
    // child writing more than the pipe can buffer is therefore never left blocked while the parent
    // waits for it.
    while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// <tmp>/game/target/debug/zunt_native: the build output of a game project.
class ZuntNativeProcessTest : public ::testing::Test {
  protected:
    // Every run starts in the temporary root, never in the game folder or beside the executable.
    RunResult run(const std::map<std::string, std::string>& env, const fs::path& executable) {
        return run_host(executable, env, root_.path());
    }
    RunResult run(const std::map<std::string, std::string>& env = {}) {
        return run(env, executable_);
    }

    // Members are initialised in declaration order, so root_ exists before the three paths are
    // derived from it. None of those paths is created here.
    test::TempDir root_;
    fs::path game_ = root_ / "game";
    fs::path executable_ = game_ / "target" / "debug" / "zunt_native";
    // The data folder beside the executable. The hot-reload test puts library copies here, and the
    // dylib case expects the runtime to be searched for here.
    fs::path data_ = game_ / "target" / "debug" / "data";
};

TEST_F(ZuntNativeProcessTest, StartUpFailuresPrintOneErrorLineAndExitWith1) {
    const fs::path not_a_game = root_ / "not_a_game";
    test::make_dirs(not_a_game);
    // This copy sits under bin/debug with no game project two folders above it, which gives the
    // packaged layout that the cases without make_game need.
    const fs::path bare = root_ / "bare" / "bin" / "debug" / "zunt_native";

    struct Case {
        const char* name;
        bool make_game;
        std::map<std::string, std::string> env;
        fs::path executable;
        std::string line;
    };
    const Case cases[] = {
        {"invalid game project variable",
         true,
         {{"ZUNT_GAME_PROJECT_DIR", not_a_game.string()}},
         executable_,
         "Error: ZUNT_GAME_PROJECT_DIR was set but " + not_a_game.string() +
             " is not a valid game project: it has no Cargo.toml, no src, no res/config.ini (a "
             "game project holds Cargo.toml, src and res/config.ini)"},
        {"hot reload in the packaged layout",
         false,
         {{"ZUNT_ENABLE_HOT_RELOAD", "1"}},
         bare,
         "Error: Hot reload requires development layout paths"},
        {"hot reload without an engine workspace",
         true,
         {{"ZUNT_ENABLE_HOT_RELOAD", "1"}},
         executable_,
         "Error: Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to the engine "
         "directory that includes the game workspace member. Hot reload needs a directory "
         "holding zunt_core and zunt_engine whose Cargo.toml names the game project \"game\". "
         "None was found beside the game project or above zunt_native. A game built with "
         "find_package(Zunt) has one in its build folder, engine/, which configuring the build "
         "writes; set ZUNT_ENGINE_WORKSPACE_DIR to that folder if zunt_native was moved away "
         "from it."},
        {"shared-library mode without a runtime",
         true,
         {{"ZUNT_RUNTIME_MODE", "dylib"}},
         executable_,
         "Error: Failed to find zunt_runtime runtime dylib. Checked: " +
             (data_ / "libzunt_runtime.so").string()},
        {"packaged layout without config.ini",
         false,
         {},
         bare,
         "Error: Failed to load config from " + (root_ / "bare" / "res" / "config.ini").string() +
             ": No such file or directory. No game project was found: zunt_native looked for "
             "one in " +
             (root_ / "bare").string() +
             " (two folders above itself; a game project holds Cargo.toml, src and "
             "res/config.ini) and for packaged resources in " +
             (root_ / "bare" / "bin" / "debug" / "data" / "res").string() +
             ". Run the zunt_native that a game's build made "
             "(build/<game>/target/debug/zunt_native), or set ZUNT_GAME_PROJECT_DIR to the "
             "game's folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each case starts with no game folder, so a project made for an earlier case cannot
        // satisfy a later one. The error_code overload reports a failure instead of throwing, and
        // that result is ignored.
        fs::remove_all(game_, ignored);
        if (c.make_game) {
            test::make_game_project(game_, "[package]\nname = \"game\"\n", "TITLE = t\n");
        }
        const RunResult result = run(c.env, c.executable);
        EXPECT_EQ(result.exit_status, 1);
        // The whole output is compared, not only the last line, so each start-up failure must
        // print exactly one line and nothing before it.
        EXPECT_EQ(result.output, c.line + "\n");
    }
}

TEST_F(ZuntNativeProcessTest, MalformedConfigNamesFileAndLine) {
    test::make_game_project(game_, "", "TITLE = t\n[window\n");
    const RunResult result = run();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "Error: Failed to load config from " +
                                 (game_ / "res" / "config.ini").string() +
                                 ": line 2: section header \"[window\" has no closing \"]\"\n");
}

// The display a window needs, missing from the test's environment, stops the
// program once start-up has got through to the event loop.
constexpr std::string_view kNoWindow = "Failed to create window: No display: ";

// A complete layout gets through start-up to the event loop, where the window
// cannot be made without a display.
TEST_F(ZuntNativeProcessTest, CompleteLayoutReachesTheEventLoop) {
    // A negative width is expected to be ignored with a warning rather than stop start-up, so the
    // run still reaches window creation.
    test::make_game_project(game_, "", "WINDOW_WIDTH = -1\nWINDOW_HEIGHT = 720\n");
    const RunResult result = run();
    EXPECT_EQ(result.exit_status, 1);
    // rfind(prefix, 0) == 0 is a prefix test, because the text after "No display: " is not fixed.
    EXPECT_EQ(result.last_line().rfind(kNoWindow, 0), 0u) << result.output;
    // The logger was installed with the default levels first, and the bad
    // size was reported through it.
    EXPECT_NE(result.output.find("Using default log levels: hot_reload: info, engine: info"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Ignoring window size in config.ini (WINDOW_WIDTH = \"-1\""),
              std::string::npos)
        << result.output;
}

TEST_F(ZuntNativeProcessTest, HotReloadRemovesStaleCopiesAndRejectsUnsafeWorkspaces) {
    test::make_game_project(game_, "", "LOG_LEVELS = hot_reload: info\n");
    const fs::path engine = root_ / "engine";
    // The workspace's member list names "../game", which resolves to the game project beside it
    // under root_.
    test::make_engine_workspace(engine, "\"zunt_core\", \"../game\"");
    // The two "_loaded_N" files must be removed by the run, and the plain libzunt_game.so must
    // survive it, as the checks below assert.
    test::write_file(data_ / "libzunt_game_loaded_4.so", "");
    test::write_file(data_ / "libzunt_runtime_loaded_5.so", "");
    test::write_file(data_ / "libzunt_game.so", "");

    RunResult result = run({{"ZUNT_ENABLE_HOT_RELOAD", "1"}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.last_line().rfind(kNoWindow, 0), 0u) << result.output;
    EXPECT_FALSE(fs::exists(data_ / "libzunt_game_loaded_4.so"));
    EXPECT_FALSE(fs::exists(data_ / "libzunt_runtime_loaded_5.so"));
    EXPECT_TRUE(fs::exists(data_ / "libzunt_game.so"));

    // The same workspace writable by everyone is refused, with a warning.
    fs::permissions(engine, fs::perms::all);
    // fs::perms::all sets every permission bit (0777) but not the sticky bit, which makes this the
    // refused case. The warning is then expected in the output, and the rejected path is also
    // expected in the final error line.
    result = run({{"ZUNT_ENABLE_HOT_RELOAD", "1"}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(
        result.output.find("Skipping engine workspace candidate " + engine.string() + ": " +
                           engine.string() + " is writable by every user and has no sticky bit"),
        std::string::npos)
        << result.output;
    EXPECT_TRUE(result.last_line().starts_with(
        "Error: Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to the engine "
        "directory that includes the game workspace member."))
        << result.last_line();
    EXPECT_NE(result.last_line().find(engine.string() + " (" + engine.string() +
                                      " is writable by every user and has no sticky bit)"),
              std::string::npos)
        << result.last_line();
}

}  // namespace
}  // namespace zunt::native
