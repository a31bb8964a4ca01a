/*
 * Turns the cooked point-set file into scene objects. add_point_set_demo reads the whole file and
 * parses it with read_point_set. For each tag group it builds one mesh of small octahedra, one
 * emissive material coloured by tag and one entity. All entities share the same transform, so the
 * groups stay aligned with each other.
 */
#include "point_set_demo.hpp"

#include "point_set_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>

#include <glm/glm.hpp>

namespace showcase {

using namespace zunt;

namespace {

// An octahedron of radius 1 with a normal per face.
void add_octahedron(std::vector<MeshVertex>& vertices, std::vector<uint32_t>& indices,
                    glm::vec3 centre, float size) {
    // The eight faces each take one of ±x, one of ±y and one of ±z. Vertices are not shared, so
    // each shape adds 24 vertices and 24 indices.
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int sx : {0, 1}) {
        for (int sy : {2, 3}) {
            for (int sz : {4, 5}) {
                glm::vec3 a = axes[sx], b = axes[sy], c = axes[sz];
                const glm::vec3 n = glm::normalize(a + b + c);
                // Example: for -x, +y, +z the edge cross product is (1,-1,-1) while n points along
                // (-1,1,1), so b and c swap. For +x, +y, +z the cross product is (1,1,1) and they
                // stay.
                if (glm::dot(glm::cross(b - a, c - a), n) < 0.0f) {
                    std::swap(b, c);  // counter-clockwise seen from outside
                }
                // The tangent runs along the first edge, and the bitangent completes a frame with
                // the face normal; the UV is a constant 0.5, 0.5.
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

Status add_point_set_demo(Engine& engine, Scene& scene) {
    const std::filesystem::path path = engine.project_root() / "fx" / "ring.dag.fx.bin";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    // Reading to the end sets eof, so only a stream that failed before reaching the end, such as
    // one that never opened, is reported.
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
        // Tags rise strictly from group to group, so each name is distinct.
        const std::string name = "point_set_tag_" + std::to_string(group.tag);
        auto mesh = add_mesh(engine, name, std::move(vertices), std::move(indices));
        if (!mesh) {
            return std::unexpected(std::move(mesh.error()));
        }
        // Colours repeat every three tags: tag 4 takes colours[1].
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
