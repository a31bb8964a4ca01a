/*
 * Tests how the engine workspace and the runtime library are found. Candidates come in order: the
 * game manifest's workspace line, then ZUNT_ENGINE_WORKSPACE_DIR, then directories found by
 * searching ancestors and siblings. The tests cover which candidates are accepted with and without
 * the member test, the error text when none is, and the library paths tried. The environment comes
 * from a table through table_env_lookup. Directories that every user can write without a sticky
 * bit, or that another user owns, are skipped with a warning.
 */
#include "engine_workspace.hpp"

#include "location_safety.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <map>
#include <string>

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
using Paths = std::vector<fs::path>;

// The end of every "Engine workspace not detected" message.
constexpr const char* kBuildFolderHint =
    " A game built with find_package(Zunt) has one in its build folder, engine/, which "
    "configuring the build writes; set ZUNT_ENGINE_WORKSPACE_DIR to that folder if zunt_native "
    "was moved away from it.";

// <tmp>/game is the game project; the executable's directory is
// <tmp>/game/target/debug; nothing above <tmp> looks like an engine.
class EngineWorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override { test::make_game_project(game_); }

    // Candidates are listed before any acceptance check, so the variable's directory appears even
    // when it does not exist.
    Paths candidates(const Env& env = {}) const {
        return engine_workspace_candidates(table_env_lookup(env), build_, game_);
    }

    // member_test also requires the candidate's Cargo.toml to name the game project. Each
    // candidate skipped for its permissions or owner adds one entry to warnings_.
    Result<fs::path> resolve(bool member_test, const Env& env = {}) {
        return resolve_engine_workspace_dir(table_env_lookup(env), build_, game_, member_test,
                                            warnings_);
    }

    void write_manifest(std::string_view text) const {
        test::write_file(game_ / "Cargo.toml", text);
    }

    test::TempDir root_;
    // Members are initialized in declaration order, so root_ must come before game_ and build_,
    // which are built from it.
    fs::path game_ = root_ / "game";
    fs::path build_ = game_ / "target" / "debug";
    StartupWarnings warnings_;
};

// from_variable is never created yet is still listed. The search reports root_/engine because that
// folder holds a full workspace.
TEST_F(EngineWorkspaceTest, CandidatesComeInOrder) {
    const fs::path from_manifest = root_ / "manifest_engine";
    const fs::path from_variable = root_ / "variable_engine";
    const fs::path automatic = root_ / "engine";
    test::make_dirs(from_manifest);
    test::make_engine_workspace(automatic, "");
    write_manifest("[package]\nname = \"game\"\nworkspace = \"" + from_manifest.string() + "\"\n");
    EXPECT_EQ(candidates({{"ZUNT_ENGINE_WORKSPACE_DIR", from_variable.string()}}),
              (Paths{from_manifest, from_variable, automatic}));
    // The variable is taken unchecked; a value that is not UTF-8 is unset.
    EXPECT_EQ(candidates({{"ZUNT_ENGINE_WORKSPACE_DIR", "/x\xFF"}}),
              (Paths{from_manifest, automatic}));
}

