// The showcase's own reader of point-set files: it accepts exactly the files
// the cooker's reader accepts (which are those its writer makes), and reads
// the same points from them.
#include <cstring>
#include <optional>
#include <vector>

#include "cooked_formats.hpp"
#include "fuzz_support.hpp"
#include "point_set_file.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    using namespace zunt::assets;
    PointSetGroup plain;
    plain.tag = 2;
    plain.positions = {{0, 0, 0}, {1, 2, 3}};
    PointSetGroup full = plain;
    full.tag = 0;
    full.normals = std::vector<std::array<float, 3>>{{0, 1, 0}, {1, 0, 0}};
    full.scales = std::vector<float>{1.0f, 0.5f};
    full.uvs = std::vector<std::array<float, 2>>{{0, 0}, {1, 1}};
    PointSetGroup second = full;
    second.tag = 9;
    return {
        {"empty", encode_point_set(PointSet{})},
        {"one_group", encode_point_set(PointSet{{plain}})},
        {"two_groups_all_attributes", encode_point_set(PointSet{{full, second}})},
    };
}

// Bit for bit, so that NaN payloads compare equal to themselves.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool same_bits(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = zunt::fuzz::as_bytes(data, size);
    const auto game = showcase::read_point_set(bytes);
    const auto cooker = zunt::assets::read_point_set(bytes);
    FUZZ_CHECK(game.has_value() == cooker.has_value());
    if (!game)
        return 0;
    FUZZ_CHECK(game->size() == cooker->groups.size());
    for (std::size_t i = 0; i < game->size(); ++i) {
        const showcase::PointGroup& a = (*game)[i];
        const zunt::assets::PointSetGroup& b = cooker->groups[i];
        using zunt::fuzz::same_bits;
        FUZZ_CHECK(a.tag == b.tag && same_bits(a.positions, b.positions) &&
                   same_bits(a.normals, b.normals) && same_bits(a.scales, b.scales) &&
                   same_bits(a.uvs, b.uvs));
    }
    return 0;
}
