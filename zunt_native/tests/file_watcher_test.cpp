// The watcher's snapshot rules: what counts as added, modified and removed,
// which names are skipped, and trees that change shape; and the changes the
// kernel does not report in the tree, which polls must see all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "file_watcher.hpp"
#include "test_support.hpp"

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The changed paths as names relative to `root` (canonical form), sorted.
std::set<std::string> changed(FileWatcher& watcher, const fs::path& root) {
    std::set<std::string> names;
    // An empty optional from get_changes gives an empty set, just like an empty list. Paths are
    // made relative to the canonical root because the watcher reports resolved paths. That way a
    // temporary folder reached through a symlink still compares as plain names such as
    // "nested/deep.cpp".
    if (std::optional<std::vector<fs::path>> changes = watcher.get_changes()) {
        for (const fs::path& path : *changes) {
            names.insert(path.lexically_relative(fs::canonical(root)).string());
        }
    }
    return names;
}

// Shifting the modification time, rather than rewriting the file, makes the change visible even
// when a rewrite would land on the same timestamp at the clock's grain.
void shift_time(const fs::path& path, std::chrono::seconds by) {
    fs::last_write_time(path, fs::last_write_time(path) + by);
}

TEST(FileWatcher, ReportsAddedModifiedAndRemovedFilesAndSkipsEditorFiles) {
    test::TempDir dir;
    const fs::path root = dir / "src";
    test::write_file(root / "kept.cpp", "a");
    test::write_file(root / "later.cpp", "b");
    test::write_file(root / "gone.cpp", "c");
    test::write_file(root / "nested" / "deep.cpp", "d");
    // The watcher already holds the four files written before create. So they are the baseline and
    // are never reported as added.
    FileWatcher watcher = FileWatcher::create(root).set_recursive(true);
    EXPECT_EQ(watcher.files.size(), 4u);
    // The first poll after creation is empty: files present at creation are not treated as new.
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{}) << "nothing changed yet";

    shift_time(root / "later.cpp", 5s);
    shift_time(root / "nested" / "deep.cpp", -5s);  // a time moving backwards
    fs::remove(root / "gone.cpp");
    test::write_file(root / "new.cpp", "e");
    // Skipped wherever they are; a dot directory is descended all the same.
    for (const char* skipped : {".hidden", "backup.cpp~", ".kept.cpp.swp", "nested/x.swp"}) {
        test::write_file(root / skipped, "f");
    }
    // A file inside a dot directory is still reported, although ".hidden" at the root is skipped.
    // The skip rules look at the file's own name, not at the directories above it.
    test::write_file(root / ".git" / "HEAD", "g");
    // The removed gone.cpp is reported alongside the added new.cpp, and both time shifts count,
    // the backward one included. None of the four skipped names appear.
    EXPECT_EQ(changed(watcher, root), (std::set<std::string>{"later.cpp", "nested/deep.cpp",
                                                             "gone.cpp", "new.cpp", ".git/HEAD"}));
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{}) << "each change is reported once";
}

// Comparing contents: a file whose time moved is a change only when its
// bytes differ from those of the last poll, or were forgotten.
TEST(FileWatcher, ComparingContentsReportsOnlyFilesWhoseBytesChanged) {
    test::TempDir dir;
    const fs::path root = dir / "res";
    test::write_file(root / "a.txt", "a");
    test::write_file(root / "b.txt", "b");
    // With set_compare_contents a moved timestamp is only a candidate: the bytes decide whether it
    // is a change.
    FileWatcher watcher = FileWatcher::create(root).set_recursive(true).set_compare_contents(true);
    shift_time(root / "a.txt", 5s);
    // a.txt's time moved but its bytes are still "a", as recorded, so nothing is reported.
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{}) << "a touch";
    test::write_file(root / "b.txt", "B");
    shift_time(root / "b.txt", 5s);
    test::write_file(root / "a.txt", "a");  // saved again, as it was
    shift_time(root / "a.txt", 10s);
    // Only b.txt is reported. a.txt was rewritten with the same byte and its time moved twice,
    // which is still no change.
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{"b.txt"});
    // forget_contents takes canonical paths, the same form the watcher keys files by. With no
    // recorded bytes to compare against, the next time move must count as a change.
    watcher.forget_contents({fs::canonical(root / "a.txt")});
    shift_time(root / "a.txt", 5s);
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{"a.txt"}) << "forgotten";
    shift_time(root / "a.txt", 5s);
    // The previous poll recorded a.txt's bytes again, so a further touch is quiet.
    EXPECT_EQ(changed(watcher, root), std::set<std::string>{});
    fs::remove(root / "b.txt");
    test::write_file(root / "c.txt", "b");
    // c.txt holds b.txt's old bytes, yet both are reported. Additions and removals are changes
    // whatever the contents; the comparison only filters modified files.
    EXPECT_EQ(changed(watcher, root), (std::set<std::string>{"b.txt", "c.txt"}));
}

