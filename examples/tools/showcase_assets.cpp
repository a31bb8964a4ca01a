// showcase_assets <resources dir>: writes the showcase's generated source
// assets, so that no image is kept in the repository:
//   textures/tiles.png   256x256 floor tiles (cooked by zunt_cook into
//                        textures/tiles.cooked_tex)
//   textures/glow.png    128x64 glowing bands for an emissive sphere (cooked
//                        into textures/glow.cooked_tex)
//   icon.ico             the window icon: one 64x64 PNG entry
//   models/ring.obj, models/crate.glb   see showcase_models.hpp
// Files are written under a temporary name and renamed, so a running game
// never reads half a file. Exit status 1 with a message on failure.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "showcase_models.hpp"

namespace {

namespace fs = std::filesystem;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom

    void set(uint32_t x, uint32_t y, float r, float g, float b, float a = 1.0f) {
        uint8_t* p = rgba.data() + (size_t{y} * width + x) * 4;
        const float c[4] = {r, g, b, a};
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
        }
    }
};

// A small integer hash, for per-tile variation that is the same on every run.
float hash01(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

// Four by four warm stone tiles with dark grout and a little speckle.
Image make_tiles() {
    Image image{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
    constexpr uint32_t kTile = 64;
    constexpr uint32_t kGrout = 3;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t tx = x / kTile;
            const uint32_t ty = y / kTile;
            const uint32_t lx = x % kTile;
            const uint32_t ly = y % kTile;
            const bool grout =
                lx < kGrout || ly < kGrout || lx >= kTile - kGrout || ly >= kTile - kGrout;
            if (grout) {
                image.set(x, y, 0.16f, 0.15f, 0.14f);
                continue;
            }
            const float shade = 0.78f + 0.22f * hash01(tx, ty) + 0.05f * (hash01(x, y) - 0.5f);
            const bool dark = (tx + ty) % 2 == 1;
            const float base_r = dark ? 0.55f : 0.86f;
            const float base_g = dark ? 0.50f : 0.82f;
            const float base_b = dark ? 0.46f : 0.76f;
            image.set(x, y, base_r * shade, base_g * shade, base_b * shade);
        }
    }
    return image;
}

// Wavy bands from deep red to yellow, wrapped once around a sphere (the
// left and right edges meet).
Image make_glow() {
    Image image{128, 64, std::vector<uint8_t>(128 * 64 * 4)};
    constexpr float kTwoPi = 6.2831853f;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const float u = static_cast<float>(x) / image.width;
            const float v = static_cast<float>(y) / image.height;
            const float wave = std::sin((v * 6.0f + 0.35f * std::sin(u * kTwoPi * 3.0f)) * kTwoPi);
            const float heat = std::pow(0.5f + 0.5f * wave, 3.0f);
            image.set(x, y, 0.35f + 0.65f * heat, 0.04f + 0.7f * heat * heat,
                      0.01f + 0.2f * heat * heat * heat);
        }
    }
    return image;
}

// A shaded orange sphere on a transparent background.
Image make_icon() {
    constexpr uint32_t kSize = 64;
    Image image{kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4)};
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kSize * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / kSize * 2.0f - 1.0f;
            const float r2 = u * u + v * v;
            const float coverage = std::clamp((0.92f - std::sqrt(r2)) * 32.0f, 0.0f, 1.0f);
            const float z = std::sqrt(std::max(0.0f, 1.0f - r2));
            // Light from the upper left, in front.
            const float light = std::max(0.0f, (-0.5f * u - 0.6f * v + 0.62f * z));
            const float highlight = std::pow(light, 24.0f);
            image.set(x, y, 0.25f + 0.75f * light + highlight, 0.12f + 0.45f * light + highlight,
                      0.05f + 0.1f * light + highlight, coverage);
        }
    }
    return image;
}

std::optional<std::vector<uint8_t>> encode_png(const Image& image) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) {
        return std::nullopt;
    }
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    std::optional<std::vector<uint8_t>> png;
    if (spng_set_ihdr(ctx, &ihdr) == 0 &&
        spng_encode_image(ctx, image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        if (void* buffer = spng_get_png_buffer(ctx, &size, &error); buffer != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            png.emplace(bytes, bytes + size);
            std::free(buffer);
        }
    }
    spng_ctx_free(ctx);
    return png;
}

void put_u16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    put_u16(out, value & 0xffffu);
    put_u16(out, value >> 16);
}

// An icon directory with one PNG entry: the 6-byte header, one 16-byte
// entry, then the PNG file.
std::vector<uint8_t> make_ico(const Image& image, const std::vector<uint8_t>& png) {
    std::vector<uint8_t> ico;
    put_u16(ico, 0);                                         // reserved
    put_u16(ico, 1);                                         // type: icon
    put_u16(ico, 1);                                         // one image
    ico.push_back(static_cast<uint8_t>(image.width % 256));  // 0 means 256
    ico.push_back(static_cast<uint8_t>(image.height % 256));
    ico.push_back(0);  // no palette
    ico.push_back(0);  // reserved
    put_u16(ico, 1);   // colour planes
    put_u16(ico, 32);  // bits per pixel
    put_u32(ico, static_cast<uint32_t>(png.size()));
    put_u32(ico, 6 + 16);  // offset of the image data
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.good()) {
            std::fprintf(stderr, "showcase_assets: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "showcase_assets: cannot rename %s to %s: %s\n", temporary.c_str(),
                     path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: showcase_assets <resources dir>\n");
        return 2;
    }
    const fs::path resources = argv[1];
    const Image icon = make_icon();
    const std::optional<std::vector<uint8_t>> tiles_png = encode_png(make_tiles());
    const std::optional<std::vector<uint8_t>> glow_png = encode_png(make_glow());
    const std::optional<std::vector<uint8_t>> icon_png = encode_png(icon);
    if (!tiles_png || !glow_png || !icon_png) {
        std::fprintf(stderr, "showcase_assets: PNG encoding failed\n");
        return 1;
    }
    if (!write_file(resources / "textures" / "tiles.png", *tiles_png) ||
        !write_file(resources / "textures" / "glow.png", *glow_png) ||
        !write_file(resources / "icon.ico", make_ico(icon, *icon_png))) {
        return 1;
    }
    const showcase_models::Pixels planks = showcase_models::crate_texture();
    const std::optional<std::vector<uint8_t>> planks_png =
        encode_png(Image{planks.width, planks.height, planks.rgba});
    const std::string ring = showcase_models::ring_obj();
    if (!planks_png ||
        !write_file(resources / "models" / "ring.obj",
                    std::vector<uint8_t>(ring.begin(), ring.end())) ||
        !write_file(resources / "models" / "crate.glb", showcase_models::crate_glb(*planks_png))) {
        std::fprintf(stderr, "showcase_assets: writing the models failed\n");
        return 1;
    }
    return 0;
}
