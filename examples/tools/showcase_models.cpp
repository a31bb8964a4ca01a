/*
 * Builds the showcase's two model sources in memory. ring_obj writes a torus as Wavefront OBJ text
 * line by line, crate_texture fills a plank image, and crate_glb packs a cube mesh together with
 * already encoded PNG bytes into one binary glTF file. The anonymous helpers append little-endian
 * integers, raw text and raw arrays to byte vectors. crate_glb first lays every array into one
 * binary chunk at 4-byte aligned offsets, then writes a JSON chunk whose counts, offsets and
 * lengths are read from that layout.
 */
#include "showcase_models.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace showcase_models {

namespace {

constexpr float kPi = 3.14159265f;

// One line of the OBJ text; a pattern with two conversions ignores `c`.
std::string format(const char* pattern, float a, float b, float c) {
    // The longest line here, a "v" or "vn" line with three %.6f values below 5 in magnitude, takes
    // about 35 characters, well inside 96.
    char line[96];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

// Lowest byte first, the order GLB headers use.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends the bytes of a text (magics and the JSON chunk).
void put_text(std::vector<uint8_t>& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::memcpy(out.data() + at, text.data(), text.size());
}

// Copies the values' bytes as they lie in memory, so floats and uint16_t go into the buffer in the
// host's byte order.
template <class T>
void put(std::vector<uint8_t>& out, const std::vector<T>& values) {
    const std::size_t at = out.size();
    out.resize(at + values.size() * sizeof(T));
    std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

}  // namespace

// A torus of 48 x 16 quads around the y axis: major radius 0.5, minor 0.18.
std::string ring_obj() {
    constexpr int kMajor = 48;
    constexpr int kMinor = 16;
    std::string text = "# A ring written by showcase_assets\no Ring\n";
    // Both loops run one step past the last angle, so the seam vertices are written twice. That
    // lets u reach 4 and v reach 1 without wrapping: 49 x 17 = 833 vertices.
    for (int i = 0; i <= kMajor; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kMajor;
        for (int j = 0; j <= kMinor; ++j) {
            const float b = 2.0f * kPi * static_cast<float>(j) / kMinor;
            const float r = 0.5f + 0.18f * std::cos(b);
            text +=
                format("v %.6f %.6f %.6f\n", r * std::cos(a), 0.18f * std::sin(b), r * std::sin(a));
            text += format("vn %.6f %.6f %.6f\n", std::cos(b) * std::cos(a), std::sin(b),
                           std::cos(b) * std::sin(a));
            // u repeats the texture four times around the ring; the trailing 0.0f fills the unused
            // third argument.
            text += format("vt %.6f %.6f\n", static_cast<float>(i) / kMajor * 4.0f,
                           static_cast<float>(j) / kMinor, 0.0f);
        }
    }
    // One quad per cell, its corners in counter-clockwise order seen from outside.
    const auto vertex = [&](int i, int j) { return i * (kMinor + 1) + j + 1; };
    for (int i = 0; i < kMajor; ++i) {
        for (int j = 0; j < kMinor; ++j) {
            const int c[4] = {vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1),
                              vertex(i + 1, j)};
            text += "f";
            // One number serves as v, vt and vn, because each vertex wrote exactly one line of
            // each kind in the same order.
            for (const int k : c)
                text += " " + std::to_string(k) + "/" + std::to_string(k) + "/" + std::to_string(k);
            text += "\n";
        }
    }
    return text;
}

Pixels crate_texture() {
    Pixels image{128, 128, std::vector<uint8_t>(128 * 128 * 4)};
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Four planks across, a frame around the face, seams between.
            const bool frame = x < 12 || x >= 116 || y < 12 || y >= 116;
            const bool seam = !frame && (y % 26 < 2);
            const float grain =
                0.85f + 0.15f * std::sin(static_cast<float>(x) * 0.35f +
                                         std::sin(static_cast<float>(y) * 0.09f) * 3.0f);
            float r = 0.62f * grain;
            float g = 0.42f * grain;
            float b = 0.22f * grain;
            if (frame) {
                r *= 0.7f, g *= 0.7f, b *= 0.7f;
            }
            // Dark lines on the first and last column and row inside the 12-pixel frame outline
            // the face.
            if (seam || x == 12 || x == 115 || y == 12 || y == 115) {
                r = 0.12f, g = 0.08f, b = 0.05f;
            }
            uint8_t* p = &image.rgba[(y * image.width + x) * 4];
            // grain is at most 1, so each channel stays at or below 0.62 x 255, about 158. The
            // cast truncates rather than rounds.
            p[0] = static_cast<uint8_t>(r * 255.0f);
            p[1] = static_cast<uint8_t>(g * 255.0f);
            p[2] = static_cast<uint8_t>(b * 255.0f);
            p[3] = 255;
        }
    }
    return image;
}

