// The OBJ reader shared by the mesh rule and the mesh-loading node: whatever
// text it accepts gives models whose lists have one entry per vertex, whose
// every index lies below the vertex count, whose positions are finite, and
// whose names are those the cheap statement scan finds (the mesh rule's
// extra outputs come from that scan), and whose faces are split exactly as
// plain clipping (every corner tested) splits them.
#include "mesh_sources/obj_source.hpp"
#include "fuzz_support.hpp"

#include <cmath>
#include <string>

namespace zunt::fuzz {

namespace {

// A face of 4 corners per tooth and two for the back: more corners than
// faces that are clipped in a plain list.
std::string comb_text(int teeth) {
    std::string text;
    for (int i = 0; i < teeth; ++i) {
        const std::string left = std::to_string(2 * i);
        const std::string right = std::to_string(2 * i + 1);
        text += "v " + left + " 1 0\nv " + left + " 6 0\nv " + right + " 6 0\nv " + right + " 1 0\n";
    }
    text += "v " + std::to_string(2 * teeth - 1) + " 0 0\nv 0 0 0\nf";
    for (int k = 1; k <= 4 * teeth + 2; ++k)
        text += " " + std::to_string(k);
    return text + "\n";
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"triangle",
         bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n")},
        {"objects_and_groups",
         bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\no Body\nf 1 2 3 4\ng Wheel\nf -1 -2 -3\n"
                  "o Body\nf 4 3 2\n")},
        {"points_lines_polygon",
         bytes_of("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 2 0\np 1\nl 1 2 3\nf 1 2 3 5 4\n")},
        {"concave_faces",
         bytes_of("v 0 0 0\nv 4 0 0\nv 4 4 0\nv 3 4 0\nv 3 1 0\nv 1 1 0\nv 1 4 0\nv 0 4 0\n"
                  "o U  \nf 1 2 3 4 5 6 7 8\ng Dart\nf 1 6 2 3\no Empty\n")},
        {"normals_in_part_and_relative_indices",
         bytes_of("v 0 0 0\nv 0 1 0\nv -1 0 1\nv 1 0 1\nvt 0 0\nvn 0 0 1\n"
                  "f 1//1 2//1 3\nf -3 -4 -1\nf -4/-1 -3/-1 -2/-1\n")},
        {"comb_of_82_corners", bytes_of(comb_text(20))},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    auto models = parse_obj(text, {.flip_v = true});
    if (!models) {
        return 0;
    }
    const std::vector<std::string> names = obj_model_names(text);
    FUZZ_CHECK(names.size() == models->size());
    for (std::size_t k = 0; k < names.size() && k < models->size(); ++k) {
        FUZZ_CHECK(names[k] == (*models)[k].name);
    }
    for (const ObjModel& m : *models) {
        for (const auto& p : m.positions) {
            FUZZ_CHECK(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        }
        const std::size_t n = m.positions.size();
        FUZZ_CHECK(!m.name.empty());
        FUZZ_CHECK(m.normals.size() == n && m.uvs.size() == n);
        FUZZ_CHECK(m.indices.size() % 3 == 0 && m.line_indices.size() % 2 == 0);
        for (const auto* list : {&m.indices, &m.point_indices, &m.line_indices}) {
            for (const std::uint32_t i : *list) {
                FUZZ_CHECK(i < n);
            }
        }
    }
    // The same triangles as when every corner is tested.
    auto plain = parse_obj(text, {.flip_v = true, .plain_clipping = true});
    FUZZ_CHECK(plain && plain->size() == models->size());
    for (std::size_t k = 0; plain && k < plain->size() && k < models->size(); ++k) {
        FUZZ_CHECK((*plain)[k].indices == (*models)[k].indices);
    }
    // As the OBJ rule reads it: normals the file leaves out are computed from
    // the triangles, and every one of them is a number.
    auto computed = parse_obj(text, {.flip_v = true, .compute_missing_normals = true});
    FUZZ_CHECK(computed && computed->size() == models->size());
    for (const ObjModel& m : *computed) {
        for (const auto& normal : m.normals) {
            FUZZ_CHECK(std::isfinite(normal[0]) && std::isfinite(normal[1]) &&
                       std::isfinite(normal[2]));
        }
    }
    return 0;
}
