// Library copies are written under a temporary name and renamed: a library
// mapped from the destination keeps working, and a failed copy leaves nothing.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api.hpp"
#include "library_copy.hpp"
#include "test_support.hpp"

#ifndef ZUNT_TEST_FAKE_RUNTIME_DIR
#error "ZUNT_TEST_FAKE_RUNTIME_DIR must name the folder of the stand-in runtimes"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A failed stat is reported as a test failure and leaves the zeroed inode number.
ino_t inode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

// Counts the entries directly in the directory, without recursing, so a leftover temporary file
// raises the count.
size_t entries(const fs::path& directory) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(directory), {}));
}

TEST(LibraryCopy, ReplacesAMappedLibraryWithoutTouchingIt) {
    test::TempDir dir;
    const fs::path loaded = dir / "libzunt_runtime_loaded_1.so";
    ASSERT_TRUE(copy_library_file(test::kFakes / "libfake_runtime_recording.so", loaded));
    void* handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The inode is recorded while the library is mapped, to compare after the second copy.
    const ino_t before = inode(loaded);

    const fs::path replacement = test::kFakes / "libfake_runtime_version_2.so";
    ASSERT_TRUE(copy_library_file(replacement, loaded));
    // A changed inode shows the destination was replaced by a new file rather than written over in
    // place.
    EXPECT_NE(inode(loaded), before) << "a new file, not the mapped one rewritten";
    EXPECT_EQ(contents(loaded), contents(replacement));
    EXPECT_EQ(entries(dir.path()), 1u) << "no temporary file is left";

    // The mapped library still answers as before.
    auto get_api = reinterpret_cast<runtime::GetApiFunction>(dlsym(handle, runtime::kGetApiSymbol));
    ASSERT_NE(get_api, nullptr);
    EXPECT_EQ(get_api()->abi_version, 1u);
    dlclose(handle);
}

TEST(LibraryCopy, FailuresNameBothPathsAndLeaveNothing) {
    test::TempDir dir;
    const fs::path destination = dir / "libzunt_game_loaded_2.so";
    test::write_file(destination, "old");
    const fs::path missing = dir / "libzunt_game_hot_reloaded.so";
    Status copied = copy_library_file(missing, destination);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error()->display(), "Failed to copy " + missing.string() + " to " +
                                             destination.string() + ": No such file or directory");
    // After a failed copy the old destination keeps its contents, and the directory holds only
    // that file.
    EXPECT_EQ(contents(destination), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    const fs::path nowhere = dir / "no_such_dir" / "libzunt_game_loaded_3.so";
    // The destination's parent does not exist, so the error names it and the source directory
    // gains no stray file.
    copied = copy_library_file(destination, nowhere);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error()->display(), "Failed to copy " + destination.string() + " to " +
                                             nowhere.string() + ": No such file or directory");
    EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace zunt::native
