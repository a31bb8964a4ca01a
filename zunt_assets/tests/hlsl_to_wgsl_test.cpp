/*
 * Tests the HlslToWgsl rule by writing a shell script named slangc into a temporary bin directory
 * and putting that directory on PATH through PathOverride. Each test then runs either the rule's
 * build directly or a whole Pipeline over the res directory. The scripts record their arguments,
 * write to the path given as their last argument, exit with chosen codes, kill themselves or flood
 * both streams. This lets the tests check the exact command line, the stage taken from the
 * file-name stem, the text of each error, and that a failed compile leaves no output behind. Each
 * test gets its own fixture and therefore its own TempDir.
 */
#include "rules/hlsl_to_wgsl.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "path_text.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::PathOverride;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// A resources directory with one shader and a stand-in `slangc` first on PATH.
class HlslToWgslTest : public ::testing::Test {
  protected:
    // Writes body after a sh shebang to bin/slangc and sets its mode. The default 0755 makes the
    // script runnable, while 0644 leaves a slangc that is found on PATH but cannot be executed.
    // ASSERT_EQ inside this void helper returns only from the helper, not from the test.
    void install_slangc(const std::string& body, mode_t mode = 0755) {
        write_text(bin() / "slangc", "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod((bin() / "slangc").c_str(), mode), 0);
    }
    // Records its arguments one per line and writes the file after "-o".
    void install_recording_slangc() {
        // Overwrites args.txt with one argument per line. It then loops to keep the last argument,
        // which is the path after -o in the rule's command line, and writes "// wgsl" there. The
        // final echo puts text on stdout so a test can check that stdout does not end up in the
        // output file.
        install_slangc("printf '%s\\n' \"$@\" > '" + args_file().string() +
                       "'\nfor a; do last=$a; done\necho '// wgsl' > \"$last\"\necho ignored\n");
    }
    std::filesystem::path bin() const { return dir_ / "bin"; }
    std::filesystem::path res() const { return dir_ / "res"; }
    std::filesystem::path args_file() const { return dir_ / "args.txt"; }

    // Runs only the rule, with no Pipeline, from input to the same path with a wgsl extension. It
    // folds the result into one string, "(success)" or the displayed error, so each case is
    // checked with a single EXPECT_EQ.
    std::string build_error(const std::filesystem::path& input) {
        auto built = HlslToWgsl().build(input, with_extension(input, "wgsl"));
        return built ? std::string("(success)") : built.error()->display();
    }

    TempDir dir_;
};

TEST_F(HlslToWgslTest, RunsSlangcWithTheExactCommandLine) {
    install_recording_slangc();
    PathOverride path(bin(), false);
    write_text(res() / "shaders" / "water_fragment.hlsl", "");
    write_text(res() / "shaders" / "sub" / "x_vertex.hlsl", "");  // the pattern does not descend
    // Pipeline discovers the inputs itself, so stats->inputs shows which files the shader pattern
    // matched.
    auto stats = Pipeline(res()).run();
    ASSERT_TRUE(stats) << stats.error()->display();
    const auto input = res() / "shaders" / "water_fragment.hlsl";
    const auto output = res() / "shaders" / "water_fragment.wgsl";
    EXPECT_EQ(stats->inputs, (std::vector<std::filesystem::path>{input}));
    // The input comes first and -o output comes last; the recording script depends on that last
    // position to find where to write. The entry fs_main and stage fragment follow from the
    // _fragment suffix.
    EXPECT_EQ(read_text(args_file()), input.string() +
                                          "\n-target\nwgsl\n-entry\nfs_main\n-stage\n"
                                          "fragment\n-O0\n-g\n-o\n" +
                                          output.string() + "\n");
    EXPECT_EQ(read_text(output), "// wgsl\n");
    EXPECT_FALSE(std::filesystem::exists(res() / "shaders" / "sub" / "x_vertex.wgsl"));
}

// The input files are never created, because the recording script ignores them; only the command
// line and the error text matter here.
TEST_F(HlslToWgslTest, StageComesFromTheStemSuffix) {
    install_recording_slangc();
    PathOverride path(bin(), false);
    struct Case {
        const char* file;
        const char* entry_and_stage;  // nullptr: fails with the stage message
    };
    // The stem must end in exactly _vertex or _fragment, case included. An empty prefix is
    // allowed, the last suffix wins ("a_vertex_fragment" gives fragment), and for
    // "sky_vertex.hlsl.hlsl" the stem is "sky_vertex.hlsl", so it matches neither.
    const Case cases[] = {
        {"sky_vertex.hlsl", "vs_main\n-stage\nvertex"},
        {"water_fragment.hlsl", "fs_main\n-stage\nfragment"},
        {"_vertex.hlsl", "vs_main\n-stage\nvertex"},
        {"_fragment.hlsl", "fs_main\n-stage\nfragment"},
        {"a_vertex_fragment.hlsl", "fs_main\n-stage\nfragment"},
        {"common.hlsl", nullptr},
        {"sky_Vertex.hlsl", nullptr},
        {"vertex.hlsl", nullptr},
        {"sky_vertex.hlsl.hlsl", nullptr},
    };
    for (const Case& c : cases) {
        const auto input = res() / "shaders" / c.file;
        // Removed before each case so a leftover file from the previous case cannot hide whether
        // slangc ran for this one.
        std::filesystem::remove(args_file());
        const std::string error = build_error(input);
        if (c.entry_and_stage) {
            EXPECT_EQ(error, "(success)") << c.file;
            EXPECT_NE(
                read_text(args_file()).find(std::string("-entry\n") + c.entry_and_stage + "\n"),
                std::string::npos)
                << c.file;
        } else {
            EXPECT_EQ(error, quote_path(input) +
                                 ": can't infer shader stage from filename. Expected suffix "
                                 "`_vertex` or `_fragment`.")
                << c.file;
            // No args file means slangc was never started: the stage is checked before spawning.
            EXPECT_FALSE(std::filesystem::exists(args_file())) << c.file;
        }
    }
    // Stem errors come from a name that is only the extension and from a byte that is invalid in
    // UTF-8 inside the stem.
    EXPECT_EQ(build_error(res() / "shaders" / ".hlsl"),
              "can't read filename stem of " + quote_path(res() / "shaders" / ".hlsl"));
    EXPECT_EQ(build_error(res() / "shaders" / "\xFF_vertex.hlsl"),
              "can't read filename stem of " + quote_path(res() / "shaders" / "\xFF_vertex.hlsl"));
    // Here the stem is valid, so the invalid byte in a parent directory is reported as an error
    // about the whole input path.
    EXPECT_EQ(build_error(dir_ / "r\xFF" / "shaders" / "x_vertex.hlsl"), "input path is not UTF-8");
    // The output path is checked on its own, even when the input is valid.
    auto bad_output = HlslToWgsl().build(res() / "x_vertex.hlsl", res() / "x\xFF.wgsl");
    ASSERT_FALSE(bad_output);
    EXPECT_EQ(bad_output.error()->display(), "output path is not UTF-8");
}

// The error text shows the exit code as Some(n), followed by stdout and then stderr under their
// own headers. A newline separates the stdout text from the stderr header.
TEST_F(HlslToWgslTest, FailureReportsTheCodeAndBothStreams) {
    install_slangc("echo 'note on stdout'\necho 'error: bad token' >&2\nexit 1\n");
    PathOverride path(bin(), false);
    const auto input = res() / "shaders" / "x_vertex.hlsl";
    EXPECT_EQ(build_error(input), "slangc exited Some(1) for " + quote_path(input) +
                                      "\n--- stdout ---\nnote on stdout\n\n--- stderr ---\n"
                                      "error: bad token\n");
}

// kill -9 on the script's own shell means the process has no exit code, so it is shown as None,
// and the stderr section stays empty.
TEST_F(HlslToWgslTest, DeathBySignalHasNoExitCode) {
    install_slangc("echo partial\nkill -9 $$\n");
    PathOverride path(bin(), false);
    const auto input = res() / "shaders" / "x_vertex.hlsl";
    EXPECT_EQ(build_error(input), "slangc exited None for " + quote_path(input) +
                                      "\n--- stdout ---\npartial\n\n--- stderr ---\n");
}

TEST_F(HlslToWgslTest, LargeOutputOnBothStreamsIsReadInFull) {
    // 200 KB on stderr before anything on stdout: more than a pipe holds, so
    // reading one stream after the other would hang.
    install_slangc(
        "head -c 204800 /dev/zero | tr '\\0' e >&2\n"
        "head -c 204800 /dev/zero | tr '\\0' o\nexit 3\n");
    PathOverride path(bin(), false);
    const auto input = res() / "shaders" / "x_vertex.hlsl";
    // Both 204800-byte streams must appear whole, with stdout before stderr in the same layout as
    // a small failure.
    EXPECT_EQ(build_error(input), "slangc exited Some(3) for " + quote_path(input) +
                                      "\n--- stdout ---\n" + std::string(204800, 'o') +
                                      "\n--- stderr ---\n" + std::string(204800, 'e'));
}

// The run stops at the first shader in order, a_vertex rather than b_vertex. The error is wrapped
// with the rule name and the input -> output pair.
TEST_F(HlslToWgslTest, MissingCompilerStopsTheCook) {
    std::filesystem::create_directories(bin());  // PATH holds only this empty directory
    PathOverride path(bin(), true);
    write_text(res() / "shaders" / "a_vertex.hlsl", "");
    write_text(res() / "shaders" / "b_vertex.hlsl", "");
    write_text(res() / "image.studio", "");
    auto stats = Pipeline(res()).run();
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error()->display(),
              fmt::format("rule hlsl_to_wgsl failed: {} -> {}: slangc not found on PATH. Install "
                          "Slang from https://github.com/shader-slang/slang/releases and add "
                          "slangc to PATH.",
                          quote_path(res() / "shaders" / "a_vertex.hlsl"),
                          quote_path(res() / "shaders" / "a_vertex.wgsl")));
    // image.studio was never cooked, so the missing compiler ended the whole run and not only this
    // rule's files.
    EXPECT_FALSE(std::filesystem::exists(res() / "image_equirect.cooked_tex"));
}

