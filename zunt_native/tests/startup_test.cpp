/*
 * Tests three things: how startup errors are chained and printed, how resolve_startup finds a game
 * project from the executable's location and reads its configuration and icon, and how hot-reload
 * leftovers are cleaned up. The fixture puts the executable at game/target/debug/zunt_native
 * inside a temporary root. Any game project a test makes therefore lies two folders above the
 * executable. Each test builds only the files it needs with the test_support helpers and calls
 * resolve_startup with an empty lookup table. Warnings collect in warnings_ and are checked after
 * the call.
 */
#include "startup.hpp"

#include "host_error.hpp"
#include "hot_reload_cleanup.hpp"
#include "ico_fixtures.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

TEST(HostError, ChainOfCausesPrintsOuterFirst) {
    // display shows only the outermost text. format_error_chain adds each cause after ": ", and
    // format_fatal_error_line adds "Error: " in front and a newline at the end.
    const BoxedError error = chain_error("Failed to load config from /x",
                                         chain_error("middle", make_text_error("root")));
    EXPECT_EQ(error->display(), "Failed to load config from /x");
    EXPECT_EQ(format_error_chain(*error), "Failed to load config from /x: middle: root");
    EXPECT_EQ(format_fatal_error_line(*error),
              "Error: Failed to load config from /x: middle: root\n");
    // A folded context error prints the same way.
    Status folded = context(Status(fail("root")), "outer");
    EXPECT_EQ(format_fatal_error_line(*folded.error()), "Error: outer: root\n");
}

class ResolveStartupTest : public ::testing::Test {
  protected:
    test::TempDir root_;
    fs::path game_ = root_ / "game";
    fs::path executable_ = game_ / "target" / "debug" / "zunt_native";
    StartupWarnings warnings_;
};

