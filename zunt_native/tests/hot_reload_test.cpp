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

const fs::path kRecordingRuntime =
    fs::path(ZUNT_TEST_FAKE_RUNTIME_DIR) / "libfake_runtime_recording.so";

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_script(const fs::path& path, std::string_view body) {
    test::write_file(path, "#!/bin/sh\n" + std::string(body));
    fs::permissions(path, fs::perms::owner_all);
}

void touch_later(const fs::path& path, std::chrono::seconds by = 2s) {
    fs::last_write_time(path, fs::last_write_time(path) + by);
}

std::string error_text(const Status& status) {
    return status ? std::string("success") : format_error_chain(*status.error());
}

// --- The launcher's choice and run ---------------------------------------------

TEST(LauncherChoice, FirstMatchWins) {
    test::TempDir dir;
    const fs::path ws = dir / "ws";
    const fs::path target = ws / "zunt_launcher" / "target";
    test::write_file(dir / "bin" / "launcher", "");
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> existing;  // under <ws>/zunt_launcher/target
        std::string chosen;                 // or the error
    };
    const std::string bin = (dir / "bin" / "launcher").string();
    const std::string missing = (dir / "bin" / "missing").string();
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
        fs::remove_all(ws);
        for (const std::string& file : c.existing) {
            test::write_file(target / file, "");
        }
        Result<std::string> chosen = choose_launcher_program(table_env_lookup(c.env), ws);
        EXPECT_EQ(chosen ? *chosen : chosen.error()->display(), c.chosen);
    }
}

// A game project, an engine workspace and a build output in a temporary
// folder, with a stand-in launcher (ZUNT_LAUNCHER_BIN) and zunt_cook.
class HotReloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logging::install_logger_for_test(
            "hot_reload: info", false, [this](std::string_view line) { log_ += line; },
            [] { return std::tm{}; });
        for (const char* file :
             {"ws/zunt_core/src/core.cpp", "ws/zunt_engine/src/engine.cpp",
              "ws/zunt_engine/src/renderer/pass.cpp",
              "ws/zunt_engine/res/shaders/sky_fragment.hlsl", "game/src/game.cpp",
              "game/res/config.ini", "game/Cargo.toml", "game/target/debug/data/libzunt_game.so"}) {
            test::write_file(dir_ / file, "x\n");
        }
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
        launcher_action("");
        // The cook logs its argument and writes one cooked file, once.
        write_script(dir_ / "game" / "target" / "debug" / "zunt_cook",
                     "echo \"$*\" >> '" + (dir_ / "cook.log").string() +
                         "'\n[ -e \"$1/tex.cooked_tex\" ] || echo cooked > \"$1/tex.cooked_tex\"\n"
                         "echo cache > \"$1/.zunt_assets_cache\"\n");
        env_ = {{"ZUNT_LAUNCHER_BIN", (dir_ / "launcher").string()}};

        context_.resources_path = paths_.resources_directory_path.string();
        // The recording runtime writes calls.txt beside this.
        context_.config_path = (dir_ / "rec" / "config.ini").string();
        test::make_dirs(dir_ / "rec");
        watchers_ = *create_file_watchers(paths_);
    }
    void TearDown() override { logging::remove_logger_for_test(); }

    fs::path data() const { return dir_ / "game" / "target" / "debug" / "data"; }
    void launcher_action(std::string_view script) { test::write_file(dir_ / "action.sh", script); }
    std::string copy_into_data(const fs::path& source, std::string_view name) {
        return "cp '" + source.string() + "' '" + (data() / name).string() + "'\n";
    }
    void edit(std::string_view relative) { touch_later(dir_ / relative); }

    // A created recording runtime from the library, as after start-up.
    void create_runtime() {
        Result<RuntimeHost> host = RuntimeHost::load(kRecordingRuntime, false);
        ASSERT_TRUE(host) << host.error()->display();
        runtime::CreateArgs args;
        args.game_dylib_path = "start";
        args.resources_path = context_.resources_path.c_str();
        args.config_path = context_.config_path.c_str();
        ASSERT_TRUE(host->create(args));
        runtime_host_ = std::move(*host);
    }
    std::vector<std::string> runtime_calls() { return lines_of(dir_ / "rec" / "calls.txt"); }

    // One check 200 ms after the previous one.
    Status check(bool in_process = false) {
        now_ += kHotReloadInterval;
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
        return check_and_reload(*target_, table_env_lookup(env_), now_);
    }

    test::TempDir dir_;
    ProjectPaths paths_;
    RuntimeCreateContext context_;
    std::map<std::string, std::string> env_;
    std::optional<FileWatchers> watchers_;
    std::optional<RuntimeHost> runtime_host_;
    std::optional<HotReloadTarget> target_;
    std::chrono::steady_clock::time_point now_{};
    std::chrono::steady_clock::time_point last_check_{};
    std::string log_;
};

