// Rule 3: every sky marker ("*.studio", content never read) becomes a
// procedural sky, a 512 x 256 float RGBA cooked texture in equirectangular
// layout beside it (sky/day.studio gives sky/day_equirect.cooked_tex). The
// sky has a warm key light a little above the horizon near the left edge and a
// bluish fill light in the right half; values are linear radiance above 1.
#pragma once

#include <vector>

#include "rule.hpp"

namespace zunt::assets {

class StudioEquirect final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*.studio"; }
    // The stem is taken as bytes; a marker named just ".studio" gives
    // "_equirect.cooked_tex".
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "studio_equirect"; }
};

inline constexpr int kStudioSkyWidth = 512;
inline constexpr int kStudioSkyHeight = 256;

// The sky's pixels, row by row from the top, RGBA floats.
std::vector<float> studio_sky_pixels();

}  // namespace zunt::assets
