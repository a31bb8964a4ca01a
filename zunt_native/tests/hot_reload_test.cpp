// The hot-reload check against stand-ins: shell scripts for the build
// launcher, cargo and zunt_cook, and the recording runtime library for the
// runtime swaps and game reloads. Time is passed in, so the throttle is
// exact. Sections: the launcher's choice and run; the throttle, precedence
// and the cook; runtime swaps and game reloads.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_error.hpp"
#include "hot_reload.hpp"
#include "log.hpp"
#include "test_support.hpp"

#ifndef ZUNT_TEST_FAKE_RUNTIME_DIR
#error "ZUNT_TEST_FAKE_RUNTIME_DIR must name the folder of the stand-in runtimes"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ends_within;
using test::process_ended;

// This library appends each call it receives to calls.txt, next to its config path. Tests read
// those lines to see what a check did to the runtime.
const fs::path kRecordingRuntime = test::fake_runtime("recording");
// The two game libraries differ in bytes, so tests can compare file contents to tell which one a
// reload took.
const fs::path kStandInGameA = test::kFakes / "libstand_in_game_a.so";
const fs::path kStandInGameB = test::kFakes / "libstand_in_game_b.so";

// A missing file yields an empty vector. Tests use that to mean a script never ran.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// owner_all replaces the file's permissions so the owner can execute it; together with the
// "#!/bin/sh" line the host can run it directly.
void write_script(const fs::path& path, std::string_view body) {
    test::write_file(path, "#!/bin/sh\n" + std::string(body));
    fs::permissions(path, fs::perms::owner_all);
}

// The default 2 s keeps the new time distinct from the old whatever the file system's time grain.
void touch_later(const fs::path& path, std::chrono::seconds by = 2s) {
    fs::last_write_time(path, fs::last_write_time(path) + by);
}

std::string error_text(const Status& status) {
    // A passing status becomes "success", so EXPECT_EQ and starts_with can compare strings in both
    // cases.
    return status ? std::string("success") : format_error_chain(*status.error());
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// --- The launcher's choice and run ---------------------------------------------

TEST(LauncherChoice, FirstMatchWins) {
    test::TempDir dir;
    const fs::path ws = dir / "ws";
    const fs::path target = ws / "zunt_launcher" / "target";
    // The file exists but is empty: the choice only needs the path to exist.
    test::write_file(dir / "bin" / "launcher", "");
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> existing;  // under <ws>/zunt_launcher/target
        std::string chosen;                 // or the error
    };
    const std::string bin = (dir / "bin" / "launcher").string();
    const std::string missing = (dir / "bin" / "missing").string();
    // ZUNT_LAUNCHER_BIN wins over ZUNT_LAUNCHER_CMD; if it names a missing file that is an error,
    // not a fallback. Under target, release/ZuntLauncher beats release/ZuntLauncherUpstream,
    // debug/ZuntLauncherUpstream beats release/ZuntLauncherUpstream, and debug/ZuntLauncher beats
    // release/ZuntLauncher. With nothing found, the bare name ZuntLauncherUpstream is returned.
    const Case cases[] = {
        {{{"ZUNT_LAUNCHER_BIN", bin}, {"ZUNT_LAUNCHER_CMD", "other"}}, {"debug/ZuntLauncher"}, bin},
        {{{"ZUNT_LAUNCHER_BIN", missing}, {"ZUNT_LAUNCHER_CMD", "other"}},
         {},
         "ZUNT_LAUNCHER_BIN points to missing file: " + missing},
        {{{"ZUNT_LAUNCHER_CMD", "my-launcher"}}, {"debug/ZuntLauncher"}, "my-launcher"},
        {{},
         {"release/ZuntLauncherUpstream", "release/ZuntLauncher"},
         (target / "release" / "ZuntLauncher").string()},
        {{},
         {"release/ZuntLauncherUpstream", "debug/ZuntLauncherUpstream"},
         (target / "debug" / "ZuntLauncherUpstream").string()},
        {{},
         {"debug/ZuntLauncher", "release/ZuntLauncher"},
         (target / "debug" / "ZuntLauncher").string()},
        {{}, {}, "ZuntLauncherUpstream"},
    };
    for (const Case& c : cases) {
        // The workspace is wiped before each case so the previous case's files do not count.
        fs::remove_all(ws);
        for (const std::string& file : c.existing) {
            test::write_file(target / file, "");
        }
        Result<std::string> chosen = choose_launcher_program(table_env_lookup(c.env), ws);
        // The expected string is either the chosen program or the error's display text.
        EXPECT_EQ(chosen ? *chosen : chosen.error()->display(), c.chosen);
    }
}