TEST_F(HotReloadTest, TheLauncherGetsItsEightArgumentsAndTwoVariables) {
    edit("ws/zunt_engine/src/renderer/pass.cpp");
    ASSERT_TRUE(check()) << log_;
    const std::string expected_args = "-a build -p " + (dir_ / "game").string() +
                                      " -c hot-reload -o " + (data().parent_path()).string();
    EXPECT_EQ(lines_of(dir_ / "launcher.log"),
              (std::vector<std::string>{expected_args, "1 " + (dir_ / "ws").string()}));
    EXPECT_FALSE(fs::exists(dir_ / "cook.log"));
}

TEST_F(HotReloadTest, ALauncherNotFoundFallsBackToCargoOnTheLaunchersManifest) {
    env_ = {{"ZUNT_LAUNCHER_CMD", "zunt-launcher-that-is-nowhere"}};
    write_script(dir_ / "path" / "cargo", "echo \"$*\" > '" + (dir_ / "cargo.log").string() +
                                              "'\necho \"$ZUNT_HOT_RELOAD_CHILD\" >> '" +
                                              (dir_ / "cargo.log").string() + "'\n");
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir_ / "path").string() + ":" + old_path).c_str(), 1);
    edit("game/src/game.cpp");
    const Status checked = check();
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(checked) << error_text(checked);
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
    const Case cases[] = {
        {"exit 3\n", {}, "zunt_launcher build hot-reload failed: exit status 3"},
        {"kill -9 $$\n", {}, "zunt_launcher build hot-reload failed: killed by signal 9"},
        {"",
         {{"ZUNT_LAUNCHER_BIN", (dir_ / "gone").string()}},
         "ZUNT_LAUNCHER_BIN points to missing file: " + (dir_ / "gone").string()},
        {"",
         {{"ZUNT_LAUNCHER_BIN", (dir_ / "game" / "Cargo.toml").string()}},
         "Failed to invoke zunt_launcher for hot reload: Permission denied"},
    };
    for (const Case& c : cases) {
        launcher_action(c.action);
        env_ = {{"ZUNT_LAUNCHER_BIN", launcher}};
        for (const auto& [name, value] : c.env) {
            env_[name] = value;
        }
        edit("game/src/game.cpp");
        EXPECT_TRUE(error_text(check()).starts_with(c.error)) << c.error;
        // The edit was taken: the next check does not try again.
        EXPECT_TRUE(check());
    }
}

// --- The throttle, precedence and the cook ---------------------------------------

TEST_F(HotReloadTest, TwoChecks150MillisecondsApartRunOnce) {
    now_ = last_check_;
    edit("game/src/game.cpp");
    ASSERT_TRUE(check_and_reload(target_.emplace(HotReloadTarget{
                                     .runtime_host = runtime_host_,
                                     .creation_context = context_,
                                     .project_paths = paths_,
                                     .last_check_time = last_check_,
                                     .watchers = *watchers_,
                                 }),
                                 table_env_lookup(env_), now_ + 150ms));
    EXPECT_EQ(last_check_, now_) << "the last-check time is unchanged";
    EXPECT_FALSE(fs::exists(dir_ / "launcher.log"));
    ASSERT_TRUE(check());
    EXPECT_EQ(last_check_, now_);
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u);
}