TEST(FileWatcher, ANonRecursiveWatcherSeesOnlyItsOwnFiles) {
    test::TempDir dir;
    test::write_file(dir / "data" / "libzunt_game.so", "a");
    // No set_recursive call, so the watcher is not recursive by default.
    FileWatcher watcher = FileWatcher::create(dir / "data");
    EXPECT_FALSE(watcher.recursive);
    test::write_file(dir / "data" / "res" / "inside.png", "b");
    test::write_file(dir / "data" / "libzunt_game_hot_reloaded.so", "c");
    // res/inside.png lies in a subdirectory and is not reported; only the root's own entries
    // count.
    EXPECT_EQ(changed(watcher, dir / "data"),
              std::set<std::string>{"libzunt_game_hot_reloaded.so"});
}

TEST(FileWatcher, ADirectoryThatAppearsLaterReportsAllItsFiles) {
    test::TempDir dir;
    // The root does not exist yet when the watcher is created.
    FileWatcher watcher = FileWatcher::create(dir / "shaders").set_recursive(true);
    EXPECT_TRUE(watcher.files.empty());
    EXPECT_FALSE(watcher.notified()) << "no directory to watch: every poll rescans";
    EXPECT_EQ(changed(watcher, dir.path()), std::set<std::string>{});
    test::write_file(dir / "shaders" / "a.hlsl", "a");
    test::write_file(dir / "shaders" / "sub" / "b.hlsl", "b");
    // Both files, including one in a subdirectory created together with the root, are reported as
    // added once the directory appears.
    EXPECT_EQ(changed(watcher, dir.path()),
              (std::set<std::string>{"shaders/a.hlsl", "shaders/sub/b.hlsl"}));
    // The watcher now has a directory to get kernel reports from.
    EXPECT_TRUE(watcher.notified());
    shift_time(dir / "shaders" / "sub" / "b.hlsl", 2s);
    EXPECT_EQ(changed(watcher, dir.path()), std::set<std::string>{"shaders/sub/b.hlsl"})
        << "the late directory is watched too";
    fs::remove_all(dir / "shaders");
    // Removing the whole tree reports each file as removed, not the directory itself.
    EXPECT_EQ(changed(watcher, dir.path()),
              (std::set<std::string>{"shaders/a.hlsl", "shaders/sub/b.hlsl"}));
}

TEST(FileWatcher, LinksAreFollowedOnceAndFilesKeyedByTheirRealPath) {
    test::TempDir dir;
    const fs::path root = dir / "res";
    test::write_file(root / "a" / "mesh.obj", "a");
    test::write_file(dir / "outside" / "tex.png", "b");
    // A loop back to the root, a loop to itself, and a link to a tree
    // elsewhere; the scan must end and see each real file once.
    fs::create_directory_symlink(root, root / "a" / "back_to_root");
    // A link pointing at itself can never resolve; the scan must skip it rather than loop.
    fs::create_directory_symlink(root / "a" / "self", root / "a" / "self");
    fs::create_directory_symlink(dir / "outside", root / "linked");
    // A file link to a file already in the tree adds no second entry.
    fs::create_symlink(root / "a" / "mesh.obj", root / "alias.obj");
    FileWatcher watcher = FileWatcher::create(root).set_recursive(true);
    std::set<std::string> keys;
    for (const auto& [path, time] : watcher.files) {
        // Keys are taken relative to the canonical temporary folder, not the root, because a
        // followed link can lead to real files outside the root.
        keys.insert(fs::path(path).lexically_relative(fs::canonical(dir.path())).string());
    }
    // outside/tex.png is keyed by its real path, not as res/linked/tex.png, and neither loop adds
    // a key.
    EXPECT_EQ(keys, (std::set<std::string>{"res/a/mesh.obj", "outside/tex.png"}));
    shift_time(dir / "outside" / "tex.png", 3s);
    // Touching the target outside the root is reported under that real path.
    EXPECT_EQ(changed(watcher, dir.path()), std::set<std::string>{"outside/tex.png"});
}