// A game project, an engine workspace and a build output in a temporary
// folder, with a stand-in launcher (ZUNT_LAUNCHER_BIN) and zunt_cook.
class HotReloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Log lines at info level for hot_reload go into log_, with a zeroed time, so tests can
        // search for the messages.
        logging::install_logger_for_test(
            "hot_reload: info", false, [this](std::string_view line) { log_ += line; },
            [] { return std::tm{}; });
        for (const char* file :
             {"ws/zunt_core/src/core.cpp", "ws/zunt_engine/src/engine.cpp",
              "ws/zunt_engine/src/renderer/pass.cpp",
              "ws/zunt_engine/res/shaders/sky_fragment.hlsl", "game/src/game.cpp",
              "game/res/config.ini", "game/Cargo.toml", "game/target/debug/data/libzunt_game.so"}) {
            // Each file starts as "x\n", so an append in edit always changes its bytes.
            test::write_file(dir_ / file, "x\n");
        }
        // The build's game library is replaced with a real loadable game, the same one
        // create_runtime's runtime will run.
        fs::copy_file(kStandInGameA, data() / "libzunt_game.so",
                      fs::copy_options::overwrite_existing);
        paths_.build_data_directory_path = data();
        paths_.engine_source_directory_path = dir_ / "ws";
        paths_.game_project_directory_path = dir_ / "game";
        paths_.resources_directory_path = dir_ / "game" / "res";
        paths_.source_directory_path = dir_ / "game" / "src";
        paths_.config_file_path = paths_.resources_directory_path / "config.ini";
        paths_.runtime_library_path = kRecordingRuntime;
        paths_.hot_reloaded_runtime_library_path = data() / "libzunt_runtime_hot_reloaded.so";
        paths_.game_library_path = data() / "libzunt_game.so";
        paths_.hot_reloaded_game_library_path = data() / "libzunt_game_hot_reloaded.so";

        // The launcher logs its arguments and two variables, then runs the
        // test's action.
        write_script(dir_ / "launcher",
                     "echo \"$*\" >> '" + (dir_ / "launcher.log").string() +
                         "'\necho \"$ZUNT_HOT_RELOAD_CHILD $ZUNT_ENGINE_WORKSPACE_DIR\" >> '" +
                         (dir_ / "launcher.log").string() + "'\n. '" +
                         (dir_ / "action.sh").string() + "'\n");
        // The launcher logs two lines per run, so launcher.log's line count is twice the number of
        // runs: 2 means one run, 4 means two. The empty action means a build produces nothing
        // until a test sets one.
        launcher_action("");
        // The cook logs its argument and writes one cooked file, once.
        write_script(dir_ / "game" / "target" / "debug" / "zunt_cook",
                     "echo \"$*\" >> '" + (dir_ / "cook.log").string() +
                         "'\n[ -e \"$1/tex.cooked_tex\" ] || echo cooked > \"$1/tex.cooked_tex\"\n"
                         "echo cache > \"$1/.zunt_assets_cache\"\n");
        // The environment a check sees is this table, read through table_env_lookup, not the
        // process environment.
        env_ = {{"ZUNT_LAUNCHER_BIN", (dir_ / "launcher").string()}};

        context_.resources_path = paths_.resources_directory_path.string();
        // The recording runtime writes calls.txt beside this.
        context_.config_path = (dir_ / "rec" / "config.ini").string();
        // calls.txt is written into rec, so the directory must exist before the runtime is
        // created.
        test::make_dirs(dir_ / "rec");
        // Watchers are created after every setup file is written, so those files are the baseline
        // rather than changes.
        watchers_ = *create_file_watchers(paths_);
    }
    // Removing the logger keeps its lambda, which captures this fixture, from outliving it.
    void TearDown() override { logging::remove_logger_for_test(); }

    fs::path data() const { return dir_ / "game" / "target" / "debug" / "data"; }
    void launcher_action(std::string_view script) { test::write_file(dir_ / "action.sh", script); }
    std::string copy_into_data(const fs::path& source, std::string_view name) {
        // Each call returns one shell line, so tests concatenate several to copy more than one
        // library in a single build.
        return "cp '" + source.string() + "' '" + (data() / name).string() + "'\n";
    }
    // A save that changes the file's bytes (its time moves on too, whatever
    // the clock's grain).
    void edit(std::string_view relative) {
        // Appending rather than overwriting makes each save's bytes differ from every earlier one,
        // even after repeated edits.
        std::ofstream(dir_ / relative, std::ios::binary | std::ios::app) << "edit\n";
        touch_later(dir_ / relative);
    }

    // A created recording runtime from the library, as after start-up.
    void create_runtime() {
        Result<RuntimeHost> host = RuntimeHost::load(kRecordingRuntime, false);
        ASSERT_TRUE(host) << host.error()->display();
        runtime::CreateArgs args;
        args.game_dylib_path = "start";
        args.resources_path = context_.resources_path.c_str();
        args.config_path = context_.config_path.c_str();
        // This create is the first line of calls.txt. Tests therefore count one call before any
        // reload.
        ASSERT_TRUE(host->create(args));
        runtime_host_ = std::move(*host);
    }
    std::vector<std::string> runtime_calls() { return lines_of(dir_ / "rec" / "calls.txt"); }

    // One check 200 ms after the previous one, then the frames' checks
    // until the build or cook it started, and what follows, are done.
    Status check(bool in_process = false) {
        // Moving on by exactly kHotReloadInterval lets the throttle pass every check made through
        // check().
        now_ += kHotReloadInterval;
        Status status = check_at(now_, in_process);
        // Builds and cooks run in the background. Further checks at the same now_ poll them until
        // they and any reload that follows are finished, and the short sleep keeps the loop from
        // spinning.
        while (status && hot_reload_busy(*watchers_)) {
            std::this_thread::sleep_for(2ms);
            status = check_at(now_, in_process);
        }
        return status;
    }
    // One frame's check at `now`.
    Status check_at(std::chrono::steady_clock::time_point now, bool in_process = false) {
        // The target is rebuilt for each check, and check_and_reload writes back through it:
        // last_check_ and runtime_host_ change after a check. target_ is kept so tests can read
        // game_stopped and fallback_note afterwards.
        target_.emplace(HotReloadTarget{
            .runtime_host = runtime_host_,
            .creation_context = context_,
            .project_paths = paths_,
            .last_check_time = last_check_,
            .width = 320,
            .height = 200,
            .watchers = *watchers_,
            .runtime_in_process = in_process,
        });
        return check_and_reload(*target_, table_env_lookup(env_), now);
    }
    // How many data/lib<base>_{n}.so there are.
    size_t copies_of(const std::string& base) const {
        // Only numbered copies such as libzunt_game_loaded_7.so match, not libzunt_game.so or the
        // _hot_reloaded name.
        const std::regex pattern("lib" + base + "_[0-9]+\\.so");
        size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(data())) {
            count += std::regex_match(entry.path().filename().string(), pattern) ? 1 : 0;
        }
        return count;
    }
    // The library the last reload_game call was given.
    std::string last_reloaded() {
        const std::vector<std::string> calls = runtime_calls();
        const std::string prefix = "reload_game ";
        // The result is empty when the last call is not a reload_game, and tests check for that.
        return !calls.empty() && calls.back().starts_with(prefix)
                   ? calls.back().substr(prefix.size())
                   : std::string();
    }

    // dir_ is declared first, so it is destroyed last, after the target, runtime and watchers that
    // use files inside it.
    test::TempDir dir_;
    ProjectPaths paths_;
    RuntimeCreateContext context_;
    std::map<std::string, std::string> env_;
    std::optional<FileWatchers> watchers_;
    std::optional<RuntimeHost> runtime_host_;
    std::optional<HotReloadTarget> target_;
    // Both start at the same point; the first check() moves now_ one interval past last_check_.
    std::chrono::steady_clock::time_point now_{};
    std::chrono::steady_clock::time_point last_check_{};
    std::string log_;
};

