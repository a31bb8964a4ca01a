// The cooked file formats, with their writers and readers.
//
// All three are packed little-endian layouts with 32-bit IEEE floats and no
// trailing data:
//   cooked texture  "RTEX", u32 format (1, 2 or 4), u32 width, u32 height, payload
//     format 1: width*height RGBA8 pixels, top row first
//     format 2: width*height RGBA float pixels
//     format 4: u32 mip count m, then m float RGBA levels, finest first; level i
//               is max(width >> i, 1) x max(height >> i, 1)
//   cooked mesh     "RMSH", u32 version 1, u32 vertex count V, u32 index count I,
//                   V 56-byte vertices, I u32 indices (a triangle list)
//   point set       "ZFXB", u16 version 3, u16 group count G, G groups of:
//                   u8 tag, u32 count n, n xyz positions, u8 flag [n xyz normals],
//                   u8 flag [n scales], u8 flag [n uv pairs]
//
// The writers write what they are given (they do not compare payload lengths
// with the header); the readers check everything and never read past the end.
//
// Sections: cooked texture; cooked mesh; point set.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

// --- Cooked texture ------------------------------------------------------------

inline constexpr std::uint32_t kRtexFormatRgba8 = 1;
inline constexpr std::uint32_t kRtexFormatRgbaFloat = 2;
inline constexpr std::uint32_t kRtexFormatRgbaFloatMips = 4;
inline constexpr std::size_t kRtexHeaderSize = 16;

std::vector<std::uint8_t> encode_rtex(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> pixels);
std::vector<std::uint8_t> encode_rtex_hdr(std::uint32_t width, std::uint32_t height,
                                          std::span<const float> pixels);
std::vector<std::uint8_t> encode_rtex_hdr_mip(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::vector<float>> levels);

// Format 1; a failed write fails with the context "write_rtex {:?}".
Status write_rtex(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> pixels);
// Format 2; context "write_rtex_hdr {:?}".
Status write_rtex_hdr(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      std::span<const float> pixels);
// Format 4 with one level per entry of `levels`; context "write_rtex_hdr_mip {:?}".
Status write_rtex_hdr_mip(const std::filesystem::path& path, std::uint32_t width,
                          std::uint32_t height, std::span<const std::vector<float>> levels);

struct CookedTexture {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba8;         // format 1: width*height*4 bytes
    std::vector<std::vector<float>> levels;  // format 2: one level; format 4: the chain
};

Result<CookedTexture> read_cooked_texture(std::span<const std::uint8_t> bytes);
Result<CookedTexture> read_cooked_texture_file(const std::filesystem::path& path);

// --- Cooked mesh ---------------------------------------------------------------

struct CookedVertex {
    std::array<float, 3> position{};
    std::array<float, 2> tex_coord{};  // origin at the image's top-left, v downward
    std::array<float, 3> normal{};
    std::array<float, 3> tangent{};
    std::array<float, 3> bitangent{};
};
static_assert(sizeof(CookedVertex) == 56);

struct CookedMesh {
    std::vector<CookedVertex> vertices;
    std::vector<std::uint32_t> indices;
};

std::vector<std::uint8_t> encode_cooked_mesh(const CookedMesh& mesh);
// Context "write {:?}".
Status write_cooked_mesh(const CookedMesh& mesh, const std::filesystem::path& path);
// Also checks that every index is below the vertex count.
Result<CookedMesh> read_cooked_mesh(std::span<const std::uint8_t> bytes);
Result<CookedMesh> read_cooked_mesh_file(const std::filesystem::path& path);

// --- Point set -----------------------------------------------------------------

struct PointSetGroup {
    std::uint8_t tag = 0;
    std::vector<std::array<float, 3>> positions;
    // Each present list holds one entry per position.
    std::optional<std::vector<std::array<float, 3>>> normals;
    std::optional<std::vector<float>> scales;
    std::optional<std::vector<std::array<float, 2>>> uvs;
};

struct PointSet {
    std::vector<PointSetGroup> groups;  // ascending tags, each at most once
};

std::vector<std::uint8_t> encode_point_set(const PointSet& set);
// Context "write fx.bin {:?}".
Status write_point_set(const PointSet& set, const std::filesystem::path& path);
// Also checks the version, the tag order and that all groups have the same flags.
Result<PointSet> read_point_set(std::span<const std::uint8_t> bytes);
Result<PointSet> read_point_set_file(const std::filesystem::path& path);

}  // namespace zunt::assets
