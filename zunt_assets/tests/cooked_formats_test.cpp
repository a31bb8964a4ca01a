/*
 * Checks the cooked binary formats by encoding values in memory and comparing their sizes and
 * header bytes, reading them back, and feeding broken byte strings to the readers. Textures come
 * in three forms, RGBA8 (format 1), float (format 2) and a float mip chain (format 4), after a
 * header of magic, format, width and height; meshes and point sets each have their own magic. Each
 * test builds its inputs fresh with floats() and group(), so no state passes between tests. Only
 * the last test touches the file system, through a temporary folder.
 */
#include "cooked_formats.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::TempDir;

// Returns n floats stepping by 0.25 from start, e.g. floats(3, -1) gives -1, -0.75, -0.5; because
// the values differ, a read-back that drops or shuffles an element shows up.
std::vector<float> floats(std::size_t n, float start = 0.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i) * 0.25f;
    return v;
}

// Builds a group of n points at (i, 1, -2). Each flag makes one optional attribute either absent
// or filled with n copies of a single value.
PointSetGroup group(std::uint8_t tag, std::size_t n, bool normals, bool scales, bool uvs) {
    PointSetGroup g;
    g.tag = tag;
    for (std::size_t i = 0; i < n; ++i)
        g.positions.push_back({float(i), 1.0f, -2.0f});
    if (normals)
        g.normals.emplace(n, std::array<float, 3>{0.0f, 1.0f, 0.0f});
    if (scales)
        g.scales.emplace(n, 0.5f);
    if (uvs)
        g.uvs.emplace(n, std::array<float, 2>{0.25f, 0.75f});
    return g;
}

