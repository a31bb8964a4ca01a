// The launcher's command line, its build description and when it publishes
// libraries, with a stand-in build step that rewrites the built files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "launcher.hpp"
#include "test_support.hpp"

namespace zunt::launcher {
namespace {

namespace fs = std::filesystem;
using native::test::TempDir;
using native::test::write_file;

// Reads the whole file; a missing file gives an empty string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parses the eight arguments the host passes. Each refused case checks only the start of the
// error, because the usage text is appended after it.
TEST(LauncherArgs, TheHostsEightArgumentsAndWhatIsRefused) {
    Result<LauncherOptions> options = parse_launcher_args(
        {"-a", "build", "-p", "/g/game", "-c", "hot-reload", "-o", "/g/game/target/debug"});
    ASSERT_TRUE(options) << options.error()->display();
    EXPECT_EQ(options->game_project_directory, "/g/game");
    EXPECT_EQ(options->profile, "hot-reload");
    EXPECT_EQ(options->output_directory, "/g/game/target/debug");

    // Each case trips a different check: a missing flag, an unknown action, an unknown flag, and a
    // flag without a value.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"-a", "build", "-p", "/g", "-c", "hot-reload"}, "Missing -o"},
        {{"-a", "run", "-p", "/g", "-c", "x", "-o", "/o"}, "Unknown action run"},
        {{"-a", "build", "-p", "/g", "-c", "x", "-o", "/o", "-z", "1"}, "Unknown argument -z"},
        {{"-a", "build", "-p", "/g", "-c", "x", "-o"}, "-o needs a value"},
    };
    for (const auto& [args, error] : refused) {
        Result<LauncherOptions> bad = parse_launcher_args(args);
        ASSERT_FALSE(bad) << error;
        EXPECT_TRUE(bad.error()->display().starts_with(error)) << bad.error()->display();
    }
}

class LauncherRun : public ::testing::Test {
  protected:
    // The game library is built in data under its start-up name and has no hot-reloaded file yet,
    // so its runs compare against the pre-build snapshot. The runtime is built in a separate
    // folder and is already published as "runtime 1".
    void SetUp() override {
        out_ = dir_ / "game" / "target" / "debug";
        write_file(out_ / "data" / "libzunt_game.so", "game 1");
        write_file(dir_ / "build" / "libzunt_runtime.so", "runtime 1");
        write_file(out_ / "data" / "libzunt_runtime_hot_reloaded.so", "runtime 1");
        write_file(
            out_ / "zunt_game_build.txt",
            "build_directory=" + (dir_ / "build").string() +
                "\ngame_target=game\ngame_library=" + (out_ / "data" / "libzunt_game.so").string() +
                "\nruntime_target=zunt_runtime\nruntime_library=" +
                (dir_ / "build" / "libzunt_runtime.so").string() + "\n");
        options_.action = "build";
        options_.game_project_directory = dir_ / "game";
        options_.output_directory = out_;
    }

    // One launcher run whose build writes `game` and `runtime` (empty: left
    // as they are).
    Result<LauncherReport> run(std::string game, std::string runtime, bool fails = false) {
        // The build step writes the given bytes before it reports failure, so a failing build
        // still leaves changed files behind.
        return run_launcher(
            options_,
            [&](const GameBuildInfo& info) -> Status {
                if (!game.empty()) {
                    write_file(info.game_library, game);
                }
                if (!runtime.empty()) {
                    write_file(info.runtime_library, runtime);
                }
                if (fails) {
                    return fail("The build failed: cmake exit status 1");
                }
                return {};
            },
            [](const std::string&) {});
    }
    fs::path hot_game() const { return out_ / "data" / "libzunt_game_hot_reloaded.so"; }
    fs::path hot_runtime() const { return out_ / "data" / "libzunt_runtime_hot_reloaded.so"; }

