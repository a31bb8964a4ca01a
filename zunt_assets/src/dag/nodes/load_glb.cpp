// The glTF half of LoadMesh: a GLB container or a glTF JSON text, read by the
// shared glTF reader. Every mesh instance of the default scene (or the first
// scene, or every mesh once when there is none) is added with its world
// matrix: positions by the whole matrix, normals by its upper 3 x 3 part and
// then normalised. Primitives that draw points or lines are left out with a
// line naming them; a vertex without normal has (0, 1, 0), one without
// texture coordinate (0, 0).
#include <fmt/format.h>

#include <cmath>

#include "build_context.hpp"
#include "dag/nodes/load_mesh.hpp"
#include "mesh_sources/gltf_source.hpp"
#include "path_text.hpp"

namespace zunt::assets {

Result<GeometryData> load_glb(const std::filesystem::path& path) {
    const std::string quoted = quote_path(path);
    auto document = read_gltf_file(path, GltfReadOptions{.format_name = "glTF",
                                                         .decode_images = false,
                                                         .skip_non_triangles = true,
                                                         .accept_short_attributes = true});
    if (!document) {
        // A primitive without positions is named without the place inside
        // the document.
        if (document.error()->display().ends_with(": missing positions"))
            return fail(fmt::format("{}: missing positions", quoted));
        return std::unexpected(std::move(document.error()));
    }
    if (document->instances.empty())
        return fail(fmt::format("{}: no meshes", quoted));
    // Only triangles are read; each primitive of points or lines is named.
    for (const std::string& skipped : document->skipped) {
        build_note(
            fmt::format("[LoadMesh] {}: skipped {}: it draws no triangles\n", quoted, skipped));
    }

    GeometryData geo;
    for (const GltfInstance& instance : document->instances) {
        const Mat4& m = instance.world;
        const Mat3 n3 = upper_3x3(m);
        for (const GltfPrimitive& primitive : document->meshes[instance.mesh].primitives) {
            const std::uint64_t base = geo.positions.size();
            const std::size_t count = primitive.positions.size();
            for (std::size_t j = 0; j < count; ++j) {
                geo.positions.push_back(transform_point(m, primitive.positions[j]));
                const Vec3 normal =
                    j < primitive.normals.size() ? primitive.normals[j] : Vec3{0.0f, 1.0f, 0.0f};
                Vec3 t = mat3_mul(n3, normal);
                const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                if (!(len < 1e-10f))
                    t = {t[0] / len, t[1] / len, t[2] / len};
                geo.normals.push_back(t);
                geo.uvs.push_back(j < primitive.uvs.size() ? primitive.uvs[j] : Vec2{0.0f, 0.0f});
            }
            if (primitive.has_indices || base + count <= (std::uint64_t{1} << 32)) {
                for (const std::uint32_t index : primitive.indices)
                    geo.indices.push_back(static_cast<std::uint32_t>(base + index));
            }
        }
    }
    if (geo.positions.empty())
        return fail(fmt::format("{}: meshes contain no vertices", quoted));
    return geo;
}

}  // namespace zunt::assets