TEST_F(HotReloadTest, SourceAndResourceEditsAtOnceRunOnlyTheLauncher) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u);
    EXPECT_FALSE(fs::exists(dir_ / "cook.log"));
    // The build data directory was polled after the build: the game reloaded.
    const std::vector<std::string> calls = runtime_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(std::regex_match(calls.back(),
                                 std::regex("reload_game .*/libzunt_game_loaded_[0-9]+\\.so")))
        << calls.back();
}

TEST_F(HotReloadTest, AResourceEditCooksUntilTheTreeIsQuietAndRestartsTheGameOnce) {
    create_runtime();
    // A game reload first: its copy shows up in the data directory's next
    // poll, after the cook, and must not hide the restart.
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    launcher_action("");
    edit("game/res/config.ini");
    ASSERT_TRUE(check()) << log_;
    // The cooked file the cook wrote is a resource change: one more cook,
    // with everything up to date; its cache file is never reported.
    ASSERT_TRUE(check()) << log_;
    ASSERT_TRUE(check()) << log_;
    const std::string res = paths_.resources_directory_path.string();
    EXPECT_EQ(lines_of(dir_ / "cook.log"), (std::vector<std::string>{res, res}));
    EXPECT_EQ(lines_of(dir_ / "launcher.log").size(), 2u)
        << "the launcher ran once, for the source";
    // The game restarted once, for the edit, not for the cook's own output.
    const std::vector<std::string> calls = runtime_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(
        std::regex_match(calls[2], std::regex("reload_game .*/libzunt_game_loaded_[0-9]+\\.so")))
        << calls[2];
}

TEST_F(HotReloadTest, ACookThatFailsOrCrashesIsAFailedCookAndTheHostGoesOn) {
    const fs::path cook = dir_ / "game" / "target" / "debug" / "zunt_cook";
    const std::string context = "Asset cook (resource-only change) failed: ";
    const std::pair<std::string, std::string> cases[] = {
        {"exit 1\n", context + "zunt_cook exit status 1"},
        {"kill -SEGV $$\n", context + "zunt_cook killed by signal 11"},
    };
    for (const auto& [body, error] : cases) {
        write_script(cook, body);
        edit("game/res/config.ini");
        EXPECT_TRUE(error_text(check()).starts_with(error)) << error_text(check());
    }
    fs::remove(cook);
    edit("game/res/config.ini");
    EXPECT_EQ(error_text(check()), context + "no zunt_cook beside the host at " + cook.string());
}

// --- Runtime swaps and game reloads -----------------------------------------------

// The number n of the one data/lib<base>_{n}.so.
std::optional<uint64_t> copy_number(const fs::path& data, const std::string& base) {
    std::optional<uint64_t> found;
    const std::regex pattern("lib" + base + "_([0-9]+)\\.so");
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        std::smatch match;
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, match, pattern)) {
            found = std::stoull(match[1]);
        }
    }
    return found;
}

// How many of this process's mappings come from files under `dir`.
size_t libraries_mapped_from(const fs::path& dir, std::string_view prefix) {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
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
                    copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("ws/zunt_core/src/core.cpp");
    ASSERT_TRUE(check()) << log_;
    const std::optional<uint64_t> n = copy_number(data(), "zunt_runtime_loaded");
    ASSERT_TRUE(n);
    EXPECT_EQ(copy_number(data(), "zunt_game_loaded"), *n + 1);
    std::vector<std::string> calls = runtime_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "destroy");
    EXPECT_NE(calls[2].find(
                  " 320x200 game=" +
                  (data() / ("libzunt_game_loaded_" + std::to_string(*n + 1) + ".so")).string() +
                  " resources=" + context_.resources_path),
              std::string::npos)
        << calls[2];
    EXPECT_EQ(libraries_mapped_from(data(), "libzunt_runtime_loaded_"), 1u);

    // Only the runtime this time: the new runtime opens the start-up's game
    // library, not the latest game copy; the old copy is unmapped.
    launcher_action("touch -d '+10 seconds' '" +
                    (data() / "libzunt_runtime_hot_reloaded.so").string() + "'\n");
    edit("ws/zunt_engine/res/shaders/sky_fragment.hlsl");
    ASSERT_TRUE(check()) << log_;
    calls = runtime_calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "destroy");
    EXPECT_NE(calls[4].find("game=" + paths_.game_library_path.string() + " "), std::string::npos)
        << calls[4];
    EXPECT_EQ(libraries_mapped_from(data(), "libzunt_runtime_loaded_"), 1u);
}