TEST_F(HotReloadTest, TheLauncherGetsItsEightArgumentsAndTwoVariables) {
    edit("ws/zunt_engine/src/renderer/pass.cpp");
    ASSERT_TRUE(check()) << log_;
    // The launcher gets -a build -p <game> -c hot-reload -o <target/debug>; the output folder is
    // the data directory's parent.
    const std::string expected_args = "-a build -p " + (dir_ / "game").string() +
                                      " -c hot-reload -o " + (data().parent_path()).string();
    EXPECT_EQ(lines_of(dir_ / "launcher.log"),
              (std::vector<std::string>{expected_args, "1 " + (dir_ / "ws").string()}));
    // A source edit in the engine runs no cook.
    EXPECT_FALSE(fs::exists(dir_ / "cook.log"));
}

TEST_F(HotReloadTest, ALauncherNotFoundFallsBackToCargoOnTheLaunchersManifest) {
    // ZUNT_LAUNCHER_BIN is not set, and ZUNT_LAUNCHER_CMD names a program on no path.
    env_ = {{"ZUNT_LAUNCHER_CMD", "zunt-launcher-that-is-nowhere"}};
    write_script(dir_ / "path" / "cargo", "echo \"$*\" > '" + (dir_ / "cargo.log").string() +
                                              "'\necho \"$ZUNT_HOT_RELOAD_CHILD\" >> '" +
                                              (dir_ / "cargo.log").string() + "'\n");
    // The folder holding the cargo script goes first on PATH, so it is found before any real
    // cargo.
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir_ / "path").string() + ":" + old_path).c_str(), 1);
    edit("game/src/game.cpp");
    // The status is kept so PATH is restored before the ASSERT below can end the test.
    const Status checked = check();
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(checked) << error_text(checked);
    // cargo runs the launcher's manifest in the workspace, with the same eight arguments after
    // "--".
    EXPECT_EQ(lines_of(dir_ / "cargo.log"),
              (std::vector<std::string>{
                  "run --manifest-path " + (dir_ / "ws" / "zunt_launcher" / "Cargo.toml").string() +
                      " -- -a build -p " + (dir_ / "game").string() + " -c hot-reload -o " +
                      data().parent_path().string(),
                  "1"}));
}

TEST_F(HotReloadTest, LauncherFailuresAreReported) {
    struct Case {
        std::string action;
        std::map<std::string, std::string> env;
        std::string error;
    };
    const std::string launcher = (dir_ / "launcher").string();
    // The cases are a nonzero exit, a kill by signal, a ZUNT_LAUNCHER_BIN naming a missing file,
    // and one naming a file that is not executable.
    const Case cases[] = {
        {"exit 3\n",
         {},
         "zunt_launcher build hot-reload failed: the build failed (exit status 3); its output is "
         "above"},
        {"kill -9 $$\n",
         {},
         "zunt_launcher build hot-reload failed: the build failed (killed by signal 9"},
        {"",
         {{"ZUNT_LAUNCHER_BIN", (dir_ / "gone").string()}},
         "ZUNT_LAUNCHER_BIN points to missing file: " + (dir_ / "gone").string()},
        {"",
         {{"ZUNT_LAUNCHER_BIN", (dir_ / "game" / "Cargo.toml").string()}},
         "Failed to invoke zunt_launcher for hot reload: Permission denied"},
    };
    for (const Case& c : cases) {
        launcher_action(c.action);
        // The environment is reset for each case, since a previous case may have pointed
        // ZUNT_LAUNCHER_BIN elsewhere.
        env_ = {{"ZUNT_LAUNCHER_BIN", launcher}};
        for (const auto& [name, value] : c.env) {
            env_[name] = value;
        }
        edit("game/src/game.cpp");
        const std::string error = error_text(check());
        // Matched by prefix, because the messages go on past the text compared here; the signal
        // case breaks off inside its parenthesis.
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        // The edit was taken: the next check does not try again.
        EXPECT_TRUE(check());
    }
}

// --- The throttle, precedence and the cook ---------------------------------------

TEST_F(HotReloadTest, TwoChecks150MillisecondsApartRunOnce) {
    now_ = last_check_;
    edit("game/src/game.cpp");
    // This target is built by hand, and the check runs only 150 ms after the last one, less than
    // kHotReloadInterval. It succeeds without doing anything.
    ASSERT_TRUE(check_and_reload(target_.emplace(HotReloadTarget{
                                     .runtime_host = runtime_host_,
                                     .creation_context = context_,
                                     .project_paths = paths_,
                                     .last_check_time = last_check_,
                                     .watchers = *watchers_,
                                 }),
                                 table_env_lookup(env_), now_ + 150ms));
    // A throttled check leaves last_check_ as it was.
    EXPECT_EQ(last_check_, now_) << "the last-check time is unchanged";
    EXPECT_FALSE(fs::exists(dir_ / "launcher.log"));
    // check() moves now_ a full interval on, so the edit still pending is built.
    ASSERT_TRUE(check());
    // The check that ran set last_check_ to its own time.
    EXPECT_EQ(last_check_, now_);
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u);
}