    TempDir dir_;
    fs::path out_;
    LauncherOptions options_;
};

TEST_F(LauncherRun, PublishesALibraryOnlyWhenItsBytesChanged) {
    struct Step {
        std::string game, runtime;
        bool game_published, runtime_published;
    };
    // In the first run, the game is "game 1" before and after, and the runtime equals its
    // published copy, so nothing is published. In the second, "game 2" differs from the snapshot
    // and is published. In the third, both libraries equal their published files. In the fourth,
    // both differ and the runtime is also copied to libzunt_runtime.so. The last run repeats the
    // fourth's bytes.
    const Step steps[] = {
        {"", "", false, false},                 // nothing rebuilt
        {"game 2", "", true, false},            // the game changed
        {"game 2", "runtime 1", false, false},  // rebuilt to the same bytes
        {"game 3", "runtime 2", true, true},    // an engine edit: both
        {"game 3", "runtime 2", false, false},
    };
    for (const Step& step : steps) {
        Result<LauncherReport> report = run(step.game, step.runtime);
        ASSERT_TRUE(report) << report.error()->display();
        EXPECT_EQ(report->game_published, step.game_published) << step.game;
        EXPECT_EQ(report->runtime_published, step.runtime_published) << step.runtime;
    }
    EXPECT_EQ(read_bytes(hot_game()), "game 3");
    EXPECT_EQ(read_bytes(hot_runtime()), "runtime 2");
    // The next start runs the newest runtime.
    EXPECT_EQ(read_bytes(out_ / "data" / "libzunt_runtime.so"), "runtime 2");
}

TEST_F(LauncherRun, AFailedBuildPublishesNothing) {
    Result<LauncherReport> report = run("game 2", "runtime 2", /*fails=*/true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error()->display(), "The build failed: cmake exit status 1");
    // Publishing happens only after the build step succeeds, so the hot game file is never created
    // and the hot runtime keeps its setup bytes.
    EXPECT_FALSE(fs::exists(hot_game()));
    EXPECT_EQ(read_bytes(hot_runtime()), "runtime 1");
}

TEST_F(LauncherRun, AnOutputWithoutABuildDescriptionIsRefused) {
    fs::remove(out_ / "zunt_game_build.txt");
    // Without the file, exists is false, so the "Cannot read" message is given rather than the
    // reader's error.
    Result<LauncherReport> missing = run("", "");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error()->display().starts_with("Cannot read " +
                                                       (out_ / "zunt_game_build.txt").string()));
    // The file parses, but runtime_target is the first missing key: the text keys are checked
    // before the paths.
    write_file(out_ / "zunt_game_build.txt", "build_directory=/b\ngame_target=g\n");
    Result<LauncherReport> partial = run("", "");
    ASSERT_FALSE(partial);
    EXPECT_TRUE(partial.error()->display().ends_with("runtime_target is missing"))
        << partial.error()->display();
}

// The description is read up to a bound: a whole one padded past it by a
// comment is refused, and a link to an endless device ends there too.
TEST_F(LauncherRun, ABuildDescriptionPastItsBoundIsRefused) {
    const fs::path description = out_ / "zunt_game_build.txt";
    const std::string whole = read_bytes(description);
    // The padding alone is kMaxGameBuildInfoBytes bytes, plus the '#' and a newline. As a comment
    // line it would parse, so only the read bound refuses it.
    const std::string padded = whole + "#" + std::string(kMaxGameBuildInfoBytes, 'x') + "\n";
    const std::string refused = description.string() + ": the file is larger than " +
                                std::to_string(kMaxGameBuildInfoBytes) + " bytes";
    write_file(description, padded);
    Result<GameBuildInfo> info = read_game_build_info(out_);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error()->display(), refused);
    fs::remove(description);
    // The link exists and is not a directory, so the reader's size error is reported rather than
    // the "Cannot read" hint.
    fs::create_symlink("/dev/zero", description);
    info = read_game_build_info(out_);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error()->display(), refused);
}

}  // namespace
}  // namespace zunt::launcher