// Mode 0644 makes the spawn itself fail; the message carries the OS error text rather than the
// "not found on PATH" text.
TEST_F(HlslToWgslTest, CompilerThatIsNotExecutable) {
    install_slangc("exit 0\n", 0644);
    PathOverride path(bin(), true);
    EXPECT_EQ(build_error(res() / "shaders" / "x_vertex.hlsl"),
              "failed to spawn slangc: Permission denied (os error 13)");
}

TEST_F(HlslToWgslTest, PartialOutputOfAFailedCompileIsRemoved) {
    // The script writes part of a shader to its last argument and then exits 1.
    install_slangc("for a; do last=$a; done\necho 'half a shader' > \"$last\"\nexit 1\n");
    PathOverride path(bin(), false);
    write_text(res() / "shaders" / "x_vertex.hlsl", "");
    ASSERT_FALSE(Pipeline(res()).run());
    // Left in place it would be newer than its source: the next cook would
    // call it up to date and report success.
    EXPECT_FALSE(std::filesystem::exists(res() / "shaders" / "x_vertex.wgsl"));
    // The second run fails again because the partial file was removed, so the shader is compiled
    // anew instead of being taken as up to date.
    ASSERT_FALSE(Pipeline(res()).run());
}

}  // namespace
}  // namespace zunt::assets