TEST_F(HotReloadTest, SourceAndResourceEditsAtOnceRunTheLauncherThenTheCook) {
    create_runtime();
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    // Two lines in launcher.log: one launcher run for both edits.
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u);
    // The cook's one argument is the resources folder.
    EXPECT_EQ(lines_of(dir_ / "cook.log"),
              (std::vector<std::string>{paths_.resources_directory_path.string()}))
        << "the resource saved with the source was cooked";
    // The build data directory was polled after both: the new game, which
    // loads what was cooked, was reloaded once.
    const std::vector<std::string> calls = runtime_calls();
    // Two calls: the first create and one reload_game.
    ASSERT_EQ(calls.size(), 2u);
    // The reload takes a numbered copy, not libzunt_game_hot_reloaded.so itself.
    EXPECT_TRUE(std::regex_match(calls.back(),
                                 std::regex("reload_game .*/libzunt_game_loaded_[0-9]+\\.so")))
        << calls.back();

    // A build that fails is not followed by a cook.
    launcher_action("exit 2\n");
    edit("game/src/game.cpp");
    edit("game/res/config.ini");
    EXPECT_EQ(error_text(check()), "zunt_launcher build hot-reload failed: the build failed (exit status 2); its output is "
              "above");
    // Still one line: the failed build was not followed by a cook.
    EXPECT_EQ(lines_of(dir_ / "cook.log").size(), 1u);
}

TEST_F(HotReloadTest, AResourceEditCooksUntilTheTreeIsQuietAndRestartsTheGameOnce) {
    create_runtime();
    // A game reload first: its copy shows up in the data directory's next
    // poll, after the cook, and must not hide the restart.
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    // An empty action, so this check's launcher run, if any, copies nothing.
    launcher_action("");
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    // The cooked file the cook wrote is no edit: no second cook; its cache
    // file is never reported.
    ASSERT_TRUE(check()) << log_;
    ASSERT_TRUE(check()) << log_;
    const std::string res = paths_.resources_directory_path.string();
    EXPECT_EQ(lines_of(dir_ / "cook.log"), (std::vector<std::string>{res}));
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u)
        << "the launcher ran once, for the source";
    // The game restarted once, for the edit, not for the cook's own output.
    const std::vector<std::string> calls = runtime_calls();
    // Three calls: create, the reload for the source build, and the restart for the resource edit.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(
        std::regex_match(calls[2], std::regex("reload_game .*/libzunt_game_loaded_[0-9]+\\.so")))
        << calls[2];
}

TEST_F(HotReloadTest, ACookThatFailsOrCrashesIsAFailedCookAndTheHostGoesOn) {
    const fs::path cook = dir_ / "game" / "target" / "debug" / "zunt_cook";
    const std::string context = "Asset cook (resource-only change) failed: ";
    // A nonzero exit and a crash produce different messages under the same context.
    const std::pair<std::string, std::string> cases[] = {
        {"exit 1\n", context + "zunt_cook exit status 1"},
        {"kill -SEGV $$\n", context + "zunt_cook killed by signal 11"},
    };
    for (const auto& [body, error] : cases) {
        write_script(cook, body);
        edit("game/res/config.ini");
        EXPECT_TRUE(error_text(check()).starts_with(error)) << error_text(check());
    }
    // With no cook at all, the error names the path where it was looked for,
    // target/debug/zunt_cook.
    fs::remove(cook);
    edit("game/res/config.ini");
    EXPECT_EQ(error_text(check()), context + "no zunt_cook beside the host at " + cook.string());
}

// --- Runtime swaps and game reloads -----------------------------------------------

// The number n of the one data/lib<base>_{n}.so.
std::optional<uint64_t> copy_number(const fs::path& data, const std::string& base) {
    // Several matches would leave whichever one the directory iteration visits last, in no set
    // order.
    std::optional<uint64_t> found;
    const std::regex pattern("lib" + base + "_([0-9]+)\\.so");
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        std::smatch match;
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, match, pattern)) {
            // Only the digits captured between "_" and ".so" are parsed.
            found = std::stoull(match[1]);
        }
    }
    return found;
}

// How many of this process's mappings come from files under `dir`.
size_t libraries_mapped_from(const fs::path& dir, std::string_view prefix) {
    // A set, because one library has several mapping lines (one per segment); each distinct path
    // counts once.
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // Everything from the matched prefix to the end of the line is the file's path.
        const size_t at = line.find(dir.string() + "/" + std::string(prefix));
        if (at != std::string::npos) {
            files.insert(line.substr(at));
        }
    }
    return files.size();
}

TEST_F(HotReloadTest, BothLibrariesRebuiltSwapTheRuntimeOnceWithCountersNAndNPlus1) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("ws/zunt_core/src/core.cpp");
    ASSERT_TRUE(check()) << log_;
    // Copies take numbers from one counter. The runtime copy takes n and the game copy n + 1 in
    // the same swap.
    const std::optional<uint64_t> n = copy_number(data(), "zunt_runtime_loaded");
    ASSERT_TRUE(n);
    EXPECT_EQ(copy_number(data(), "zunt_game_loaded"), *n + 1);
    std::vector<std::string> calls = runtime_calls();
    // Three calls: the first create, a destroy, and the new runtime's create.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "destroy");
    // The new runtime is created at 320x200 with the game copy numbered n + 1 and the same
    // resources path.
    EXPECT_NE(calls[2].find(
                  " 320x200 game=" +
                  (data() / ("libzunt_game_loaded_" + std::to_string(*n + 1) + ".so")).string() +
                  " resources=" + context_.resources_path),
              std::string::npos)
        << calls[2];
    // One runtime copy is mapped in this process: the new one.
    EXPECT_EQ(libraries_mapped_from(data(), "libzunt_runtime_loaded_"), 1u);

    // Only the runtime this time: the new runtime opens the game that runs,
    // the latest game copy; the old runtime copy is unmapped.
    launcher_action("touch -d '+10 seconds' '" +
                    (data() / "libzunt_runtime_hot_reloaded.so").string() + "'\n");
    edit("ws/zunt_engine/res/shaders/sky_fragment.hlsl");
    ASSERT_TRUE(check()) << log_;
    calls = runtime_calls();
    // Two more calls: another destroy and create.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "destroy");
    // The second swap hands the new runtime the game copy that was already running, n + 1.
    EXPECT_NE(calls[4].find(
                  "game=" +
                  (data() / ("libzunt_game_loaded_" + std::to_string(*n + 1) + ".so")).string() +
                  " "),
              std::string::npos)
        << calls[4];
    // Still one mapped runtime copy, so the previous copy was unmapped in the swap.
    EXPECT_EQ(libraries_mapped_from(data(), "libzunt_runtime_loaded_"), 1u);
}

