// Rule 4: every equirectangular environment ("*_equirect.cooked_tex", usually
// the sky of rule 3 from the same cook) becomes the three lookup textures of
// image-based lighting, in its directory:
//   {base}_diffuse_ibl.cooked_tex   32 x 16 RGBA8, sRGB: cosine-weighted irradiance (main output)
//   {base}_specular_ibl.cooked_tex  128 x 64 float RGBA with 5 levels: GGX-prefiltered
//                                   radiance, level i for roughness 0.04, 0.25, 0.5, 0.75, 1
//   brdf_lut.cooked_tex             256 x 256 RGBA8, linear: split-sum scale (red) and bias
//                                   (green); rows are roughness, columns the cosine of the
//                                   view angle
// where {base} is the input's stem without its trailing "_equirect".
//
// Directions: y is up; u = fract(atan2(z, x) / 2 pi + 0.5), v = 0 straight up.
// All arithmetic is in single precision. The work is spread over threads by
// texels, each texel summed in the same order as on one thread, so the bytes
// do not depend on the thread count. The BRDF table does not depend on the
// source and is computed once per process.
//
// Sections: source; maps; rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "rule.hpp"

namespace zunt::assets {

// --- Source --------------------------------------------------------------------

// An environment image as linear RGBA floats, row by row from the top.
struct EquirectSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgba;  // width * height * 4 values
};

// Decodes a cooked texture: format 2 as floats, any other format as bytes
// decoded from sRGB. Fails naming `path` when the file is no cooked texture,
// has a width or height of 0, or holds fewer than width x height x 4 values.
Result<EquirectSource> decode_equirect(std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path& path);

// --- Maps ----------------------------------------------------------------------

inline constexpr std::uint32_t kDiffuseIblWidth = 32;
inline constexpr std::uint32_t kDiffuseIblHeight = 16;
inline constexpr std::uint32_t kSpecularIblWidth = 128;
inline constexpr std::uint32_t kSpecularIblHeight = 64;
inline constexpr std::uint32_t kSpecularIblLevels = 5;
inline constexpr std::uint32_t kBrdfLutSize = 256;

// `threads` 0 means one per core.
std::vector<std::uint8_t> diffuse_irradiance(const EquirectSource& source, unsigned threads = 0);
std::vector<std::vector<float>> prefiltered_specular(const EquirectSource& source,
                                                     unsigned threads = 0);
// Rows [first_row, end_row) of the BRDF table, computed afresh.
std::vector<std::uint8_t> compute_brdf_lut_rows(std::uint32_t first_row, std::uint32_t end_row,
                                                unsigned threads = 0);
// The whole table, computed on first use with all cores and kept for the
// rest of the process.
const std::vector<std::uint8_t>& brdf_lut();

// --- Rule ----------------------------------------------------------------------

class EquirectToIBL final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*_equirect.cooked_tex"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    // {base}_specular_ibl.cooked_tex, then brdf_lut.cooked_tex.
    std::vector<std::filesystem::path> extra_outputs(
        const std::filesystem::path& input) const override;
    // Writes diffuse, specular and BRDF table in that order; the first failure
    // is returned and the later files are not written.
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "equirect_to_ibl"; }
};

}  // namespace zunt::assets
