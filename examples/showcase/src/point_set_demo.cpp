#include "point_set_demo.hpp"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <glm/glm.hpp>

namespace showcase {

using namespace zunt;

namespace {

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t remaining() const { return bytes_.size() - at_; }
    bool u8(uint8_t& out) { return take(&out, 1); }
    bool u16(uint16_t& out) { return take(&out, 2); }
    bool u32(uint32_t& out) { return take(&out, 4); }
    // `n` records of `size` bytes; refuses counts the rest of the file cannot hold.
    template <class T>
    bool records(std::vector<T>& out, uint32_t n) {
        if (remaining() / sizeof(T) < n) {
            return false;
        }
        out.resize(n);
        return take(out.data(), sizeof(T) * n);
    }

  private:
    bool take(void* out, size_t size) {
        if (remaining() < size) {
            return false;
        }
        std::memcpy(out, bytes_.data() + at_, size);  // the file and this machine are little-endian
        at_ += size;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// An octahedron of radius 1 with a normal per face.
void add_octahedron(std::vector<MeshVertex>& vertices, std::vector<uint32_t>& indices,
                    glm::vec3 centre, float size) {
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int sx : {0, 1}) {
        for (int sy : {2, 3}) {
            for (int sz : {4, 5}) {
                glm::vec3 a = axes[sx], b = axes[sy], c = axes[sz];
                const glm::vec3 n = glm::normalize(a + b + c);
                if (glm::dot(glm::cross(b - a, c - a), n) < 0.0f) {
                    std::swap(b, c);  // counter-clockwise seen from outside
                }
                const glm::vec3 t = glm::normalize(b - a);
                const auto first = static_cast<uint32_t>(vertices.size());
                for (const glm::vec3 corner : {a, b, c}) {
                    vertices.push_back(
                        MeshVertex{centre + size * corner, {0.5f, 0.5f}, n, t, glm::cross(n, t)});
                }
                indices.insert(indices.end(), {first, first + 1, first + 2});
            }
        }
    }
}

}  // namespace

Result<std::vector<PointGroup>> read_point_set(std::span<const uint8_t> bytes) {
    Reader in(bytes);
    char magic[4] = {};
    uint16_t version = 0, count = 0;
    for (char& c : magic) {
        uint8_t b = 0;
        if (!in.u8(b)) {
            return fail("point set: shorter than its header");
        }
        c = static_cast<char>(b);
    }
    if (std::memcmp(magic, "ZFXB", 4) != 0 || !in.u16(version) || version != 3 || !in.u16(count)) {
        return fail("point set: not a version 3 \"ZFXB\" file");
    }
    std::vector<PointGroup> groups;
    std::array<uint8_t, 3> first_flags{};
    for (uint16_t g = 0; g < count; ++g) {
        PointGroup group;
        uint32_t n = 0;
        if (!in.u8(group.tag) || !in.u32(n) || !in.records(group.positions, n)) {
            return fail(fmt::format("point set: group {} is cut short", g));
        }
        if (!groups.empty() && group.tag <= groups.back().tag) {
            return fail(fmt::format("point set: group {} is out of tag order", g));
        }
        std::array<uint8_t, 3> flags{};
        bool ok = in.u8(flags[0]) && flags[0] <= 1 &&
                  (flags[0] == 0 || in.records(group.normals.emplace(), n)) && in.u8(flags[1]) &&
                  flags[1] <= 1 && (flags[1] == 0 || in.records(group.scales.emplace(), n)) &&
                  in.u8(flags[2]) && flags[2] <= 1 &&
                  (flags[2] == 0 || in.records(group.uvs.emplace(), n));
        if (!ok || (g > 0 && flags != first_flags)) {
            return fail(fmt::format("point set: group {} has bad lists", g));
        }
        first_flags = flags;
        groups.push_back(std::move(group));
    }
    if (in.remaining() != 0) {
        return fail("point set: bytes after the last group");
    }
    return groups;
}

Status add_point_set_demo(Engine& engine, Scene& scene) {
    const std::filesystem::path path = engine.project_root() / "fx" / "ring.dag.fx.bin";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) {
        return fail(fmt::format("cannot read {}", path.string()));
    }
    auto groups = read_point_set(bytes);
    if (!groups) {
        return fail(fmt::format("{}: {}", path.string(), groups.error()->display()));
    }
    // Tag 0: points on the torus; 1: balls packed inside it; 2: the halo.
    const glm::vec3 colours[3] = {{0.1f, 0.6f, 0.9f}, {1.0f, 0.71f, 0.29f}, {0.9f, 0.2f, 0.1f}};
    for (const PointGroup& group : *groups) {
        std::vector<MeshVertex> vertices;
        std::vector<uint32_t> indices;
        for (size_t i = 0; i < group.positions.size(); ++i) {
            const auto& p = group.positions[i];
            // Balls have their radius as scale; the other points have none (or 0).
            const float scale = group.scales ? (*group.scales)[i] : 0.0f;
            add_octahedron(vertices, indices, {p[0], p[1], p[2]}, scale > 0.0f ? scale : 0.022f);
        }
        const std::string name = "point_set_tag_" + std::to_string(group.tag);
        auto mesh = add_mesh(engine, name, std::move(vertices), std::move(indices));
        if (!mesh) {
            return std::unexpected(std::move(mesh.error()));
        }
        auto material = add_pbr_material(engine, {.name = name,
                                                  .base_color = colours[group.tag % 3],
                                                  .roughness = 0.35f,
                                                  .emissive_color = colours[group.tag % 3],
                                                  .emissive_strength = 0.4f});
        if (!material) {
            return std::unexpected(std::move(material.error()));
        }
        auto object = spawn_pbr_object(engine, scene,
                                       {.position = {0.0f, 2.7f, 1.0f},
                                        .rotation = {-35.0f, 0.0f, 0.0f},
                                        .scale = glm::vec3(1.5f)},
                                       *mesh, *material);
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
    }
    return {};
}

}  // namespace showcase