TEST_F(HotReloadTest, AnInProcessRuntimeIsNotSwappedAndTheGameAloneReloads) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check(/*in_process=*/true)) << log_;
    EXPECT_NE(log_.find("Runtime hot-reload skipped for in-process runtime."), std::string::npos)
        << log_;
    const std::vector<std::string> calls = runtime_calls();
    // Two calls, create and reload_game, with no destroy: the runtime was kept.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].starts_with("reload_game ")) << calls[1];
    // No runtime copy was made at all.
    EXPECT_FALSE(copy_number(data(), "zunt_runtime_loaded"));
}

TEST_F(HotReloadTest, ARuntimeThatCannotLoadKeepsTheRunningOne) {
    create_runtime();
    // A runtime library that is not one (or is still being written).
    launcher_action("echo broken > '" + (data() / "libzunt_runtime_hot_reloaded.so").string() +
                    "'\n");
    edit("ws/zunt_core/src/core.cpp");
    const std::string error = error_text(check());
    // The load was tried on a numbered copy of the runtime, and the error names it.
    EXPECT_TRUE(error.starts_with(
        "New runtime library refused, the running game goes on: Failed to load runtime dynamic "
        "library at " +
        (data() / "libzunt_runtime_loaded_").string()))
        << error;
    ASSERT_TRUE(runtime_host_);
    EXPECT_NE(runtime_host_->runtime(), nullptr);
    EXPECT_FALSE(target_->game_stopped);
    // Only the first create is in calls.txt.
    EXPECT_EQ(runtime_calls().size(), 1u) << "the running runtime was not touched";
    // The copy that failed to load was removed.
    EXPECT_EQ(copies_of("zunt_runtime_loaded"), 0u);

    // Without a runtime (lost in an earlier swap), a build of the game alone
    // brings one back around it.
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    // A normal swap with both libraries, which succeeds.
    ASSERT_TRUE(check()) << log_;
    // This time only the game library's time moves.
    launcher_action("touch -d '+10 seconds' '" +
                    (data() / "libzunt_game_hot_reloaded.so").string() + "'\n");
    // Dropping the host leaves the check with no runtime to hand the game to.
    runtime_host_.reset();
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    ASSERT_TRUE(runtime_host_);
    EXPECT_NE(runtime_host_->runtime(), nullptr);
    EXPECT_FALSE(target_->game_stopped);
    // The last call is a create naming a game copy, so a runtime was started around the new game.
    EXPECT_TRUE(std::regex_search(
        runtime_calls().back(), std::regex("^create .* game=.*/libzunt_game_loaded_[0-9]+\\.so ")))
        << runtime_calls().back();
}

TEST_F(HotReloadTest, AGameLibraryThatCannotLoadKeepsTheRunningGame) {
    // Cut short as while the linker still writes it, and one without get_game.
    test::write_file(dir_ / "half.so", file_bytes(kStandInGameB).substr(0, 600));
    // The cases are a truncated library and the recording runtime used as a game, which lacks
    // get_game.
    const struct {
        fs::path library;
        std::string error;
    } cases[] = {
        {dir_ / "half.so",
         "New game library refused, the running game goes on: Failed to load game dynamic library "
         "at " +
             (data() / "libzunt_game_loaded_").string()},
        {kRecordingRuntime,
         "New game library refused, the running game goes on: Missing symbol get_game: "},
    };
    for (const bool in_process : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.library.string() + (in_process ? " in-process" : " shared library"));
            // A fresh runtime and an empty calls.txt for each case, so counts start at one.
            runtime_host_.reset();
            fs::remove(dir_ / "rec" / "calls.txt");
            create_runtime();
            // In the shared-library mode a runtime comes with it.
            launcher_action(copy_into_data(c.library, "libzunt_game_hot_reloaded.so") +
                            (in_process ? ""
                                        : copy_into_data(kRecordingRuntime,
                                                         "libzunt_runtime_hot_reloaded.so")));
            edit("game/src/game.cpp");
            const std::string error = error_text(check(in_process));
            // Matched by prefix; the first message goes on with the copy's number, the second with
            // details.
            EXPECT_TRUE(error.starts_with(c.error)) << error;
            EXPECT_EQ(runtime_calls().size(), 1u) << "the running game was not touched";
            ASSERT_TRUE(runtime_host_);
            EXPECT_NE(runtime_host_->runtime(), nullptr);
            EXPECT_FALSE(target_->game_stopped);
            // No copy of either library remains after a refused load.
            EXPECT_EQ(copies_of("zunt_game_loaded"), 0u);
            EXPECT_EQ(copies_of("zunt_runtime_loaded"), 0u);
        }
    }
}

