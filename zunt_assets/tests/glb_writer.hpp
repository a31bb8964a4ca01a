// A small GLB writer for tests: builds the JSON document and one binary
// chunk, so each test states just the pieces its case needs and can then
// break them.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zunt::assets::test_support {

inline constexpr int kGlUnsignedByte = 5121;
inline constexpr int kGlUnsignedShort = 5123;
inline constexpr int kGlUnsignedInt = 5125;
inline constexpr int kGlFloat = 5126;

class GlbWriter {
  public:
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    std::vector<std::uint8_t> bin;

    // A buffer view over `bytes`, appended to the binary chunk at a 4-byte
    // boundary.
    int view(const std::vector<std::uint8_t>& bytes, int stride = 0) {
        while (bin.size() % 4 != 0)
            bin.push_back(0);
        nlohmann::json v = {
            {"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (stride != 0)
            v["byteStride"] = stride;
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return append("bufferViews", v);
    }

    int accessor(int view_index, int component_type, std::size_t count, const std::string& type,
                 std::size_t byte_offset = 0) {
        return append("accessors", {{"bufferView", view_index},
                                    {"componentType", component_type},
                                    {"count", count},
                                    {"type", type},
                                    {"byteOffset", byte_offset}});
    }

    template <std::size_t N>
    int floats(const std::vector<std::array<float, N>>& values) {
        std::vector<std::uint8_t> bytes(values.size() * N * 4);
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        static const char* types[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        return accessor(view(bytes), kGlFloat, values.size(), types[N]);
    }

    int indices_u16(const std::vector<std::uint16_t>& values) {
        std::vector<std::uint8_t> bytes(values.size() * 2);
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        return accessor(view(bytes), kGlUnsignedShort, values.size(), "SCALAR");
    }

    int indices_u32(const std::vector<std::uint32_t>& values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        return accessor(view(bytes), kGlUnsignedInt, values.size(), "SCALAR");
    }

    // An image stored in the binary chunk, and a texture of it.
    int png_texture(const std::vector<std::uint8_t>& png) {
        const int image = append("images", {{"bufferView", view(png)}, {"mimeType", "image/png"}});
        return append("textures", {{"source", image}});
    }

    int mesh(const nlohmann::json& primitives) {
        return append("meshes", {{"primitives", primitives}});
    }
    int node(const nlohmann::json& node) { return append("nodes", node); }
    int scene(const std::vector<int>& roots) { return append("scenes", {{"nodes", roots}}); }

    int append(const std::string& list, const nlohmann::json& item) {
        if (!doc.contains(list))
            doc[list] = nlohmann::json::array();
        doc[list].push_back(item);
        return static_cast<int>(doc[list].size()) - 1;
    }

    // The GLB container: header, JSON chunk padded with blanks, BIN chunk
    // padded with zeros (left out when there is no binary data).
    std::vector<std::uint8_t> glb() const {
        nlohmann::json d = doc;
        if (!bin.empty())
            d["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
        std::string json = d.dump();
        while (json.size() % 4 != 0)
            json.push_back(' ');
        std::vector<std::uint8_t> data = bin;
        while (data.size() % 4 != 0)
            data.push_back(0);
        std::vector<std::uint8_t> out;
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const std::size_t total = 12 + 8 + json.size() + (data.empty() ? 0 : 8 + data.size());
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32(static_cast<std::uint32_t>(total));
        u32(static_cast<std::uint32_t>(json.size()));
        out.insert(out.end(), {'J', 'S', 'O', 'N'});
        out.insert(out.end(), json.begin(), json.end());
        if (!data.empty()) {
            u32(static_cast<std::uint32_t>(data.size()));
            out.insert(out.end(), {'B', 'I', 'N', 0});
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
};

// One triangle in the xy plane facing +z, with texture coordinates, as a
// primitive of the writer's document.
inline nlohmann::json triangle_primitive(GlbWriter& w) {
    const int positions = w.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int normals = w.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const int uvs = w.floats<2>({{0, 0}, {1, 0}, {0, 1}});
    const int indices = w.indices_u16({0, 1, 2});
    return {{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
            {"indices", indices}};
}

}  // namespace zunt::assets::test_support
