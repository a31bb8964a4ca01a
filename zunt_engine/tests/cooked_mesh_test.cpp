// The engine's reader of cooked mesh files: what it accepts and how it names
// what is wrong with a file it refuses.
#include "resources/cooked_mesh.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug_text.hpp"
#include "error.hpp"
#include "resource_test_support.hpp"
#include "resources/mesh.hpp"

namespace zunt {
namespace {

// Builds a file image in memory; each appender returns the builder so calls chain in file order.
struct MeshBytes {
    std::vector<uint8_t> bytes;

    // Appends the value little-endian, lowest byte first: 1 becomes 01 00 00 00 and 0xFFFFFFFF
    // becomes four FF bytes.
    MeshBytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    MeshBytes& f32(float f) {
        // The float's bit pattern goes through memcpy into an integer and is written by u32, so
        // floats take the same byte order as counts.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    MeshBytes& text(const char* magic) {
        // Exactly four characters are appended and no terminator, so the argument must hold at
        // least four.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(magic[i]));
        }
        return *this;
    }
};

// "RMSH", version, counts, then `vertices` vertices numbered 1, 2, 3, ...
// through all fourteen floats, and the indices.
MeshBytes cooked(uint32_t vertices, std::vector<uint32_t> indices, uint32_t version = 1,
                 uint32_t declared_indices = UINT32_MAX) {
    MeshBytes m;
    m.text("RMSH").u32(version).u32(vertices);
    // UINT32_MAX means "use the real number of indices"; any other value lets the header disagree
    // with the indices that follow.
    m.u32(declared_indices == UINT32_MAX ? uint32_t(indices.size()) : declared_indices);
    float next = 1.0f;
    // Each vertex is 14 floats (position 3, uv 2, normal 3, tangent 3, bitangent 3), so 56 bytes;
    // the values run on across vertices.
    for (uint32_t v = 0; v < vertices * 14; ++v) {
        m.f32(next++);
    }
    for (uint32_t i : indices) {
        m.u32(i);
    }
    return m;
}

TEST(CookedMeshTest, ReadsVerticesAndIndicesInFileOrder) {
    Result<CookedMeshData> mesh = read_cooked_mesh(cooked(3, {0, 2, 1, 2, 1, 0}).bytes);
    ASSERT_TRUE(mesh) << mesh.error()->display();
    ASSERT_EQ(mesh->vertices.size(), 3u);
    // The first vertex takes the values 1 to 14, so the second starts at 15: position 15 to 17, uv
    // 18 and 19, and so on up to 28.
    const MeshVertex& second = mesh->vertices[1];
    EXPECT_EQ(second.position, glm::vec3(15, 16, 17));
    EXPECT_EQ(second.uv, glm::vec2(18, 19));
    EXPECT_EQ(second.normal, glm::vec3(20, 21, 22));
    EXPECT_EQ(second.tangent, glm::vec3(23, 24, 25));
    EXPECT_EQ(second.bitangent, glm::vec3(26, 27, 28));
    EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{0, 2, 1, 2, 1, 0}));

    // The 16-byte header alone is an empty mesh.
    Result<CookedMeshData> empty = read_cooked_mesh(cooked(0, {}).bytes);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->vertices.empty());
    EXPECT_TRUE(empty->indices.empty());
}

TEST(CookedMeshTest, RefusesBadFilesWithoutReadingPastThem) {
    // 16 + 56 + 3 × 4 = 84 bytes; dropping the last byte leaves 83.
    std::vector<uint8_t> short_file = cooked(1, {0, 0, 0}).bytes;
    short_file.pop_back();
    std::vector<uint8_t> long_file = cooked(1, {0, 0, 0}).bytes;
    long_file.push_back(0);
    MeshBytes wrong_magic;
    // Zero counts make this a complete 16-byte header, so only the magic is at fault.
    wrong_magic.text("RTEX").u32(1).u32(0).u32(0);
    // Counts that would need far more bytes than the file holds (and would
    // overflow 32 bits).
    MeshBytes huge;
    // 16 + 4294967295 × (56 + 4) = 257698037716 bytes, which the error must state exactly.
    huge.text("RMSH").u32(1).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no header",
         {'R', 'M', 'S', 'H', 1, 0},
         "cooked mesh is truncated: 6 bytes, the header needs 16"},
        {"wrong magic", wrong_magic.bytes, "cooked mesh does not begin with \"RMSH\""},
        {"version 2", cooked(0, {}, 2).bytes,
         "cooked mesh has unknown version 2 (only 1 is known)"},
        {"one byte short", short_file,
         "cooked mesh of 1 vertices and 3 indices needs 84 bytes, the file holds 83"},
        {"one byte long", long_file,
         "cooked mesh of 1 vertices and 3 indices needs 84 bytes, the file holds 85"},
        {"huge counts", huge.bytes,
         "cooked mesh of 4294967295 vertices and 4294967295 indices needs 257698037716 bytes, "
         "the file holds 16"},
        {"index out of range", cooked(2, {0, 1, 2}).bytes,
         "cooked mesh: index 2 at position 2 is not below the 2 vertices"},
        {"partial triangle", cooked(2, {0, 1}).bytes,
         "cooked mesh: 2 indices do not make whole triangles (3 indices each)"},
    };
    // Each case holds only one fault: the index case has a whole triangle, and the
    // partial-triangle case has only indices that are in range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<CookedMeshData> mesh = read_cooked_mesh(c.bytes);
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error()->display(), c.error);
    }
}

TEST(CookedMeshTest, FilesAreReadOnlyAsFarAsTheirHeaderSays) {
    testing::TempDir dir;
    // Reading /dev/zero never ends and yields zero bytes, so the magic check fails; the test ends
    // only if the reader stops after the header.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "void.cooked_mesh");
    std::vector<uint8_t> long_file = cooked(1, {0, 0, 0}).bytes;
    // With 1000 extra bytes the error still says 85: the reader takes one byte past the 84 it
    // needs, and that is enough to refuse the file.
    long_file.insert(long_file.end(), 1000, 0);
    dir.write("long.cooked_mesh", long_file);
    MeshBytes huge;
    huge.text("RMSH").u32(1).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);
    // Read from a file, the same counts are refused before anything past the header is read,
    // against the 1073741824-byte limit in the expected message.
    dir.write("huge.cooked_mesh", huge.bytes);

    struct Case {
        const char* file;
        std::string error;
    };
    const Case cases[] = {
        // A link to an endless device ends after its header.
        {"void.cooked_mesh", "cooked mesh does not begin with \"RMSH\""},
        // One byte past the length is enough to say the file is too long.
        {"long.cooked_mesh",
         "cooked mesh of 1 vertices and 3 indices needs 84 bytes, the file holds 85"},
        {"huge.cooked_mesh",
         "a cooked mesh of 4294967295 vertices and 4294967295 indices would hold 257698037716 "
         "bytes, more than the 1073741824 a mesh file may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file name is resolved against the folder, and the error names the full quoted path
        // ahead of the reader's own message.
        Result<Mesh> mesh = read_mesh_source("m", ResourceLoader::from_path(c.file), dir.path());
        ASSERT_FALSE(mesh);
        EXPECT_EQ(
            mesh.error()->display(),
            "Failed to read mesh " + zunt::quoted((dir.path() / c.file).string()) + ": " + c.error);
    }
}

}  // namespace
}  // namespace zunt