TEST_F(HotReloadTest, AGameThatFailsToStartGivesWayToThePreviousOne) {
    create_runtime();
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    // running is the path of the game copy now in use.
    const std::string running = last_reloaded();
    ASSERT_FALSE(running.empty());
    // The new game's start fails once (the runtime then has no engine): for
    // a new build, and for a restart after a cook.
    const struct {
        const char* name;
        std::string action;
        const char* edited;
    } cases[] = {
        {"build", copy_into_data(kStandInGameA, "libzunt_game_hot_reloaded.so"),
         "game/src/game.cpp"},
        {"restart", "", "game/res/config.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_action(c.action);
        // The marker file makes the runtime fail a reload_game. The calls then show the failed
        // attempt followed by the retry of the running game.
        test::write_file(dir_ / "rec" / "fail_reload.txt", "");
        const size_t before = runtime_calls().size();
        edit(c.edited);
        const std::string error = error_text(check());
        EXPECT_TRUE(error.starts_with("engine reload_game failed: recorded failure")) << error;
        const std::vector<std::string> calls = runtime_calls();
        // Two new calls: the failed reload and the reload of running.
        ASSERT_EQ(calls.size(), before + 2);
        EXPECT_NE(calls[before], "reload_game " + running);
        EXPECT_EQ(calls[before + 1], "reload_game " + running) << "the previous game again";
        EXPECT_FALSE(target_->game_stopped);
        // The fallback is recorded on the target as a note naming the game started again.
        EXPECT_EQ(target_->fallback_note, "Started the previous game " + running + " again");
        // The running copy must survive, since the runtime loaded it again.
        EXPECT_TRUE(fs::exists(running));
        EXPECT_EQ(copies_of("zunt_game_loaded"), 1u) << "the failed copy is gone";
    }
}

TEST_F(HotReloadTest, ARuntimeThatFailsToStartGivesWayToThePreviousOne) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    // The marker file makes the new runtime's create fail.
    test::write_file(dir_ / "rec" / "fail_create.txt", "");
    edit("ws/zunt_core/src/core.cpp");
    const std::string error = error_text(check());
    EXPECT_TRUE(error.starts_with("engine create failed: recorded failure")) << error;
    const std::vector<std::string> calls = runtime_calls();
    // Three lines: the first create, a destroy, and a create naming libzunt_game.so. The runtime
    // went back to the game it started with.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "destroy");
    EXPECT_NE(calls[2].find(" game=" + paths_.game_library_path.string() + " "), std::string::npos)
        << calls[2];
    ASSERT_TRUE(runtime_host_);
    EXPECT_NE(runtime_host_->runtime(), nullptr);
    EXPECT_FALSE(target_->game_stopped);
    // The failed swap left no copies behind.
    EXPECT_EQ(copies_of("zunt_game_loaded"), 0u);
    EXPECT_EQ(copies_of("zunt_runtime_loaded"), 0u);

    // The restart after a cook tries the new runtime and game again.
    launcher_action("");
    // With no build this time, the resource edit's restart is what tries the new runtime and game
    // again.
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    const std::vector<std::string> retried = runtime_calls();
    // A destroy and a create were added.
    ASSERT_EQ(retried.size(), 5u) << log_;
    EXPECT_EQ(retried[3], "destroy");
    EXPECT_TRUE(
        std::regex_search(retried[4], std::regex(" game=.*/libzunt_game_loaded_[0-9]+\\.so ")))
        << retried[4];
    // The retried runtime copy is the one that now runs.
    EXPECT_EQ(copies_of("zunt_runtime_loaded"), 1u);
    EXPECT_NE(log_.find("with the newest runtime "), std::string::npos) << log_;
}

// A new build that failed to start (for want of a resource, say) is what
// the restart after the next cook tries, and the log names it; once it ran,
// restarts run it as the build the game runs.
TEST_F(HotReloadTest, ARestartAfterACookTriesTheNewestBuildThatDidNotRun) {
    create_runtime();
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    const std::string running = last_reloaded();
    launcher_action(copy_into_data(kStandInGameA, "libzunt_game_hot_reloaded.so"));
    // The marker file makes the next reload_game fail, so build A never runs.
    test::write_file(dir_ / "rec" / "fail_reload.txt", "");
    edit("game/src/game.cpp");
    ASSERT_TRUE(error_text(check()).starts_with("engine reload_game failed")) << log_;
    // The failed build gave way to the game copy that was running.
    ASSERT_EQ(last_reloaded(), running) << "the previous game goes on";

    launcher_action("");
    // The log names the hot-reloaded library path, not a numbered copy.
    const std::string newest = paths_.hot_reloaded_game_library_path.string();
    // The first restart runs build A, which has not run yet. After it runs, the second restart
    // runs it as the build the game runs, and the log wording changes to match.
    for (const std::string said : {"with the newest build " + newest + ", which has not run yet",
                                   std::string("with the build it runs, ")}) {
        log_.clear();
        edit("game/res/config.ini");
        ASSERT_TRUE(check()) << log_;
        // Both restarts run A's bytes.
        EXPECT_EQ(file_bytes(last_reloaded()), file_bytes(kStandInGameA)) << said;
        EXPECT_NE(log_.find("Resources cooked, restarting the game so that it loads them, " + said),
                  std::string::npos)
            << log_;
    }
}

// A save that leaves a file's bytes as they were (a touch) builds and cooks
// nothing; after a failed build it tries again.
TEST_F(HotReloadTest, SavesThatChangeNoBytesRunNothingUnlessTheBuildFailed) {
    create_runtime();
    for (const char* file : {"game/src/game.cpp", "ws/zunt_core/src/core.cpp",
                             "ws/zunt_engine/res/shaders/sky_fragment.hlsl",
                             "game/res/config.ini"}) {
        // Times move but bytes stay the same, so no build, cook or reload follows.
        touch_later(dir_ / file);
    }
    ASSERT_TRUE(check()) << log_;
    EXPECT_FALSE(fs::exists(dir_ / "launcher.log"));
    EXPECT_FALSE(fs::exists(dir_ / "cook.log"));
    // Only the first create.
    EXPECT_EQ(runtime_calls().size(), 1u);

    launcher_action("exit 1\n");
    edit("game/src/game.cpp");
    edit("game/res/config.ini");
    // A failing launcher makes the check return an error.
    EXPECT_FALSE(check());
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    // Only touches this time, yet the build runs again because the last one failed.
    touch_later(dir_ / "game" / "src" / "game.cpp");
    touch_later(dir_ / "game" / "res" / "config.ini");
    ASSERT_TRUE(check()) << log_;
    // Four lines, two runs: the failed build and this one.
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 4u) << "the build ran again";
    // The failed build skipped its cook, so the one cook ran now.
    EXPECT_EQ(lines_of(dir_ / "cook.log").size(), 1u) << "and the cook after it";
    // One reload, from the successful build.
    EXPECT_EQ(runtime_calls().size(), 2u);
    // That build took the file in: touching it again runs nothing.
    touch_later(dir_ / "game" / "src" / "game.cpp");
    // The successful build recorded the bytes, so a touch is quiet again.
    ASSERT_TRUE(check()) << log_;
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 4u);
}