TEST_F(EngineWorkspaceTest, ManifestWorkspaceLine) {
    const fs::path engine = root_ / "eng";
    test::make_dirs(engine);
    const std::string quoted = "\"" + engine.string() + "\"";
    struct Case {
        const char* name;
        std::string manifest;
        Paths expected;
    };
    // Lines are read from the top. A workspace line with no =, an empty or unquoted value, a lone
    // quote or a dotted key ends the search. A shorter line, a section header, or a quoted path
    // that does not exist is passed over.
    const Case cases[] = {
        {"plain", "workspace = " + quoted + "\n", {engine}},
        {"trimmed, no blanks, CRLF", "  workspace=" + quoted + "  \r\n", {engine}},
        {"longer key", "workspaces = " + quoted + "\n", {engine}},
        {"missing path skipped",
         "workspace = \"/no/such/dir\"\nworkspace = " + quoted + "\n",
         {engine}},
        {"section header is no deciding line",
         "[workspace]\nworkspace = " + quoted + "\n",
         {engine}},
        {"short line ignored", "workspac\nworkspace = " + quoted + "\n", {engine}},
        {"no equals ends the search", "workspace\nworkspace = " + quoted + "\n", {}},
        {"empty value ends the search", "workspace =\nworkspace = " + quoted + "\n", {}},
        {"unquoted value ends the search", "workspace = " + engine.string() + "\n", {}},
        {"one quote ends the search", "workspace = \"\nworkspace = " + quoted + "\n", {}},
        {"table value ends the search", "workspace.members = [\"a\"]\nworkspace = " + quoted, {}},
        {"empty quotes are a missing path", "workspace = \"\"\nworkspace = " + quoted, {engine}},
        {"no line at all", "[package]\nname = \"game\"\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_manifest(c.manifest);
        EXPECT_EQ(candidates(), c.expected);
    }
    // With no manifest at all the list is empty, since nothing under root_ is a workspace.
    fs::remove(game_ / "Cargo.toml");
    EXPECT_EQ(candidates(), Paths{});
}

TEST_F(EngineWorkspaceTest, RelativeManifestPathIsRelativeToTheWorkingDirectory) {
    // The sibling workspace lists "game" as a member.
    test::make_engine_workspace(root_ / "sibling_engine", "\"game\"");
    write_manifest("workspace = \"../sibling_engine\"\n");
    {
        test::ScopedWorkingDirectory cwd(game_);
        Paths found = candidates();
        ASSERT_FALSE(found.empty());
        // The relative path is kept as written and resolved against the working directory. From
        // game_, ../sibling_engine exists.
        EXPECT_EQ(found.front(), fs::path("../sibling_engine"));
    }
    {
        // From elsewhere the line names nothing; the sibling search still
        // finds the engine.
        test::ScopedWorkingDirectory cwd(build_.parent_path().parent_path().parent_path());
        // Three levels up from build_ is root_, where ../sibling_engine names nothing. Only the
        // sibling search's absolute path is left.
        EXPECT_EQ(candidates(), Paths{root_ / "sibling_engine"});
    }
}

// An ancestor counts when its engine/ child is a workspace or when it is one itself, and a
// zunt_engine/Cargo.toml alone is enough. Each case removes its markers so the next case starts
// clean.
TEST_F(EngineWorkspaceTest, AutomaticSearchForms) {
    struct Case {
        const char* name;
        fs::path marker_root;  // where the workspace is put
        bool full;             // zunt_core + zunt_engine, else zunt_engine/Cargo.toml only
        fs::path expected;
    };
    const Case cases[] = {
        {"ancestor/engine", root_ / "engine", true, root_ / "engine"},
        {"ancestor/engine by manifest", root_ / "engine", false, root_ / "engine"},
        {"ancestor itself", game_ / "target", true, game_ / "target"},
        {"ancestor itself by manifest", game_ / "target", false, game_ / "target"},
        {"executable directory", build_, true, build_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.full) {
            test::make_engine_workspace(c.marker_root, "");
        } else {
            test::write_file(c.marker_root / "zunt_engine" / "Cargo.toml", "");
        }
        EXPECT_EQ(candidates(), Paths{c.expected});
        fs::remove_all(c.marker_root / "zunt_core");
        fs::remove_all(c.marker_root / "zunt_engine");
    }
}

// The executable directory bin/ lies outside the games tree, and the plain file a_file among the
// game's siblings is ignored.
TEST(EngineWorkspaceSearch, SiblingsOfTheGameProject) {
    test::TempDir root;
    const fs::path game = root / "games" / "game";
    const fs::path executable_directory = root / "bin";
    test::make_game_project(game);
    test::make_dirs(executable_directory);
    test::write_file(root / "games" / "a_file", "");
    const auto search = [&] {
        return engine_workspace_candidates(table_env_lookup({}), executable_directory, game);
    };
    EXPECT_EQ(search(), Paths{});

    // A sibling that holds "engine".
    test::make_engine_workspace(root / "games" / "zunt" / "engine", "");
    EXPECT_EQ(search(), Paths{root / "games" / "zunt" / "engine"});
    fs::remove_all(root / "games" / "zunt");

    // A sibling that is the workspace, found by its engine manifest.
    test::write_file(root / "games" / "ws" / "zunt_engine" / "Cargo.toml", "");
    EXPECT_EQ(search(), Paths{root / "games" / "ws"});

    // Ancestors come before siblings.
    test::make_engine_workspace(root / "engine", "");
    EXPECT_EQ(search(), Paths{root / "engine"});
}

// The variable names a directory with no zunt_core and zunt_engine, so it is rejected and the
// automatically found root_/engine is taken.
TEST_F(EngineWorkspaceTest, AcceptanceAndMemberTest) {
    const fs::path not_engine = root_ / "plain";
    const fs::path member_less = root_ / "engine";  // found automatically
    test::make_dirs(not_engine);
    // The members name zunt_core and zunt_engine but not the game, which matters only once the
    // member test is on.
    test::make_engine_workspace(member_less, "\"zunt_core\", \"zunt_engine\"");
    const Env variable = {{"ZUNT_ENGINE_WORKSPACE_DIR", not_engine.string()}};

    // Without the member test the automatic candidate is taken after the
    // variable's plain directory is rejected.
    Result<fs::path> found = resolve(false, variable);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, member_less);

    // With it, a manifest that does not name the game rejects the candidate.
    found = resolve(true, variable);
    ASSERT_FALSE(found.has_value());
    // The message says what each candidate lacks and what to set.
    EXPECT_EQ(found.error()->display(),
              "Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to the engine "
              "directory that includes the game workspace member. Hot reload needs a directory "
              "holding zunt_core and zunt_engine whose Cargo.toml names the game project "
              "\"game\". Tried: " +
                  not_engine.string() + " (no zunt_core and zunt_engine in it); " +
                  member_less.string() +
                  " (its Cargo.toml does not name the game project \"game\")." + kBuildFolderHint);

    // Adding "../game" as a member satisfies the member test.
    test::make_engine_workspace(member_less, "\"zunt_core\", \"../game\"");
    found = resolve(true, variable);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, member_less);

    // A member name without a readable manifest is rejected.
    fs::remove(member_less / "Cargo.toml");
    // Without the variable, root_/engine is the only candidate left, and its missing manifest is
    // the reason given.
    found = resolve(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_NE(found.error()->display().find(member_less.string() +
                                            " (it has no readable Cargo.toml)."),
              std::string::npos)
        << found.error()->display();

    // An entry "zunt_engine" alone is enough to be a workspace.
    test::make_dirs(not_engine / "zunt_engine");
    found = resolve(false, variable);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, not_engine);
    // No warnings were raised, because every rejection here concerns contents, not permissions or
    // owner.
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(EngineWorkspaceTest, NothingFound) {
    Result<fs::path> found = resolve(false);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error()->display(),
              std::string("Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to the "
                          "engine directory. The engine workspace is a directory holding "
                          "zunt_core and zunt_engine. None was found beside the game project or "
                          "above zunt_native.") +
                  kBuildFolderHint);
}

