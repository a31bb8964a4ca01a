#include "file_io.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

TEST(ReadFileBytes, FilesOverTheBoundAreRefused) {
    TempDir dir;
    write_text(dir / "ten", "0123456789");
    std::filesystem::create_symlink("/dev/zero", dir / "endless.png");
    struct Case {
        const char* name;
        std::uint64_t max_bytes;
        bool fits;
    };
    const Case cases[] = {
        {"ten", 10, true},
        {"ten", 9, false},
        // A device has no size: it is read up to the bound and no further.
        {"endless.png", 1 << 20, false},
    };
    for (const Case& c : cases) {
        Result<std::vector<std::uint8_t>> bytes = read_file_bytes(dir / c.name, c.max_bytes);
        EXPECT_EQ(bytes.has_value(), c.fits) << c.name << " " << c.max_bytes;
        if (!c.fits && !bytes) {
            EXPECT_EQ(bytes.error()->display(),
                      "the file is larger than " + std::to_string(c.max_bytes) + " bytes");
        }
    }
    EXPECT_EQ(read_file_bytes(dir / "ten")->size(), 10u);
}

// A file written over is replaced whole; it keeps its mode, a link to it stays
// a link, and nothing else is left in the folder.
TEST(WriteFileBytes, ReplacesTheFileAndKeepsItsModeAndLinks) {
    TempDir dir;
    const auto write = [&](const char* name, std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        return write_file_bytes(dir / name, {bytes, text.size()});
    };
    ASSERT_TRUE(write("a.cooked_tex", "first"));
    ASSERT_EQ(::chmod((dir / "a.cooked_tex").c_str(), 0640), 0);
    std::filesystem::create_symlink("a.cooked_tex", dir / "link.cooked_tex");

    ASSERT_TRUE(write("a.cooked_tex", "second"));
    ASSERT_TRUE(write("link.cooked_tex", "third"));
    EXPECT_EQ(read_text(dir / "a.cooked_tex"), "third");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.cooked_tex"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a.cooked_tex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.cooked_tex", "link.cooked_tex"}));

    // Failures are those of the folder or the file, as before.
    EXPECT_EQ(write("missing/b.cooked_tex", "x").error()->display(),
              "No such file or directory (os error 2)");
    std::filesystem::create_directory(dir / "folder.cooked_tex");
    EXPECT_EQ(write("folder.cooked_tex", "x").error()->display(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace zunt::assets