TEST_F(HotReloadTest, AHotReloadedLibraryInAPlaceOthersCanWriteIsRefused) {
    create_runtime();
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    // The data folder becomes writable by others before the build copies the game into it.
    fs::permissions(data(), fs::perms::others_write, fs::perm_options::add);
    edit("game/src/game.cpp");
    // The check still returns success; the refusal shows only in the log.
    ASSERT_TRUE(check()) << log_;
    fs::permissions(data(), fs::perms::others_write, fs::perm_options::remove);
    EXPECT_NE(log_.find("Refusing hot-reloaded library " +
                        paths_.hot_reloaded_game_library_path.string() + ": "),
              std::string::npos)
        << log_;
    EXPECT_EQ(runtime_calls().size(), 1u) << "nothing reached the runtime";
    // No numbered copy was made from the refused library.
    EXPECT_FALSE(copy_number(data(), "zunt_game_loaded"));
}

TEST_F(HotReloadTest, AHotReloadedGameTheLauncherDeletedFailsWithTheCopyContext) {
    create_runtime();
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    // The build deletes the library it should produce.
    launcher_action("rm '" + paths_.hot_reloaded_game_library_path.string() + "'\n");
    edit("game/src/game.cpp");
    EXPECT_TRUE(error_text(check()).starts_with(
        "Failed to copy hot-reloaded game dylib to unique loaded path: Failed to copy "))
        << log_;
    // Two calls: only the earlier reload. The failed copy reached no runtime.
    EXPECT_EQ(runtime_calls().size(), 2u) << "the old game goes on";
}

TEST_F(HotReloadTest, ARestartAfterACookRunsTheLibraryTheGameRuns) {
    // An earlier session left a newer build behind; this one started from
    // the game library of the ordinary build.
    fs::copy_file(kStandInGameB, data() / "libzunt_game_hot_reloaded.so");
    // Recreated so the leftover file is part of the baseline, not a new build.
    watchers_ = *create_file_watchers(paths_);
    create_runtime();
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    const std::string restarted = last_reloaded();
    ASSERT_FALSE(restarted.empty()) << log_;
    // The restart runs A, the game this session started, not the leftover B.
    EXPECT_EQ(file_bytes(restarted), file_bytes(kStandInGameA));

    // After a reload, the restart runs the reloaded game.
    launcher_action(copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    // libzunt_game_hot_reloaded.so now holds A's bytes without a build having produced it.
    fs::copy_file(kStandInGameA, data() / "libzunt_game_hot_reloaded.so",
                  fs::copy_options::overwrite_existing);
    // The build-data watcher's changes are drained, so this overwrite is not taken for a new
    // build.
    static_cast<void>(watchers_->watchers[kWatchBuildData].get_changes());
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    // The restart runs B, the game that runs, not what the hot-reloaded file now holds.
    EXPECT_EQ(file_bytes(last_reloaded()), file_bytes(kStandInGameB));
}

TEST_F(HotReloadTest, RemovingResourcesCooksWithoutRestartingTheGame) {
    test::write_file(dir_ / "game" / "res" / "level" / "one.txt", "1\n");
    test::write_file(dir_ / "game" / "res" / "level" / "two.txt", "2\n");
    // Recreated so the level folder is part of the baseline.
    watchers_ = *create_file_watchers(paths_);
    create_runtime();
    fs::remove_all(dir_ / "game" / "res" / "level");
    // The removals alone start a cook.
    ASSERT_TRUE(check()) << log_;
    EXPECT_EQ(lines_of(dir_ / "cook.log").size(), 1u);
    // (The cook's output is the next poll's change; it needs no restart
    // either.)
    ASSERT_TRUE(check()) << log_;
    // Only the first create: removing resources never restarted the game.
    EXPECT_EQ(runtime_calls().size(), 1u) << "the running game goes on";
}

TEST_F(HotReloadTest, AReloadRemovesThePreviousCopy) {
    create_runtime();
    for (int reload = 0; reload < 3; ++reload) {
        // Builds alternate between B and A, so each copy's bytes differ from the last.
        launcher_action(copy_into_data(reload % 2 == 0 ? kStandInGameB : kStandInGameA,
                                       "libzunt_game_hot_reloaded.so"));
        edit("game/src/game.cpp");
        ASSERT_TRUE(check(/*in_process=*/true)) << log_;
        // Each reload leaves exactly one game copy: the previous one was removed.
        EXPECT_EQ(copies_of("zunt_game_loaded"), 1u) << reload;
        EXPECT_TRUE(fs::exists(last_reloaded()));
    }
    // Runtime swaps: one runtime and one game copy; a swap with the runtime
    // alone goes on with the game copy that runs.
    for (int swap = 0; swap < 2; ++swap) {
        launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                        copy_into_data(kStandInGameB, "libzunt_game_hot_reloaded.so"));
        edit("ws/zunt_core/src/core.cpp");
        ASSERT_TRUE(check()) << log_;
        EXPECT_EQ(copies_of("zunt_runtime_loaded"), 1u) << swap;
        EXPECT_EQ(copies_of("zunt_game_loaded"), 1u) << swap;
    }
    // Only the runtime's time moves, so the swap goes on with the running game copy.
    launcher_action("touch -d '+10 seconds' '" +
                    (data() / "libzunt_runtime_hot_reloaded.so").string() + "'\n");
    edit("ws/zunt_core/src/core.cpp");
    ASSERT_TRUE(check()) << log_;
    // A runtime-only swap also leaves one copy of each.
    EXPECT_EQ(copies_of("zunt_runtime_loaded"), 1u);
    EXPECT_EQ(copies_of("zunt_game_loaded"), 1u);
}

