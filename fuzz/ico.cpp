// The host's reader of window icons (ICO with bitmap or PNG entries): an
// image it returns is within the size limit and holds width x height RGBA8
// pixels.
#include <spng.h>

#include "fuzz_support.hpp"
#include "ico_reader.hpp"
#include "png_seeds.hpp"

namespace zunt::fuzz {
namespace {

void put_u16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

// An icon directory with one entry holding `image`.
std::vector<std::uint8_t> ico_of(std::uint8_t size, std::uint16_t bits,
                                 const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> out;
    put_u16(out, 0);
    put_u16(out, 1);
    put_u16(out, 1);
    out.push_back(size);
    out.push_back(size);
    out.push_back(0);
    out.push_back(0);
    put_u16(out, 1);
    put_u16(out, bits);
    put_u32(out, static_cast<std::uint32_t>(image.size()));
    put_u32(out, 22);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A bottom-up device-independent bitmap of 2x2 pixels with its AND mask.
std::vector<std::uint8_t> bitmap(std::uint16_t bits) {
    std::vector<std::uint8_t> out;
    put_u32(out, 40);
    put_u32(out, 2);
    put_u32(out, 4);  // twice the height: colour rows, then the mask
    put_u16(out, 1);
    put_u16(out, bits);
    for (int i = 0; i < 6; ++i) {
        put_u32(out, 0);
    }
    const std::size_t row = (2 * bits / 8 + 3) / 4 * 4;
    for (std::size_t i = 0; i < 2 * row; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    }
    for (int i = 0; i < 2; ++i) {
        put_u32(out, i == 0 ? 0x40000000u : 0);
    }
    return out;
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds() {
    std::vector<FuzzSeed> seeds = {
        {"bitmap32.ico", ico_of(2, 32, bitmap(32))},
        {"bitmap24.ico", ico_of(2, 24, bitmap(24))},
    };
    for (FuzzSeed& png : png_seeds()) {
        if (png.name == "rgba8.png" || png.name == "gray1.png") {
            seeds.push_back({png.name + ".ico", ico_of(3, 32, png.bytes)});
        }
    }
    return seeds;
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::native;
    zunt::Result<IconImage> icon = decode_ico(zunt::fuzz::as_bytes(data, size));
    if (icon) {
        FUZZ_CHECK(icon->width > 0 && icon->height > 0);
        FUZZ_CHECK(icon->width <= kMaxIconDimension && icon->height <= kMaxIconDimension);
        FUZZ_CHECK(icon->pixels.size() == std::uint64_t{icon->width} * icon->height * 4);
    }
    return 0;
}