TEST_F(HotReloadTest, AnInProcessRuntimeIsNotSwappedAndTheGameAloneReloads) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check(/*in_process=*/true)) << log_;
    EXPECT_NE(log_.find("Runtime hot-reload skipped for in-process runtime."), std::string::npos)
        << log_;
    const std::vector<std::string> calls = runtime_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].starts_with("reload_game ")) << calls[1];
    EXPECT_FALSE(copy_number(data(), "zunt_runtime_loaded"));
}

TEST_F(HotReloadTest, AFailedSwapLeavesNoRuntimeUntilTheNextGoodBuild) {
    create_runtime();
    // A runtime library that is not one.
    launcher_action("echo broken > '" + (data() / "libzunt_runtime_hot_reloaded.so").string() +
                    "'\n");
    edit("ws/zunt_core/src/core.cpp");
    const std::string error = error_text(check());
    EXPECT_TRUE(error.starts_with("Failed to load runtime dynamic library at " +
                                  (data() / "libzunt_runtime_loaded_").string()))
        << error;
    EXPECT_FALSE(runtime_host_);
    EXPECT_TRUE(target_->game_stopped);
    EXPECT_EQ(runtime_calls().back(), "destroy");

    // A later build of the game alone brings a runtime back around it.
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_runtime_hot_reloaded.so") +
                    copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    // (The runtime changed too, back to a good one.) Now the game alone:
    launcher_action("touch -d '+10 seconds' '" +
                    (data() / "libzunt_game_hot_reloaded.so").string() + "'\n");
    runtime_host_.reset();  // as after another failed swap
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    ASSERT_TRUE(runtime_host_);
    EXPECT_NE(runtime_host_->runtime(), nullptr);
    EXPECT_FALSE(target_->game_stopped);
    EXPECT_TRUE(std::regex_search(
        runtime_calls().back(), std::regex("^create .* game=.*/libzunt_game_loaded_[0-9]+\\.so ")))
        << runtime_calls().back();
}

TEST_F(HotReloadTest, AHotReloadedLibraryInAPlaceOthersCanWriteIsRefused) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    fs::permissions(data(), fs::perms::others_write, fs::perm_options::add);
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    fs::permissions(data(), fs::perms::others_write, fs::perm_options::remove);
    EXPECT_NE(log_.find("Refusing hot-reloaded library " +
                        paths_.hot_reloaded_game_library_path.string() + ": "),
              std::string::npos)
        << log_;
    EXPECT_EQ(runtime_calls().size(), 1u) << "nothing reached the runtime";
    EXPECT_FALSE(copy_number(data(), "zunt_game_loaded"));
}

TEST_F(HotReloadTest, AHotReloadedGameTheLauncherDeletedFailsWithTheCopyContext) {
    create_runtime();
    launcher_action(copy_into_data(kRecordingRuntime, "libzunt_game_hot_reloaded.so"));
    edit("game/src/game.cpp");
    ASSERT_TRUE(check()) << log_;
    launcher_action("rm '" + paths_.hot_reloaded_game_library_path.string() + "'\n");
    edit("game/src/game.cpp");
    EXPECT_TRUE(error_text(check()).starts_with(
        "Failed to copy hot-reloaded game dylib to unique loaded path: Failed to copy "))
        << log_;
    EXPECT_EQ(runtime_calls().size(), 2u) << "the old game goes on";
}

}  // namespace
}  // namespace zunt::native
