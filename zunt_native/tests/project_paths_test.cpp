/*
 * Tests for resolving the project layout from the executable's path and a table of environment
 * variables. The fixture creates a game project in a temporary folder with the executable placed
 * two levels below it in target/debug; tests then add engine workspaces, copied build directories
 * or runtime library files and check which layout, resources folder, library paths and hot reload
 * flags result. resolve_ok and resolve_error also require that no startup warnings are produced on
 * success and return the error text on failure.
 */
#include "project_paths.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Expects success with no startup warnings; on failure it returns a default ProjectLayout so later
// checks still run.
ProjectLayout resolve_ok(const fs::path& executable, const Env& env = {}) {
    StartupWarnings warnings;
    Result<ProjectLayout> layout =
        resolve_project_layout(executable, table_env_lookup(env), warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(layout.has_value()) << (layout ? "" : layout.error()->display());
    return layout ? std::move(*layout) : ProjectLayout{};
}

// Expects failure and returns its display text, or an empty string if resolution succeeded.
std::string resolve_error(const fs::path& executable, const Env& env = {}) {
    StartupWarnings warnings;
    Result<ProjectLayout> layout =
        resolve_project_layout(executable, table_env_lookup(env), warnings);
    EXPECT_FALSE(layout.has_value());
    return layout ? "" : layout.error()->display();
}

// <tmp>/game is a game project and the executable sits in its build output
// <tmp>/game/target/debug.
class ProjectLayoutTest : public ::testing::Test {
  protected:
    // Creates the game project before each test; the executable and data paths themselves are not
    // created here.
    void SetUp() override { test::make_game_project(game_); }

    // Members initialise in declaration order, so root_ must come first for the paths derived from
    // it.
    test::TempDir root_;
    fs::path game_ = root_ / "game";
    fs::path build_ = game_ / "target" / "debug";
    fs::path executable_ = build_ / "zunt_native";
    fs::path data_ = build_ / "data";
};

TEST_F(ProjectLayoutTest, DevelopmentLayoutWithoutVariables) {
    // An engine next door must not matter: in-process without hot reload
    // looks for none.
    test::make_engine_workspace(root_ / "engine", "\"../game\"");
    // In-process without hot reload, the engine path stays empty and the hot-reloaded runtime path
    // equals the plain runtime path.
    const ProjectLayout layout = resolve_ok(executable_);
    const ProjectPaths& p = layout.paths;
    EXPECT_EQ(layout.layout, Layout::Development);
    EXPECT_FALSE(layout.hot_reload_requested);
    EXPECT_FALSE(layout.hot_reload_active);
    EXPECT_TRUE(layout.runtime_in_process);
    EXPECT_EQ(p.build_data_directory_path, data_);
    EXPECT_EQ(p.engine_source_directory_path, std::nullopt);
    EXPECT_EQ(p.game_project_directory_path, game_);
    EXPECT_EQ(p.resources_directory_path, game_ / "res");
    EXPECT_EQ(p.source_directory_path, game_ / "src");
    EXPECT_EQ(p.config_file_path, game_ / "res" / "config.ini");
    EXPECT_EQ(p.runtime_library_path, data_ / "libzunt_runtime.so");
    EXPECT_EQ(p.hot_reloaded_runtime_library_path, data_ / "libzunt_runtime.so");
    EXPECT_EQ(p.game_library_path, data_ / "libzunt_game.so");
    EXPECT_EQ(p.hot_reloaded_game_library_path, data_ / "libzunt_game_hot_reloaded.so");
}

TEST_F(ProjectLayoutTest, LayoutAndResourcesDirectory) {
    // A copied build directory whose grandparent is no game project.
    const fs::path copy = root_ / "copy";
    const fs::path copy_executable = copy / "bin" / "debug" / "zunt_native";
    const fs::path copy_data = copy / "bin" / "debug" / "data";
    test::make_dirs(copy / "bin" / "debug");
    // data_/res exists in the project for every case, so forcing the packaged layout can pick it.
    test::make_dirs(data_ / "res");

    struct Case {
        const char* name;
        fs::path executable;
        Env env;
        bool make_copy_data_res;
        Layout layout;
        fs::path resources;
    };
    // A packaged layout uses data/res when it exists and otherwise res beside the build
    // directory's grandparent; the layout variable must be exactly "packaged" or "development", so
    // "Packaged" is ignored.
    const Case cases[] = {
        {"copy without data/res", copy_executable, {}, false, Layout::Packaged, copy / "res"},
        {"copy with data/res", copy_executable, {}, true, Layout::Packaged, copy_data / "res"},
        {"project, forced packaged",
         executable_,
         {{"ZUNT_STANDALONE_LAYOUT", "packaged"}},
         false,
         Layout::Packaged,
         data_ / "res"},
        {"copy, forced development",
         copy_executable,
         {{"ZUNT_STANDALONE_LAYOUT", "development"}},
         true,
         Layout::Development,
         copy / "res"},
        {"project, other value",
         executable_,
         {{"ZUNT_STANDALONE_LAYOUT", "Packaged"}},
         false,
         Layout::Development,
         game_ / "res"},
        {"project, development keeps project res",
         executable_,
         {{"ZUNT_STANDALONE_LAYOUT", "development"}},
         false,
         Layout::Development,
         game_ / "res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Removes the copy's data folder each round so only cases with make_copy_data_res see
        // data/res.
        fs::remove_all(copy_data, ignored);
        if (c.make_copy_data_res) {
            test::make_dirs(copy_data / "res");
        }
        const ProjectLayout layout = resolve_ok(c.executable, c.env);
        EXPECT_EQ(layout.layout, c.layout);
        EXPECT_EQ(layout.paths.resources_directory_path, c.resources);
        EXPECT_EQ(layout.paths.config_file_path, c.resources / "config.ini");
        // Whatever the layout, the source folder is the game project folder plus src.
        EXPECT_EQ(layout.paths.source_directory_path,
                  layout.paths.game_project_directory_path / "src");
    }
}

TEST_F(ProjectLayoutTest, GameProjectDirectoryVariable) {
    const fs::path other = root_ / "other_game";
    test::make_game_project(other);
    const ProjectLayout layout =
        resolve_ok(root_ / "anywhere" / "zunt_native", {{"ZUNT_GAME_PROJECT_DIR", other.string()}});
    EXPECT_EQ(layout.paths.game_project_directory_path, other);
    EXPECT_EQ(layout.layout, Layout::Development);

    // Each of the three entries is required; the error says which are
    // missing.
    const std::string holds = " (a game project holds Cargo.toml, src and res/config.ini)";
    for (const char* missing : {"Cargo.toml", "src", "res/config.ini"}) {
        SCOPED_TRACE(missing);
        const fs::path broken =
            root_ / (std::string("broken_") + (missing[0] == 'r' ? "res" : missing));
        test::make_game_project(broken);
        fs::remove_all(broken / missing);
        EXPECT_EQ(resolve_error(executable_, {{"ZUNT_GAME_PROJECT_DIR", broken.string()}}),
                  "ZUNT_GAME_PROJECT_DIR was set but " + broken.string() +
                      " is not a valid game project: it has no " + missing + holds);
    }
    const fs::path empty = root_ / "empty_folder";
    test::make_dirs(empty / "res");
    // With all three entries missing they are joined as "no Cargo.toml, no src, no
    // res/config.ini".
    EXPECT_EQ(resolve_error(executable_, {{"ZUNT_GAME_PROJECT_DIR", empty.string()}}),
              "ZUNT_GAME_PROJECT_DIR was set but " + empty.string() +
                  " is not a valid game project: it has no Cargo.toml, no src, no "
                  "res/config.ini" +
                  holds);
    const fs::path nowhere = root_ / "no_such_folder";
    EXPECT_EQ(resolve_error(executable_, {{"ZUNT_GAME_PROJECT_DIR", nowhere.string()}}),
              "ZUNT_GAME_PROJECT_DIR was set but " + nowhere.string() +
                  " is not a valid game project: the folder does not exist" + holds);

    // A value that is not UTF-8 counts as unset: the executable's grandparent
    // is used.
    const ProjectLayout fallback =
        resolve_ok(executable_, {{"ZUNT_GAME_PROJECT_DIR", "/no\xFFwhere"}});
    EXPECT_EQ(fallback.paths.game_project_directory_path, game_);
}

TEST(ProjectLayout, ExecutableNearTheRoot) {
    // "/" has no parent; "/zunt_native" sits in "/", which has none; "/bin/zunt_native" reaches
    // "/" as its grandparent, which is no game project.
    EXPECT_EQ(resolve_error("/"), "Executable has no parent directory");
    EXPECT_EQ(resolve_error("/zunt_native"), "Build directory has no parent");
    EXPECT_EQ(resolve_error("/bin/zunt_native"), "Game project directory resolution failed");
}

TEST(ProjectLayout, ParentDirectory) {
    EXPECT_EQ(parent_directory("/a/b"), fs::path("/a"));
    // A trailing slash is ignored, and a root or a single relative name has no parent.
    EXPECT_EQ(parent_directory("/a/b/"), fs::path("/a"));
    EXPECT_EQ(parent_directory("/a"), fs::path("/"));
    EXPECT_EQ(parent_directory("/"), std::nullopt);
    EXPECT_EQ(parent_directory("//"), std::nullopt);
    EXPECT_EQ(parent_directory(""), std::nullopt);
    EXPECT_EQ(parent_directory("a"), std::nullopt);
}

TEST_F(ProjectLayoutTest, HotReloadRequest) {
    struct Case {
        std::optional<std::string> value;
        bool requested;
    };
    // Only the exact text "1" requests hot reload; "true", "1 " and "0" do not.
    const Case cases[] = {
        {std::nullopt, false}, {"1", true},  {"true", false}, {"", false},
        {"1 ", false},         {"0", false}, {"\xFF", false},
    };
    test::make_engine_workspace(root_ / "engine", "\"../game\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        Env env;
        if (c.value) {
            env["ZUNT_ENABLE_HOT_RELOAD"] = *c.value;
        }
        const ProjectLayout layout = resolve_ok(executable_, env);
        EXPECT_EQ(layout.hot_reload_requested, c.requested);
        // In process, a request is enough to make hot reload active, and only a request makes the
        // engine workspace get looked up.
        EXPECT_EQ(layout.hot_reload_active, c.requested);  // in-process
        EXPECT_EQ(layout.paths.engine_source_directory_path.has_value(), c.requested);
    }
    // Packaged layout refuses it before anything else is looked at.
    EXPECT_EQ(resolve_error(executable_, {{"ZUNT_ENABLE_HOT_RELOAD", "1"},
                                          {"ZUNT_STANDALONE_LAYOUT", "packaged"}}),
              "Hot reload requires development layout paths");
}

TEST_F(ProjectLayoutTest, RuntimeMode) {
    // An empty runtime file in the data folder is enough for the shared-library mode to find its
    // library.
    test::write_file(data_ / "libzunt_runtime.so", "");
    struct Case {
        std::optional<std::string> in_process;
        std::optional<std::string> mode;
        bool runtime_in_process;
    };
    // Only the exact mode "dylib" leaves the process mode; in these cases ZUNT_RUNTIME_IN_PROCESS
    // never changes the result, and "DYLIB", "shared" or non-UTF-8 text keep the runtime in
    // process.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {"1", std::nullopt, true},
        {"0", std::nullopt, true},
        {std::nullopt, "dylib", false},
        {"1", "dylib", false},
        {std::nullopt, "in_process", true},
        {"0", "in_process", true},
        {std::nullopt, "DYLIB", true},
        {"1", "shared", true},
        {std::nullopt, "dylib\xFF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_process.value_or("-") + " / " + c.mode.value_or("-"));
        Env env;
        if (c.in_process) {
            env["ZUNT_RUNTIME_IN_PROCESS"] = *c.in_process;
        }
        if (c.mode) {
            env["ZUNT_RUNTIME_MODE"] = *c.mode;
        }
        const ProjectLayout layout = resolve_ok(executable_, env);
        EXPECT_EQ(layout.runtime_in_process, c.runtime_in_process);
        // The runtime library path is the data folder's file in both modes.
        EXPECT_EQ(layout.paths.runtime_library_path, data_ / "libzunt_runtime.so");
    }
}

TEST_F(ProjectLayoutTest, HotReloadActivityInTheSharedLibraryMode) {
    test::make_engine_workspace(root_ / "engine", "\"../game\"");
    test::write_file(data_ / "libzunt_runtime.so", "");
    const Env dylib = {{"ZUNT_RUNTIME_MODE", "dylib"}};
    Env dylib_hot = dylib;
    dylib_hot["ZUNT_ENABLE_HOT_RELOAD"] = "1";

    // Requested, but no rebuilt runtime anywhere: not active.
    ProjectLayout layout = resolve_ok(executable_, dylib_hot);
    EXPECT_TRUE(layout.hot_reload_requested);
    EXPECT_FALSE(layout.hot_reload_active);
    EXPECT_EQ(layout.paths.engine_source_directory_path, root_ / "engine");
    // Without a rebuilt runtime, the hot-reloaded path falls back to the data folder's library.
    EXPECT_EQ(layout.paths.hot_reloaded_runtime_library_path, data_ / "libzunt_runtime.so");

    // A rebuilt runtime in the workspace's build output makes it active.
    const fs::path rebuilt =
        root_ / "engine" / "target" / "release" / "libzunt_runtime_hot_reloaded.so";
    test::write_file(rebuilt, "");
    layout = resolve_ok(executable_, dylib_hot);
    EXPECT_TRUE(layout.hot_reload_active);
    EXPECT_EQ(layout.paths.hot_reloaded_runtime_library_path, rebuilt);
    EXPECT_EQ(layout.paths.runtime_library_path, data_ / "libzunt_runtime.so");

    // Not requested: never active, the workspace is still looked for.
    layout = resolve_ok(executable_, dylib);
    // Even when not requested, shared-library mode still locates the engine workspace.
    EXPECT_FALSE(layout.hot_reload_active);
    EXPECT_EQ(layout.paths.engine_source_directory_path, root_ / "engine");
    EXPECT_EQ(layout.paths.hot_reloaded_runtime_library_path, data_ / "libzunt_runtime.so");
}

TEST_F(ProjectLayoutTest, MissingRuntimeLibraryListsEveryCandidate) {
    const fs::path engine = root_ / "engine";
    test::make_engine_workspace(engine, "");
    // Candidates are checked in this order: the data folder, then target/debug and target/release
    // of the workspace's parent, then the same two of the workspace itself.
    EXPECT_EQ(resolve_error(executable_, {{"ZUNT_RUNTIME_MODE", "dylib"}}),
              "Failed to find zunt_runtime runtime dylib. Checked: " +
                  (data_ / "libzunt_runtime.so").string() + ", " +
                  (root_ / "target/debug/libzunt_runtime.so").string() + ", " +
                  (root_ / "target/release/libzunt_runtime.so").string() + ", " +
                  (engine / "target/debug/libzunt_runtime.so").string() + ", " +
                  (engine / "target/release/libzunt_runtime.so").string());

    // Found in the workspace's parent build output, after the data directory.
    const fs::path parent_debug = root_ / "target" / "debug" / "libzunt_runtime.so";
    test::write_file(parent_debug, "");
    // The workspace's parent's target/debug is the second candidate, so it is taken as soon as it
    // exists.
    EXPECT_EQ(resolve_ok(executable_, {{"ZUNT_RUNTIME_MODE", "dylib"}}).paths.runtime_library_path,
              parent_debug);
}

TEST_F(ProjectLayoutTest, MissingWorkspaceOnlyMattersWithHotReload) {
    // Shared-library mode without a workspace: only the data directory counts.
    EXPECT_EQ(resolve_error(executable_, {{"ZUNT_RUNTIME_MODE", "dylib"}}),
              "Failed to find zunt_runtime runtime dylib. Checked: " +
                  (data_ / "libzunt_runtime.so").string());
    // With hot reload requested, a missing workspace is an error; only the start of the message is
    // compared.
    EXPECT_TRUE(resolve_error(executable_, {{"ZUNT_ENABLE_HOT_RELOAD", "1"}})
                    .starts_with("Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to "
                                 "the engine directory that includes the game workspace member. "
                                 "Hot reload needs a directory holding zunt_core and zunt_engine "
                                 "whose Cargo.toml names the game project"));
}

}  // namespace
}  // namespace zunt::native