TEST(HotReloadTimeLimit, ComesFromTheEnvironmentInWholeSeconds) {
    std::string log;
    logging::install_logger_for_test(
        "hot_reload: warning", false, [&](std::string_view line) { log += line; },
        [] { return std::tm{}; });
    const struct {
        std::optional<std::string> value;
        std::chrono::seconds limit;
        bool warned;
    } cases[] = {
        {std::nullopt, kDefaultHotReloadTimeLimit, false},
        {"5", 5s, false},
        {"3600", 3600s, false},
        {"0", kDefaultHotReloadTimeLimit, true},
        {"-3", kDefaultHotReloadTimeLimit, true},
        {"10s", kDefaultHotReloadTimeLimit, true},
        {"", kDefaultHotReloadTimeLimit, true},
    };
    for (const auto& c : cases) {
        log.clear();
        std::map<std::string, std::string> env;
        if (c.value) {
            env["ZUNT_HOT_RELOAD_TIMEOUT"] = *c.value;
        }
        // The variable is read through the table, not the process environment.
        EXPECT_EQ(hot_reload_time_limit(table_env_lookup(env)), c.limit) << c.value.value_or("-");
        EXPECT_EQ(log.find("Ignoring ZUNT_HOT_RELOAD_TIMEOUT=") != std::string::npos, c.warned)
            << log;
    }
    logging::remove_logger_for_test();
}

// A launcher that hangs: it starts a sleeper of its own and waits for it.
class HungLauncherTest : public HotReloadTest {
  protected:
    // Starts the build; the sleeper's process id.
    pid_t start_hung_build() {
        const fs::path pid_file = dir_ / "sleeper.pid";
        // The launcher starts a sleeper in the background, writes its process id, then waits for
        // it.
        launcher_action("sleep 30 &\necho $! > '" + pid_file.string() + "'\nwait\n");
        edit("game/src/game.cpp");
        // check_at instead of check, since check would keep polling while the build is busy, up to
        // the sleeper's 30 s.
        now_ += kHotReloadInterval;
        started_ = now_;
        const Status first = check_at(now_);
        EXPECT_TRUE(first) << error_text(first);
        // Waits up to 1000 × 10 ms = 10 s for the sleeper's id.
        for (int wait = 0; wait < 1000 && lines_of(pid_file).empty(); ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        const std::vector<std::string> pid = lines_of(pid_file);
        // -1 if the sleeper never wrote its id.
        return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid[0]));
    }
    std::chrono::steady_clock::time_point started_;
};

TEST_F(HungLauncherTest, FramesGoOnAndTheLauncherIsEndedAtTheTimeLimit) {
    // A 5 s limit.
    env_["ZUNT_HOT_RELOAD_TIMEOUT"] = "5";
    const pid_t sleeper = start_hung_build();
    ASSERT_GT(sleeper, 0);
    // The check came back while the launcher runs; later frames' checks
    // only look at it.
    EXPECT_FALSE(process_ended(sleeper));
    // The check returned while the build is still running.
    EXPECT_TRUE(hot_reload_busy(*watchers_));
    // An edit made while the build runs.
    edit("game/src/game.cpp");
    // At 4.9 s the build is under the limit: the check succeeds and the build is still busy.
    EXPECT_TRUE(check_at(started_ + 4900ms));
    EXPECT_TRUE(hot_reload_busy(*watchers_));
    // At exactly 5 s the limit is reached and the build is ended.
    EXPECT_EQ(error_text(check_at(started_ + 5s)),
              "zunt_launcher build hot-reload failed: the build timed out after 5 s and was ended "
              "(ZUNT_HOT_RELOAD_TIMEOUT sets the limit in seconds)");
    EXPECT_FALSE(hot_reload_busy(*watchers_));
    // The sleeper is the launcher's own child. Its end shows the whole group was ended, not just
    // the launcher.
    EXPECT_TRUE(ends_within(sleeper, 5s)) << "the launcher's whole process group was ended";
    // The edit made meanwhile starts the next build.
    launcher_action("");
    // check() adds one interval to this, so the next check runs past the throttle.
    now_ = started_ + 5s;
    EXPECT_TRUE(check());
    // Four lines: the hung run and the new run for the edit made meanwhile.
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 4u);
}

TEST_F(HungLauncherTest, AQuitEndsTheLaunchersProcessGroup) {
    const pid_t sleeper = start_hung_build();
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(process_ended(sleeper));
    // What the application record does when the loop ends.
    target_.reset();
    watchers_.reset();
    EXPECT_TRUE(ends_within(sleeper, 5s));
}

TEST_F(HungLauncherTest, AHungCookIsEndedAtTheTimeLimitToo) {
    env_["ZUNT_HOT_RELOAD_TIMEOUT"] = "2";
    // exec makes the cook itself the sleeping process.
    write_script(dir_ / "game" / "target" / "debug" / "zunt_cook", "exec sleep 30\n");
    edit("game/res/config.ini");
    now_ += kHotReloadInterval;
    ASSERT_TRUE(check_at(now_));
    EXPECT_TRUE(hot_reload_busy(*watchers_));
    // At the 2 s limit the cook is ended with its own message.
    EXPECT_EQ(error_text(check_at(now_ + 2s)),
              "Asset cook (resource-only change) failed: zunt_cook timed out after 2 s and was "
              "ended (ZUNT_HOT_RELOAD_TIMEOUT sets the limit in seconds)");
}

}  // namespace
}  // namespace zunt::native
