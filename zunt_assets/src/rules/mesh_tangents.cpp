/*
 * Derives per-vertex tangent frames from the texture coordinates of the triangles. Each triangle's
 * tangent and bitangent come from solving its two edges in texture space. These are summed into
 * its three corners and then averaged and normalised per vertex. The helpers do only vector
 * subtraction and the mean-and-normalise step.
 */
#include "rules/mesh_tangents.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Divides the sum by the count, then by its length unless that is below 1e-10.
Vec3 mean_direction(const Vec3& sum, float count) {
    // Dividing by the count does not change the direction; it only decides whether the length
    // clears the 1e-10 threshold.
    const Vec3 mean = {sum[0] / count, sum[1] / count, sum[2] / count};
    const float length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    if (length < 1e-10f)
        return mean;
    return {mean[0] / length, mean[1] / length, mean[2] / length};
}

}  // namespace

void compute_tangents(std::span<CookedVertex> vertices, std::span<const std::uint32_t> indices) {
    std::vector<Vec3> tangents(vertices.size(), Vec3{0, 0, 0});
    std::vector<Vec3> bitangents(vertices.size(), Vec3{0, 0, 0});
    std::vector<std::uint32_t> counts(vertices.size(), 0);
    // One or two trailing indices that form no full triangle are ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t i[3] = {indices[t], indices[t + 1], indices[t + 2]};
        // The readers check every index; this guards memory all the same.
        if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size())
            fatal_stop("Critical: a mesh index lies past its vertices");
        const CookedVertex& v0 = vertices[i[0]];
        const CookedVertex& v1 = vertices[i[1]];
        const CookedVertex& v2 = vertices[i[2]];
        const Vec3 e1 = sub(v1.position, v0.position);
        const Vec3 e2 = sub(v2.position, v0.position);
        const float du1 = v1.tex_coord[0] - v0.tex_coord[0];
        const float dv1 = v1.tex_coord[1] - v0.tex_coord[1];
        const float du2 = v2.tex_coord[0] - v0.tex_coord[0];
        const float dv2 = v2.tex_coord[1] - v0.tex_coord[1];
        // The determinant of the texture-space edge matrix. For example, UVs (0,0), (1,0), (0,1)
        // give det 1, so the tangent equals edge e1 and the bitangent equals edge e2.
        const float det = du1 * dv2 - dv1 * du2;
        // A triangle without texture area is skipped entirely and adds nothing to any corner's
        // count.
        if (std::fabs(det) < 1e-8f)
            continue;
        const float r = 1.0f / det;
        Vec3 tangent{};
        Vec3 bitangent{};
        for (int c = 0; c < 3; ++c) {
            tangent[c] = (e1[c] * dv2 - e2[c] * dv1) * r;
            bitangent[c] = (e2[c] * du1 - e1[c] * du2) * r;
        }
        // A repeated index within one triangle adds that triangle's contribution to the vertex
        // twice.
        for (const std::uint32_t k : i) {
            for (int c = 0; c < 3; ++c) {
                tangents[k][c] += tangent[c];
                bitangents[k][c] += bitangent[c];
            }
            ++counts[k];
        }
    }
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        // A vertex touched by no usable triangle keeps the tangent and bitangent it came in with.
        if (counts[k] == 0)
            continue;
        const auto count = static_cast<float>(counts[k]);
        vertices[k].tangent = mean_direction(tangents[k], count);
        vertices[k].bitangent = mean_direction(bitangents[k], count);
    }
}

}  // namespace zunt::assets