TEST(CookedFormats, ExactFileSizes) {
    // Each float level holds width x height x 4 values, and each level halves both sides: 32768 +
    // 8192 + 2048 + 512 + 128 = 43648 floats, or 174592 bytes after the 20-byte mip header.
    const std::vector<std::vector<float>> five_levels = {floats(128 * 64 * 4), floats(64 * 32 * 4),
                                                         floats(32 * 16 * 4), floats(16 * 8 * 4),
                                                         floats(8 * 4 * 4)};
    CookedMesh two_vertices;
    two_vertices.vertices.resize(2);
    two_vertices.indices = {0, 1, 1};
    PointSet one_group;
    one_group.groups.push_back(group(4, 3, true, true, true));
    PointSet positions_only;
    positions_only.groups.push_back(group(0, 2, false, false, false));
    positions_only.groups.push_back(group(9, 1, false, false, false));

    struct Case {
        const char* what;
        std::size_t size;
        std::size_t expected;
    };
    // A texture header is 16 bytes, and the mip chain adds 4 more bytes for its level count. A
    // mesh takes 56 bytes per vertex and 4 per index. A point set has an 8-byte header, then per
    // group a 1-byte tag, 4 further bytes and 12 bytes per position; normals, scales and uvs each
    // add a 1-byte flag, plus 12, 4 or 8 bytes per point when present.
    const Case cases[] = {
        {"0x0 RGBA8", encode_rtex(0, 0, {}).size(), 16},
        {"0x0 float", encode_rtex_hdr(0, 0, {}).size(), 16},
        {"mip chain without levels", encode_rtex_hdr_mip(0, 0, {}).size(), 20},
        {"128x64 with five levels", encode_rtex_hdr_mip(128, 64, five_levels).size(), 20 + 174'592},
        {"2x3 RGBA8", encode_rtex(2, 3, std::vector<std::uint8_t>(24)).size(), 16 + 24},
        {"2x1 float", encode_rtex_hdr(2, 1, floats(8)).size(), 16 + 32},
        {"empty mesh", encode_cooked_mesh({}).size(), 16},
        {"mesh of 2 vertices, 3 indices", encode_cooked_mesh(two_vertices).size(),
         16 + 2 * 56 + 3 * 4},
        {"point set without groups", encode_point_set({}).size(), 8},
        {"group of 3 with all attributes", encode_point_set(one_group).size(),
         8 + 1 + 4 + 12 * 3 + 1 + 12 * 3 + 1 + 4 * 3 + 1 + 8 * 3},
        {"two groups of positions", encode_point_set(positions_only).size(),
         8 + (1 + 4 + 24 + 3) + (1 + 4 + 12 + 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.what;
}

TEST(CookedFormats, HeadersAreLittleEndian) {
    const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    // The magic is followed by format, width and height as little-endian 32-bit numbers, then the
    // pixels. RGBA8 writes format 1.
    EXPECT_EQ(encode_rtex(1, 1, pixel),
              (std::vector<std::uint8_t>{'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0,
                                         0,   0,   1,   0,   0, 0, 1, 2, 3, 4}));
    // A width of 0x0201 shows the byte order, because its low byte 1 is written first. The float
    // form writes format 2.
    const auto hdr = encode_rtex_hdr(0x0201, 3, {});
    EXPECT_EQ(std::vector<std::uint8_t>(hdr.begin(), hdr.begin() + 16),
              (std::vector<std::uint8_t>{'R', 'T', 'E', 'X', 2, 0, 0, 0, 1, 2, 0, 0, 3, 0, 0, 0}));
    // The mip form writes format 4, then its level count at byte 16, so the first float begins at
    // byte 20.
    const auto mip = encode_rtex_hdr_mip(1, 1, std::vector<std::vector<float>>{{1.0f, 0, 0, 0}});
    EXPECT_EQ(mip[4], 4);
    EXPECT_EQ(mip[16], 1);  // one level
    EXPECT_EQ(std::vector<std::uint8_t>(mip.begin() + 20, mip.begin() + 24),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));  // 1.0f
    const auto mesh = encode_cooked_mesh({});
    // An empty mesh is its magic, a 1 and eight zero bytes.
    EXPECT_EQ(mesh,
              (std::vector<std::uint8_t>{'R', 'M', 'S', 'H', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A point set without groups is only its magic and a 3.
    EXPECT_EQ(encode_point_set({}), (std::vector<std::uint8_t>{'Z', 'F', 'X', 'B', 3, 0, 0, 0}));
}

TEST(CookedFormats, TexturesReadBack) {
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    // RGBA8 reads back as format 1 with the pixel bytes unchanged.
    auto t1 = read_cooked_texture(encode_rtex(2, 1, rgba));
    ASSERT_TRUE(t1) << t1.error()->display();
    EXPECT_EQ(t1->format, 1u);
    EXPECT_EQ(t1->width, 2u);
    EXPECT_EQ(t1->rgba8, rgba);

    // A float texture reads back as exactly one level, negative values included.
    auto t2 = read_cooked_texture(encode_rtex_hdr(1, 2, floats(8, -1.0f)));
    ASSERT_TRUE(t2) << t2.error()->display();
    ASSERT_EQ(t2->levels.size(), 1u);
    EXPECT_EQ(t2->levels[0], floats(8, -1.0f));

    // A 2x1 chain halves to 1x1 and stays there: the height floors at 1.
    const std::vector<std::vector<float>> chain = {floats(8), floats(4, 9.0f), floats(4, 5.0f)};
    // Level 0 holds 2 x 1 x 4 = 8 floats and levels 1 and 2 hold 4 each. The reader must accept
    // the repeated 1x1 level and return every level unchanged.
    auto t4 = read_cooked_texture(encode_rtex_hdr_mip(2, 1, chain));
    ASSERT_TRUE(t4) << t4.error()->display();
    EXPECT_EQ(t4->format, 4u);
    EXPECT_EQ(t4->levels, chain);
}

TEST(CookedFormats, BrokenTexturesAreRefused) {
    // Format 3 is none of the three forms the reader knows.
    std::vector<std::uint8_t> with_format_3 = encode_rtex(0, 0, {});
    with_format_3[4] = 3;
    // A single byte past the pixels is enough to be refused.
    std::vector<std::uint8_t> trailing = encode_rtex(1, 1, std::vector<std::uint8_t>(4));
    trailing.push_back(0);
    // Dropping the last byte leaves the final level one byte short.
    std::vector<std::uint8_t> short_chain =
        encode_rtex_hdr_mip(2, 2, std::vector<std::vector<float>>{floats(16), floats(4)});
    short_chain.resize(short_chain.size() - 1);
    // The largest width and height, with no pixel bytes at all.
    std::vector<std::uint8_t> huge = encode_rtex(0xFFFFFFFF, 0xFFFFFFFF, {});
    // (2^31 + 65537) x (2^31 - 65535) = 2^62 + 1 pixels, whose 4 bytes each
    // wrap 64 bits to exactly the 4 bytes given.
    std::vector<std::uint8_t> wrapping =
        encode_rtex(2147549185u, 2147418113u, std::vector<std::uint8_t>(4));
    // Right length, wrong first magic byte.
    std::vector<std::uint8_t> bad_magic = encode_rtex(0, 0, {});
    bad_magic[0] = 'X';

    // Only the magic, with no format, width or height after it.
    for (const auto& bytes : {std::vector<std::uint8_t>{'R', 'T', 'E', 'X'}, bad_magic,
                              with_format_3, trailing, short_chain, huge, wrapping}) {
        EXPECT_FALSE(read_cooked_texture(bytes)) << ::testing::PrintToString(bytes);
    }
}

TEST(CookedFormats, MeshesReadBackAndBadIndicesAreRefused) {
    CookedMesh mesh;
    CookedVertex v;
    v.position = {1, 2, 3};
    v.tex_coord = {0.5f, 0.25f};
    v.normal = {0, 0, 1};
    v.tangent = {1, 0, 0};
    v.bitangent = {0, 1, 0};
    mesh.vertices = {v, v, v};
    mesh.indices = {0, 1, 2};
    const auto bytes = encode_cooked_mesh(mesh);
    auto back = read_cooked_mesh(bytes);
    ASSERT_TRUE(back) << back.error()->display();
    EXPECT_EQ(back->indices, mesh.indices);
    EXPECT_EQ(back->vertices[2].tex_coord, v.tex_coord);
    EXPECT_EQ(back->vertices[1].bitangent, v.bitangent);

    // Index 3 equals the vertex count, so it is one past the last valid index.
    mesh.indices[2] = 3;
    auto bad_index = read_cooked_mesh(encode_cooked_mesh(mesh));
    ASSERT_FALSE(bad_index);
    EXPECT_EQ(bad_index.error()->display(),
              "cooked mesh index 3 at position 2 is not below the 3 vertices");
    // One byte short, inside the last index.
    auto truncated = read_cooked_mesh(std::span(bytes).first(bytes.size() - 1));
    EXPECT_FALSE(truncated);
}

TEST(CookedFormats, PointSetsReadBackAndBrokenOnesAreRefused) {
    PointSet set;
    // Both groups have normals and uvs and neither has scales, so the groups agree on which
    // attributes they carry.
    set.groups.push_back(group(1, 2, true, false, true));
    set.groups.push_back(group(7, 1, true, false, true));
    auto back = read_point_set(encode_point_set(set));
    ASSERT_TRUE(back) << back.error()->display();
    ASSERT_EQ(back->groups.size(), 2u);
    EXPECT_EQ(back->groups[0].positions, set.groups[0].positions);
    EXPECT_EQ(back->groups[1].normals, set.groups[1].normals);
    // A missing attribute reads back as absent, not as an empty list.
    EXPECT_FALSE(back->groups[1].scales.has_value());
    EXPECT_EQ(back->groups[1].uvs, set.groups[1].uvs);

    // Two groups with the same tag are refused.
    PointSet unordered;
    unordered.groups.push_back(group(5, 1, false, false, false));
    unordered.groups.push_back(group(5, 1, false, false, false));
    // Groups that disagree on whether normals are present are refused.
    PointSet mixed;
    mixed.groups.push_back(group(1, 1, true, false, false));
    mixed.groups.push_back(group(2, 1, false, false, false));
    PointSet single;
    single.groups.push_back(group(0, 1, false, false, false));
    // Offset 8 + 1 + 4 + 12 skips the header, the tag, the next 4 bytes and the one position.
    // Writing 2 there gives a flag value the reader must refuse.
    std::vector<std::uint8_t> bad_flag = encode_point_set(single);
    bad_flag[8 + 1 + 4 + 12] = 2;  // the normals flag
    for (const auto& bytes : {encode_point_set(unordered), encode_point_set(mixed), bad_flag}) {
        EXPECT_FALSE(read_point_set(bytes));
    }
}

TEST(CookedFormats, WritersNameTheFileOnFailure) {
    TempDir dir;
    const auto missing = dir / "no_dir" / "x";
    const std::vector<std::uint8_t> none;
    // Every writer's error must start with its own operation name, the quoted path and a colon.
    // The writes fail because no_dir was never created.
    const auto expect_context = [&](const Status& status, const std::string& prefix) {
        ASSERT_FALSE(status);
        EXPECT_TRUE(
            status.error()->display().starts_with(prefix + " \"" + missing.string() + "\": "))
            << status.error()->display();
    };
    expect_context(write_rtex(missing, 0, 0, none), "write_rtex");
    expect_context(write_rtex_hdr(missing, 0, 0, {}), "write_rtex_hdr");
    expect_context(write_rtex_hdr_mip(missing, 0, 0, {}), "write_rtex_hdr_mip");
    // The mesh and point-set writers take the data first and the path second, and they use the
    // prefixes write and write fx.bin.
    expect_context(write_cooked_mesh({}, missing), "write");
    expect_context(write_point_set({}, missing), "write fx.bin");

    // The success case: an empty mesh written into an existing folder reads back from disk with no
    // vertices.
    ASSERT_TRUE(write_cooked_mesh({}, dir / "m.cooked_mesh"));
    auto mesh = read_cooked_mesh_file(dir / "m.cooked_mesh");
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->vertices.empty());
}

}  // namespace
}  // namespace zunt::assets
