// Rule 2: every PNG image becomes an 8-bit RGBA cooked texture beside it
// (ui/logo.png gives ui/logo.cooked_tex).
//
// Palette images are expanded to RGB (RGBA with a transparency chunk), gray
// below 8 bits is scaled to 8 bits, and a transparency colour key becomes an
// alpha channel. 16-bit samples are rounded to the nearest 8-bit value. The
// colour values are kept as stored: no colour-space conversion, no
// premultiplication, no flipping. Only the first image of an animated PNG is
// read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"

#include "rule.hpp"

namespace zunt::assets {

class PngToCookedTex final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*.png"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "png_to_cooked_tex"; }
};

// The most decoded image data a PNG may need, in its expanded colour type.
inline constexpr std::uint64_t kPngDecodeLimit = 64ull * 1024 * 1024;

// What a PNG file's header says it decodes to, in its expanded colour type.
struct PngDecodeSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned __int128 bytes = 0;  // may pass 64 bits
    int channels = 0;             // after the expansions: 1 to 4
    int bit_depth = 0;            // as stored: 1, 2, 4, 8 or 16
};

// Reads the header of a PNG file's bytes, decoding nothing; fails as
// `cook_png` fails on a header it cannot read ("png read_info: ..."). The
// size is not compared with kPngDecodeLimit here.
Result<PngDecodeSize> png_decode_size(std::span<const std::uint8_t> png);

// "png read_info: image of {width}x{height} needs more than the decoder's
// limit of {kPngDecodeLimit} bytes".
std::string png_limit_message(std::uint32_t width, std::uint32_t height);

// The whole cooked texture (format 1) of a PNG file's bytes.
Result<std::vector<std::uint8_t>> cook_png(std::span<const std::uint8_t> png);

}  // namespace zunt::assets