// A unit cube (half size 0.5), four vertices per face so every face has its
// own normal and the whole image.
std::vector<uint8_t> crate_glb(const std::vector<uint8_t>& base_color_png) {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint16_t> indices;
    const std::array<std::array<float, 3>, 6> face_normals = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const auto& n : face_normals) {
        // Two axes across the face, so that u x v points along the normal.
        const std::array<float, 3> up =
            std::fabs(n[1]) > 0.5f ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{0, 1, 0};
        const std::array<float, 3> u = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2],
                                        up[0] * n[1] - up[1] * n[0]};
        const auto first = static_cast<uint16_t>(positions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            positions.push_back({0.5f * (n[0] + c[0] * u[0] + c[1] * up[0]),
                                 0.5f * (n[1] + c[0] * u[1] + c[1] * up[1]),
                                 0.5f * (n[2] + c[0] * u[2] + c[1] * up[2])});
            normals.push_back(n);
            // glTF's texture origin is the image's top-left corner.
            uvs.push_back({(c[0] + 1) * 0.5f, (1 - c[1]) * 0.5f});
        }
        // Two triangles, 0-1-2 and 0-2-3, follow the corners' order around the face. Six faces
        // give 24 vertices and 36 indices.
        for (const int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<uint16_t>(first + k));
    }

    std::vector<uint8_t> bin;
    // Padding before each array keeps every bufferView offset a multiple of 4. With 24 vertices,
    // positions take 0..288, normals 288..576, uvs 576..768, indices 768..840, and the PNG starts
    // at 840.
    const auto view = [&](const auto& values) {
        while (bin.size() % 4 != 0)
            bin.push_back(0);
        const std::size_t offset = bin.size();
        put(bin, values);
        return std::make_pair(offset, bin.size() - offset);
    };
    const auto [p_at, p_len] = view(positions);
    const auto [n_at, n_len] = view(normals);
    const auto [t_at, t_len] = view(uvs);
    const auto [i_at, i_len] = view(indices);
    const auto [png_at, png_len] = view(base_color_png);
    // The BIN chunk's length must be a multiple of 4, so a PNG of odd size gets padded here.
    while (bin.size() % 4 != 0)
        bin.push_back(0);

    // The accessor types 5126 and 5123 are glTF's float and unsigned short codes. The rotation is
    // a 45-degree turn about y as an x, y, z, w quaternion.
    char json[2048];
    std::snprintf(
        json, sizeof json,
        R"({"asset":{"version":"2.0","generator":"showcase_assets"},"scene":0,)"
        R"("scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"name":"Crate","mesh":0,"translation":[0,0.02,0],)"
        R"("rotation":[0,0.3826834,0,0.9238795]}],)"
        R"("meshes":[{"name":"Crate","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]}],)"
        R"("materials":[{"name":"Planks","pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":0,"roughnessFactor":0.7}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":4,"mimeType":"image/png"}],)"
        R"("accessors":[)"
        R"({"bufferView":0,"componentType":5126,"count":%zu,"type":"VEC3","min":[-0.5,-0.5,-0.5],"max":[0.5,0.5,0.5]},)"
        R"({"bufferView":1,"componentType":5126,"count":%zu,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5126,"count":%zu,"type":"VEC2"},)"
        R"({"bufferView":3,"componentType":5123,"count":%zu,"type":"SCALAR"}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":%zu,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu}],)"
        R"("buffers":[{"byteLength":%zu}]})",
        positions.size(), normals.size(), uvs.size(), indices.size(), p_at, p_len, n_at, n_len,
        t_at, t_len, i_at, i_len, png_at, png_len, bin.size());
    std::string text = json;
    // GLB pads the JSON chunk with spaces, which JSON parsers skip, rather than with zeros.
    while (text.size() % 4 != 0)
        text.push_back(' ');

    std::vector<uint8_t> glb;
    put_text(glb, "glTF");
    put_u32(glb, 2);
    // The total counts the 12-byte file header plus an 8-byte length-and-type header for each of
    // the two chunks.
    put_u32(glb, static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
    put_u32(glb, static_cast<uint32_t>(text.size()));
    put_text(glb, "JSON");
    put_text(glb, text);
    put_u32(glb, static_cast<uint32_t>(bin.size()));
    // The explicit length keeps the trailing NUL, which a view built from the bare literal would
    // stop at.
    put_text(glb, std::string_view("BIN\0", 4));
    put(glb, bin);
    return glb;
}

}  // namespace showcase_models