// Each change happens where the kernel reports nothing to the watched
// directories; a poll must find it by the root or a link resolving
// differently, and report it once.
TEST(FileWatcher, ChangesOutsideTheWatchedDirectoriesAreSeen) {
    // prepare runs before the watcher is created, so what it makes is the baseline. change runs
    // between the two polls of each case.
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, const fs::path& root)> prepare;
        std::function<void(const fs::path& dir)> change;
        std::set<std::string> expected;  // relative to the temporary directory
    };
    const Case cases[] = {
        {"a linked file's target is touched",
         [](const fs::path& dir, const fs::path& root) {
             test::write_file(dir / "outside" / "tex.png", "a");
             fs::create_symlink(dir / "outside" / "tex.png", root / "tex.png");
         },
         [](const fs::path& dir) { shift_time(dir / "outside" / "tex.png", 3s); },
         {"outside/tex.png"}},
        {"a link to nothing gets its target",
         [](const fs::path& dir, const fs::path& root) {
             // The link's target does not exist yet, so the link dangles when the watcher starts.
             fs::create_directories(dir / "outside");
             fs::create_symlink(dir / "outside" / "later.png", root / "later.png");
         },
         [](const fs::path& dir) { test::write_file(dir / "outside" / "later.png", "b"); },
         {"outside/later.png"}},
        {"a link on the way to a linked directory is retargeted",
         [](const fs::path& dir, const fs::path& root) {
             test::write_file(dir / "first" / "a.png", "c");
             test::write_file(dir / "second" / "b.png", "d");
             // A chain res/linked -> hop -> first, where hop sits outside the tree.
             fs::create_directory_symlink(dir / "first", dir / "hop");
             fs::create_directory_symlink(dir / "hop", root / "linked");
         },
         [](const fs::path& dir) {
             // Repointing hop changes no entry under the root. Only resolving res/linked again
             // shows that first/a.png went away and second/b.png arrived.
             fs::remove(dir / "hop");
             fs::create_directory_symlink(dir / "second", dir / "hop");
         },
         {"first/a.png", "second/b.png"}},
        {"a file's second name outside the tree is touched",
         [](const fs::path& dir, const fs::path& root) {
             test::write_file(dir / "outside" / "shared.txt", "e");
             // A hard link has no target to resolve. The change is reported under its name in the
             // tree, project/res/shared.cpp, unlike the symlink cases, which report the target's
             // real path.
             fs::create_hard_link(dir / "outside" / "shared.txt", root / "shared.cpp");
         },
         [](const fs::path& dir) { shift_time(dir / "outside" / "shared.txt", 3s); },
         {"project/res/shared.cpp"}},
        {"the root's parent is replaced",
         [](const fs::path&, const fs::path& root) { test::write_file(root / "old.cpp", "f"); },
         [](const fs::path& dir) {
             // The root path now names a fresh directory. kept.cpp and old.cpp are reported as
             // removed, and new.cpp as added.
             fs::rename(dir / "project", dir / "moved");
             test::write_file(dir / "project" / "res" / "new.cpp", "g");
         },
         {"project/res/kept.cpp", "project/res/old.cpp", "project/res/new.cpp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary folder and watcher, so cases cannot see each other's
        // files.
        test::TempDir dir;
        // The root sits two levels down so that its parent can be renamed away.
        const fs::path root = dir / "project" / "res";
        test::write_file(root / "kept.cpp", "k");
        c.prepare(dir.path(), root);
        FileWatcher watcher = FileWatcher::create(root).set_recursive(true);
        // Every case must start in notified mode; otherwise a rescan on each poll would find these
        // changes without the kernel's reports being tested.
        EXPECT_TRUE(watcher.notified()) << "polls are to be answered from the kernel's reports";
        EXPECT_EQ(changed(watcher, dir.path()), std::set<std::string>{});
        c.change(dir.path());
        EXPECT_EQ(changed(watcher, dir.path()), c.expected);
        // A second poll is empty, so each change is reported exactly once.
        EXPECT_EQ(changed(watcher, dir.path()), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace zunt::native