TEST_F(EngineWorkspaceTest, WorkspaceAnyoneCanWriteIsSkipped) {
    // Not a sibling of the game, so only the variable names it.
    const fs::path shared = root_ / "deep" / "shared";
    test::make_engine_workspace(shared, "\"game\"");
    const Env variable = {{"ZUNT_ENGINE_WORKSPACE_DIR", shared.string()}};

    // With perms::all (0777) every user can write and there is no sticky bit, so the candidate is
    // skipped with exactly one warning.
    fs::permissions(shared, fs::perms::all);  // 0777, no sticky bit
    Result<fs::path> found = resolve(false, variable);
    ASSERT_FALSE(found.has_value());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].text, "Skipping engine workspace candidate " + shared.string() + ": " +
                                     shared.string() +
                                     " is writable by every user and has no sticky bit");

    // A world-writable directory above the candidate is as bad.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                fs::perms::group_exec | fs::perms::others_exec);
    const fs::path inner = shared / "inner";
    test::make_engine_workspace(inner, "\"game\"");
    fs::permissions(shared, fs::perms::all);
    warnings_.clear();
    EXPECT_FALSE(resolve(false, {{"ZUNT_ENGINE_WORKSPACE_DIR", inner.string()}}).has_value());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].text.find(shared.string() + " is writable by every user"),
              std::string::npos);

    // With the sticky bit (as /tmp has) the directory is fine.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    warnings_.clear();
    found = resolve(false, variable);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, shared);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(EngineWorkspaceTest, WorkspaceOwnedByAnotherUserIsSkipped) {
    // Only root can give a directory to another uid, so the test runs only as root, whose uid is
    // 0.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a directory's owner needs root";
    }
    const fs::path foreign = root_ / "deep" / "foreign";
    test::make_engine_workspace(foreign, "\"game\"");
    // 4242 is used as a uid other than the current user's.
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    Result<fs::path> found = resolve(true, {{"ZUNT_ENGINE_WORKSPACE_DIR", foreign.string()}});
    ASSERT_FALSE(found.has_value());
    ASSERT_EQ(warnings_.size(), 1u);
    // What is refused, why, and how to allow it (root here, as in a container
    // running a checkout mounted from outside).
    EXPECT_EQ(warnings_[0].text,
              "Skipping engine workspace candidate " + foreign.string() + ": " + foreign.string() +
                  " is owned by another user (uid 4242), and code is loaded only from places "
                  "that nobody but you (uid 0) and root can change. To allow it, make the files "
                  "yours (chown -R 0 " +
                  foreign.string() + ") or run zunt_native as their owner");

    // Owned by root (the current user here) again: accepted.
    ASSERT_EQ(::chown(foreign.c_str(), 0, 0), 0);
    EXPECT_TRUE(resolve(true, {{"ZUNT_ENGINE_WORKSPACE_DIR", foreign.string()}}).has_value());
}

