#include "glob.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "path_text.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::TempDir;
using test_support::write_text;

// The matches of `pattern` under `root`, relative to it; an error entry shows
// as "ERROR".
std::vector<std::string> matches(const std::filesystem::path& root, std::string_view pattern) {
    auto compiled = compile_glob(pattern);
    EXPECT_TRUE(compiled.has_value());
    std::vector<std::string> out;
    for (auto& entry : glob_under(root, *compiled)) {
        if (!entry) {
            out.push_back("ERROR");
            continue;
        }
        out.push_back(entry->lexically_relative(root).string());
    }
    return out;
}

TEST(Glob, DepthFirstInByteOrderWithRecursiveMatchingZeroLevels) {
    TempDir dir;
    for (const char* name : {"b.png", "a/z.png", "a/b/c.png", "a-b/x.png", "A.png", "a.png",
                             "_.png", ".hidden/h.png", "a/not.jpg", "\xC3\xA9.png"}) {
        write_text(dir / name, "");
    }
    // Depth-first, every directory's entries by their bytes: "A" < "_" < "a"
    // < "a-b" is plain byte order, and the UTF-8 name sorts last.
    EXPECT_EQ(matches(dir.path(), "**/*.png"),
              (std::vector<std::string>{".hidden/h.png", "A.png", "_.png", "a/b/c.png", "a/z.png",
                                        "a-b/x.png", "a.png", "b.png", "\xC3\xA9.png"}));
    EXPECT_EQ(matches(dir.path(), "*.png"),
              (std::vector<std::string>{"A.png", "_.png", "a.png", "b.png", "\xC3\xA9.png"}));
    EXPECT_EQ(matches(dir.path(), "a/**/*.png"),
              (std::vector<std::string>{"a/b/c.png", "a/z.png"}));
    EXPECT_EQ(matches(dir.path(), "a/*/c.png"), (std::vector<std::string>{"a/b/c.png"}));
}

TEST(Glob, ComponentPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.hlsl", "sky_vertex.hlsl", true},
        {"*.hlsl", "sky_vertex.hlsl.bak", false},
        {"*.png", ".png", true},
        {"*.png", "x.PNG", false},
        {"*_equirect.cooked_tex", "day_equirect.cooked_tex", true},
        {"*_equirect.cooked_tex", "_equirect.cooked_tex", true},
        {"*.dag.ron", "x.dag.ron", true},
        {"*.dag.ron", "x.ron", false},
        {"?.png", "\xC3\xA9.png", true},  // one character of two bytes
        {"??.png", "\xC3\xA9.png", false},
        {"*??", "\xE2\x82\xAC", false},  // one three-byte character is not two
        {"[ab]*", "b1", true},
        {"[!ab]*", "b1", false},
        {"[a-c]x", "cx", true},
        {"[]]", "]", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*", "\xFF\xFE", true},  // names that are not UTF-8 still match
        {"?", "\xFF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_component_matches(c.pattern, c.name), c.matches)
            << c.pattern << " on " << c.name;
    }
}

TEST(Glob, PatternErrors) {
    for (const char* bad : {"a**/x", "**b", "[ab", "x/[!"}) {
        auto compiled = compile_glob(bad);
        ASSERT_FALSE(compiled.has_value()) << bad;
        EXPECT_NE(compiled.error()->display().find("pattern syntax error near position"),
                  std::string::npos);
    }
}

TEST(Glob, RootWithPatternCharactersIsLiteral) {
    TempDir dir;
    for (const char* root_name : {"res[1]", "a*b", "what?", "[", "{x}"}) {
        const auto root = dir / root_name;
        write_text(root / "img.png", "");
        write_text(root / "sub" / "deep.png", "");
        EXPECT_EQ(matches(root, "**/*.png"), (std::vector<std::string>{"img.png", "sub/deep.png"}))
            << root_name;
    }
}

TEST(Glob, MissingRootMatchesNothing) {
    TempDir dir;
    EXPECT_TRUE(matches(dir / "nope", "**/*.png").empty());
    write_text(dir / "file", "");
    EXPECT_TRUE(matches(dir / "file", "**/*.png").empty());
}

TEST(Glob, SymlinkLoopsEndAndSecondLinksAreWalked) {
    TempDir dir;
    write_text(dir / "a" / "x.png", "");
    std::filesystem::create_directory_symlink("..", dir / "a" / "up");
    std::filesystem::create_directory_symlink(".", dir / "self");
    std::filesystem::create_directory_symlink(dir / "a", dir / "z_link");
    // "a/up" and "self" lead back to the root, "z_link/up" too: each is on its
    // own descent and cut. "z_link" is a second road to "a", not a loop.
    EXPECT_EQ(matches(dir.path(), "**/*.png"),
              (std::vector<std::string>{"a/x.png", "z_link/x.png"}));

    // A link that sorts before its target: b -> a shows b/x.png as well.
    TempDir other;
    write_text(other / "a" / "x.png", "");
    std::filesystem::create_directory_symlink("a", other / "b");
    EXPECT_EQ(matches(other.path(), "**/*.png"), (std::vector<std::string>{"a/x.png", "b/x.png"}));

    // A loop below a second link still ends: a/deeper -> ../a (itself) is cut
    // under "a", under "b" and under a third road "c".
    std::filesystem::create_directory_symlink("../a", other / "a" / "deeper");
    std::filesystem::create_directory_symlink("a", other / "c");
    EXPECT_EQ(matches(other.path(), "**/*.png"),
              (std::vector<std::string>{"a/x.png", "b/x.png", "c/x.png"}));
}

TEST(Glob, LinkedDirectoryIsFollowed) {
    TempDir dir;
    write_text(dir / "outside" / "y.png", "");
    write_text(dir / "res" / "keep.txt", "");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "res" / "linked");
    EXPECT_EQ(matches(dir / "res", "**/*.png"), (std::vector<std::string>{"linked/y.png"}));
}

// Drops to an unprivileged user when the test runs as root, who reads every
// directory; returns false when that is impossible.
bool without_privileges() {
    if (::geteuid() != 0)
        return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST(Glob, UnreadableDirectoryIsAnErrorInItsPlace) {
    TempDir dir;
    test_support::write_bytes(dir / "a.png", test_support::encode_png({}));
    write_text(dir / "m" / "hidden.png", "");
    write_text(dir / "z.png", "");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((dir / "m").c_str(), 0), 0);
    const std::string expected_error = fmt::format(
        "glob entry error for rule png_to_cooked_tex: could not read directory {}: "
        "Permission denied (os error 13)",
        quote_path(dir / "m"));
    // In a child process, so that giving up root does not last.
    EXPECT_EXIT(
        {
            if (!without_privileges())
                std::_Exit(2);
            if (matches(dir.path(), "**/*.png") != std::vector<std::string>{"a.png", "ERROR"}) {
                std::_Exit(3);
            }
            auto stats = Pipeline(dir.path()).run();
            if (stats || stats.error()->display() != expected_error) {
                std::fprintf(stderr, "%s\n",
                             stats ? "(success)" : stats.error()->display().c_str());
                std::_Exit(4);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zunt::assets
