#include "file_io.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zunt::assets {
namespace {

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

}  // namespace
}  // namespace zunt::assets