// Without a workspace only the data folder is tried, as lib<name>.so. With one, the workspace's
// parent's target/debug and target/release come first, then the workspace's own. For /w/engine
// that gives /w/target/... and then /w/engine/target/...
TEST(RuntimeLibraryCandidates, Order) {
    EXPECT_EQ(resolve_runtime_dylib_candidates("/b/data", std::nullopt, "zunt_runtime"),
              Paths{"/b/data/libzunt_runtime.so"});
    EXPECT_EQ(resolve_runtime_dylib_candidates("/b/data", fs::path("/w/engine"),
                                               "zunt_runtime_hot_reloaded"),
              (Paths{"/b/data/libzunt_runtime_hot_reloaded.so",
                     "/w/target/debug/libzunt_runtime_hot_reloaded.so",
                     "/w/target/release/libzunt_runtime_hot_reloaded.so",
                     "/w/engine/target/debug/libzunt_runtime_hot_reloaded.so",
                     "/w/engine/target/release/libzunt_runtime_hot_reloaded.so"}));
    // A workspace at the root has no parent.
    EXPECT_EQ(resolve_runtime_dylib_candidates("/b/data", fs::path("/"), "zunt_runtime"),
              (Paths{"/b/data/libzunt_runtime.so", "/target/debug/libzunt_runtime.so",
                     "/target/release/libzunt_runtime.so"}));
}

// Candidates are tried in order. A missing file is passed over silently, a file in a folder anyone
// can write is skipped with a warning, and the first remaining existing file is chosen.
TEST(RuntimeLibraryCandidates, FirstExistingInASafePlace) {
    test::TempDir root;
    const Paths candidates = {root / "a" / "lib.so", root / "open" / "lib.so",
                              root / "b" / "lib.so"};
    StartupWarnings warnings;
    EXPECT_EQ(first_loadable_library(candidates, warnings), std::nullopt);

    test::write_file(root / "open" / "lib.so", "");
    test::write_file(root / "b" / "lib.so", "");
    fs::permissions(root / "open", fs::perms::all);
    EXPECT_EQ(first_loadable_library(candidates, warnings), root / "b" / "lib.so");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Skipping runtime library " + (root / "open/lib.so").string() +
                                    ": " + (root / "open").string() +
                                    " is writable by every user and has no sticky bit");

    // A library file anyone can rewrite is skipped too.
    fs::permissions(root / "b" / "lib.so", fs::perms::others_write, fs::perm_options::add);
    warnings.clear();
    EXPECT_EQ(first_loadable_library(candidates, warnings), std::nullopt);
    // Both skips warn: once for the open folder, and now also for the library file itself.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].text, "Skipping runtime library " + (root / "b/lib.so").string() + ": " +
                                    (root / "b/lib.so").string() + " is writable by every user");
}

TEST(LocationSafety, OrdinaryPlacesAreSafe) {
    test::TempDir root;  // under /tmp, which has the sticky bit
    test::write_file(root / "x" / "lib.so", "");
    // A path that does not exist also yields no reason.
    EXPECT_EQ(unsafe_location_reason(root / "x" / "lib.so"), std::nullopt);
    EXPECT_EQ(unsafe_location_reason(root / "missing" / "lib.so"), std::nullopt);
    EXPECT_EQ(unsafe_location_reason("/usr/lib"), std::nullopt);
}

}  // namespace
}  // namespace zunt::native
