// The showcase's point set: res/fx/ring.dag.ron is a point-set graph that the
// build cooks into res/fx/ring.dag.fx.bin; the game reads that file and draws
// one small shape per point, a colour per tag, hovering above the spheres.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zunt_game_api.hpp"

namespace showcase {

// The points of one tag as the file holds them.
struct PointGroup {
    uint8_t tag = 0;
    std::vector<std::array<float, 3>> positions;
    std::optional<std::vector<std::array<float, 3>>> normals;
    std::optional<std::vector<float>> scales;
    std::optional<std::vector<std::array<float, 2>>> uvs;
};

// Reads a point-set file: "ZFXB", version 3, groups in ascending tag order
// with the same lists each. Anything the cooker cannot write is refused.
zunt::Result<std::vector<PointGroup>> read_point_set(std::span<const uint8_t> bytes);

// Reads fx/ring.dag.fx.bin from the resources and adds its points to the scene.
zunt::Status add_point_set_demo(zunt::Engine& engine, zunt::Scene& scene);

}  // namespace showcase