TEST_F(ResolveStartupTest, DevelopmentProjectWithConfigAndIcon) {
    // WINDOW_WIDTH = -1 in the [release] section does not apply to this run, so the width stays
    // 800.
    test::make_game_project(game_, "[package]\nname = \"game\"\n",
                            "WINDOW_TITLE = Demo\nWINDOW_WIDTH = 800\nWINDOW_HEIGHT = 450\n"
                            "LOG_LEVELS = engine: debug\n[release]\nWINDOW_WIDTH = -1\n");
    const test::Bytes rgba = test::pattern_rgba(64, 64);
    // A 64x64, 32-bit icon carrying PNG data; its decoded pixels must equal the pattern that was
    // written.
    test::write_file(game_ / "res" / "icon.ico",
                     test::as_string(test::ico_file({{64, 64, 32, test::png_file(64, 64, rgba)}})));
    // The lookup table is empty, so no setting comes from it.
    Result<ResolvedStartup> startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_TRUE(startup.has_value()) << format_error_chain(*startup.error());
    EXPECT_EQ(startup->layout.paths.config_file_path, game_ / "res" / "config.ini");
    EXPECT_EQ(startup->log_levels, "engine: debug");
    const WindowAttributes& window = startup->window_start_settings.attributes;
    EXPECT_EQ(window.title, "Demo");
    EXPECT_EQ(window.inner_width, 800u);
    EXPECT_EQ(window.inner_height, 450u);
    EXPECT_EQ(window.icon.pixels, rgba);
    EXPECT_FALSE(startup->window_start_settings.fullscreen);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(ResolveStartupTest, ConfigurationErrorsNameTheFile) {
    // Packaged copy whose grandparent has no res/config.ini: no game project
    // anywhere, and the error says where the host looked.
    test::make_dirs(game_ / "target" / "debug");
    // Only target/debug exists, so there is neither a project nor a config file.
    Result<ResolvedStartup> startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_FALSE(startup.has_value());
    const std::string text = format_error_chain(*startup.error());
    EXPECT_TRUE(text.starts_with("Failed to load config from " +
                                 (game_ / "res" / "config.ini").string() +
                                 ": No such file or directory. No game project was found: "
                                 "zunt_native looked for one in " +
                                 game_.string() + " (two folders above itself"))
        << text;
    // The error also names the variable that points the host at a project.
    EXPECT_NE(text.find("set ZUNT_GAME_PROJECT_DIR"), std::string::npos) << text;

    // A game project whose config.ini cannot be read gets no such hint.
    test::make_game_project(game_, "", "TITLE = x\n");
    fs::remove(game_ / "res" / "config.ini");
    // Replacing config.ini with a directory gives a project whose config cannot be read.
    fs::create_directory(game_ / "res" / "config.ini");
    startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_FALSE(startup.has_value());
    EXPECT_EQ(format_error_chain(*startup.error()).find("No game project"), std::string::npos)
        << format_error_chain(*startup.error());
    fs::remove(game_ / "res" / "config.ini");

    // A project that lacks only its config.ini: the error names the file.
    startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_FALSE(startup.has_value());
    EXPECT_TRUE(format_error_chain(*startup.error())
                    .starts_with("The config file " + (game_ / "res" / "config.ini").string() +
                                 " is missing: the game project " + game_.string() +
                                 " has Cargo.toml and src but no res/config.ini"))
        << format_error_chain(*startup.error());

    // A line without "=" is a parse error that names its line number, 2 here.
    test::make_game_project(game_, "", "TITLE = x\nthis line has no value\n");
    startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_FALSE(startup.has_value());
    EXPECT_EQ(format_error_chain(*startup.error()),
              "Failed to load config from " + (game_ / "res" / "config.ini").string() +
                  ": line 2: expected \"key = value\", found \"this line has no value\"");
}

TEST_F(ResolveStartupTest, AConfigPathThatIsNotUtf8StopsTheProgram) {
    // A readable project whose folder name holds the byte 0xFF: its config
    // path could reach the runtime only with that byte replaced.
    const fs::path game = root_ / "game\xFF";
    test::make_game_project(game, "", "TITLE = x\n");
    const fs::path executable = game / "target" / "debug" / "zunt_native";
    // EXPECT_EXIT runs the call in a child process. The child must exit with code 1, and its error
    // output must match the pattern.
    EXPECT_EXIT(resolve_startup(executable, table_env_lookup({}), warnings_),
                ::testing::ExitedWithCode(1), "Config path is not valid UTF-8: \".*game");
}

TEST_F(ResolveStartupTest, WarningsOfEveryStepAreCollected) {
    // WINDOW_WIDTH 0 and an icon file that is not ICO each produce a warning, collected in step
    // order, and startup still succeeds.
    test::make_game_project(game_, "", "WINDOW_WIDTH = 0\nWINDOW_HEIGHT = 600\n");
    test::write_file(game_ / "res" / "icon.ico", "garbage");
    Result<ResolvedStartup> startup = resolve_startup(executable_, table_env_lookup({}), warnings_);
    ASSERT_TRUE(startup.has_value());
    // Without LOG_LEVELS in the config, log_levels stays empty.
    EXPECT_EQ(startup->log_levels, std::nullopt);
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_TRUE(warnings_[0].text.starts_with("Ignoring window size"));
    EXPECT_TRUE(warnings_[1].text.starts_with("Failed to load window icon"));
}

TEST(HotReloadCleanup, RemovesOnlyMatchingFilesDirectlyInTheDirectory) {
    test::TempDir data;
    // Two names carry the prefix. The others differ after "libzunt_", are the plain library, or
    // have a character before the prefix.
    for (const char* name :
         {"libzunt_game_loaded_0.so", "libzunt_game_loaded_17.so", "libzunt_runtime_loaded_3.so",
          "libzunt_game.so", "xlibzunt_game_loaded_1.so"}) {
        test::write_file(data / name, "");
    }
    test::make_dirs(data / "libzunt_game_loaded_dir");
    // A matching name inside a subfolder must survive, because only the directory's own entries
    // are removed.
    test::write_file(data / "libzunt_game_loaded_dir" / "libzunt_game_loaded_9.so", "");

    try_remove_files_starting_with(data.path(), "libzunt_game_loaded");
    EXPECT_FALSE(fs::exists(data / "libzunt_game_loaded_0.so"));
    EXPECT_FALSE(fs::exists(data / "libzunt_game_loaded_17.so"));
    EXPECT_TRUE(fs::exists(data / "libzunt_runtime_loaded_3.so"));
    EXPECT_TRUE(fs::exists(data / "libzunt_game.so"));
    EXPECT_TRUE(fs::exists(data / "xlibzunt_game_loaded_1.so"));
    EXPECT_TRUE(fs::exists(data / "libzunt_game_loaded_dir" / "libzunt_game_loaded_9.so"));

    // Not a directory, or missing: nothing happens.
    try_remove_files_starting_with(data / "libzunt_game.so", "lib");
    try_remove_files_starting_with(data / "missing", "lib");
    EXPECT_TRUE(fs::exists(data / "libzunt_game.so"));
}

}  // namespace
}  // namespace zunt::native
