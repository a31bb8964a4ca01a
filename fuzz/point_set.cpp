// The reader of point-set files ("ZFXB"): what it reads is written back byte
// for byte, and every attribute list it returns has one entry per position.
#include "cooked_formats.hpp"
#include "fuzz_support.hpp"

namespace zunt::fuzz {

// Three seeds: no groups, one group with positions only, and two groups with every optional
// attribute; each seeded attribute has two entries to match the two positions, as the check below
// requires.
std::vector<FuzzSeed> fuzz_seeds() {
    using namespace zunt::assets;
    PointSetGroup plain;
    plain.tag = 1;
    plain.positions = {{0, 0, 0}, {1, 2, 3}};
    // `full` keeps the positions of `plain`, and `second` differs from `full` only by its tag.
    PointSetGroup full = plain;
    full.tag = 0;
    full.normals = std::vector<std::array<float, 3>>{{0, 1, 0}, {1, 0, 0}};
    full.scales = std::vector<float>{1.0f, 0.5f};
    full.uvs = std::vector<std::array<float, 2>>{{0, 0}, {1, 1}};
    PointSetGroup second = full;
    second.tag = 7;
    return {
        {"empty", encode_point_set(PointSet{})},
        {"one_group", encode_point_set(PointSet{{plain}})},
        {"two_groups_all_attributes", encode_point_set(PointSet{{full, second}})},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    zunt::Result<PointSet> set = read_point_set(zunt::fuzz::as_bytes(data, size));
    if (!set) {
        return 0;
    }
    // An absent attribute passes; a present one must have exactly one entry per position.
    for (const PointSetGroup& g : set->groups) {
        const std::size_t n = g.positions.size();
        FUZZ_CHECK(!g.normals || g.normals->size() == n);
        FUZZ_CHECK(!g.scales || g.scales->size() == n);
        FUZZ_CHECK(!g.uvs || g.uvs->size() == n);
    }
    // Re-encoding must give back the input byte for byte, so any file the reader accepts must be
    // the writer's one encoding of that set; a reader that ignored trailing bytes would fail the
    // size test here.
    const std::vector<std::uint8_t> again = encode_point_set(*set);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
