// The game's reader of point-set files ("ZFXB", written by the cooker's
// point-set graphs). Game-facing and strict: it refuses anything the
// cooker's writer cannot produce.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"

namespace showcase {

// The points of one tag as the file holds them.
struct PointGroup {
    uint8_t tag = 0;
    std::vector<std::array<float, 3>> positions;
    std::optional<std::vector<std::array<float, 3>>> normals;
    std::optional<std::vector<float>> scales;
    std::optional<std::vector<std::array<float, 2>>> uvs;
};

// "ZFXB", version 3, groups in ascending tag order with the same lists
// each, and nothing after the last group.
zunt::Result<std::vector<PointGroup>> read_point_set(std::span<const uint8_t> bytes);

}  // namespace showcase
