/*
 * Turns a GLB file into one cooked mesh and the textures of its materials. `build` reads the
 * document with its images decoded, then passes each primitive of each instance's mesh to
 * `append_primitive`, which moves the vertices into world space, supplies flat normals and
 * tangents where the primitive lacks them, and appends everything to one shared `CookedMesh` with
 * shifted indices. The mesh is written first. Textures follow, material by material and slot by
 * slot, through `write_cooked_tex`, and the first failure stops the rest. `extra_outputs` reports
 * only those first-material texture files that already exist, named from the stem as `build` names
 * them.
 */
#include "rules/glb_to_cooked_mesh.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "cooked_formats.hpp"
#include "file_io.hpp"
#include "path_text.hpp"
#include "rules/mesh_tangents.hpp"

namespace zunt::assets {

namespace {

// Indexed by texture slot, so the order must match the slot order of each material's `images`.
// Each entry becomes the suffix of a texture file name.
constexpr std::array<std::string_view, kGltfTextureSlotCount> kSlotNames = {
    "albedo", "normal", "metallic_roughness", "emissive"};
// Same slot order as kSlotNames. These are passed to `write_cooked_tex` as the label in its error
// messages.
constexpr std::array<std::string_view, kGltfTextureSlotCount> kSlotLabels = {
    "base color texture", "normal texture", "metallic_roughness texture", "emissive texture"};

using Vec3 = std::array<float, 3>;

// Divided by its length when that is at least 1e-10.
Vec3 unit(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or tiny vector comes back as it is instead of being divided by almost nothing.
    if (length < 1e-10f)
        return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Only its sign is used, to detect a mirroring transform. The result is the same whether the nine
// values are stored by rows or by columns.
float determinant(const Mat3& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// "R16G16B16A16" and the like.
std::string format_name(int channels, int bits) {
    // Only the first four channels get letters. For example, 3 channels of 16 bits give
    // "R16G16B16".
    static constexpr const char* kChannels[] = {"R", "G", "B", "A"};
    std::string name;
    for (int c = 0; c < channels && c < 4; ++c)
        name += fmt::format("{}{}", kChannels[c], bits);
    return name;
}

// The primitive with a vertex of its own for every corner of every triangle,
// each with its triangle's normal (unit length, zero for a triangle without
// area): the flat normals glTF asks for when a primitive has none.
GltfPrimitive flat_shaded(const GltfPrimitive& p) {
    GltfPrimitive out;
    out.has_indices = p.has_indices;
    // One output vertex per index. For example, indices {0,1,2, 2,1,3} give six vertices, two of
    // them copies of vertex 2.
    const std::size_t corners = p.indices.size();
    out.positions.reserve(corners);
    out.normals.reserve(corners);
    out.indices.resize(corners);
    // An empty attribute is left empty, so an absent attribute stays absent instead of becoming a
    // vector of copied values.
    const auto copy = [&](const auto& from, auto& to) {
        if (from.empty())
            return;
        to.reserve(corners);
        for (const std::uint32_t i : p.indices)
            to.push_back(from[i]);
    };
    copy(p.positions, out.positions);
    copy(p.uvs, out.uvs);
    copy(p.tangents, out.tangents);
    for (std::size_t t = 0; t + 2 < corners; t += 3) {
        const Vec3& a = out.positions[t];
        const Vec3& b = out.positions[t + 1];
        const Vec3& c = out.positions[t + 2];
        // Edges are taken in double so that tiny or far-off triangles lose less precision before
        // the cross product. For example, a=(0,0,0), b=(1,0,0), c=(0,1,0) give n=(0,0,1) and
        // length 1.
        const double e1[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
        const double e2[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        Vec3 normal{0, 0, 0};
        // A triangle without area gives length 0, and an overflowing one gives infinity or NaN.
        // Both keep the zero normal.
        if (length > 0 && std::isfinite(length)) {
            normal = {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                      static_cast<float>(n[2] / length)};
        }
        for (std::size_t k = t; k < t + 3; ++k)
            out.normals.push_back(normal);
    }
    // Each corner now has its own vertex, so the indices become simply 0, 1, 2, and so on.
    for (std::size_t k = 0; k < corners; ++k)
        out.indices[k] = static_cast<std::uint32_t>(k);
    return out;
}

// Appends one primitive of one drawn mesh to `mesh`. A primitive without
// normals is shaded flat; one without texture coordinates has (0, 0)
// throughout, and so keeps the default tangent frame.
Status append_primitive(const GltfPrimitive& given, const Mat4& world, const std::string& where,
                        CookedMesh& mesh) {
    // `flat` must outlive the reference `p`. When the primitive already has normals, `flat` stays
    // empty and unused.
    const GltfPrimitive flat = given.normals.empty() ? flat_shaded(given) : GltfPrimitive{};
    const GltfPrimitive& p = given.normals.empty() ? flat : given;
    const std::size_t base = mesh.vertices.size();
    // Checked before any shifting, so each index i + base stays within 32 bits as long as the
    // primitive's indices are below its vertex count.
    if (base + p.positions.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(fmt::format("{}: more vertices than 32-bit indices can reach", where));

    // The plain 3 x 3 part moves tangents and decides mirroring. The normal matrix moves normals.
    const Mat3 linear = upper_3x3(world);
    const Mat3 normals = normal_matrix(world);
    const bool has_tangents = !p.tangents.empty();
    std::vector<CookedVertex> vertices(p.positions.size());
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        CookedVertex& v = vertices[k];
        v.position = transform_point(world, p.positions[k]);
        v.normal = unit(mat3_mul(normals, p.normals[k]));
        // Without stored tangents, (1, 0, 0) with handedness 1 is used for now. `compute_tangents`
        // later overwrites it wherever the texture coordinates span an area.
        const std::array<float, 4> t =
            has_tangents ? p.tangents[k] : std::array<float, 4>{1, 0, 0, 1};
        v.tangent = unit(mat3_mul(linear, {t[0], t[1], t[2]}));
        // The bitangent is the handedness w times normal x tangent. For example, normal (0,0,1),
        // tangent (1,0,0) and w = -1 give (0,-1,0).
        const Vec3 b = cross(v.normal, v.tangent);
        v.bitangent = {t[3] * b[0], t[3] * b[1], t[3] * b[2]};
        v.tex_coord = p.uvs.empty() ? std::array<float, 2>{0, 0} : p.uvs[k];
    }
    // Every vertex is transformed before this check runs. The error names the first non-finite
    // vertex by its index within this primitive.
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        const Vec3& q = vertices[k].position;
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]))
            return fail(
                fmt::format("{}: vertex {} is not finite after its node's transform", where, k));
    }
    // This runs on the world-space vertices of this primitive alone, using its own local indices
    // before they are shifted.
    if (!has_tangents)
        compute_tangents(vertices, p.indices);
    // A mirroring transform turns every triangle over; swapping two corners
    // turns it back, so that the front faces stay in front. (The tangent
    // sums do not depend on the corners' order.)
    const std::size_t first = mesh.indices.size();
    for (const std::uint32_t i : p.indices)
        mesh.indices.push_back(static_cast<std::uint32_t>(i + base));
    // A negative determinant means a mirror. For example, scale (-1, 1, 1) gives -1, and the
    // corners (0, 1, 2) become (0, 2, 1).
    if (determinant(linear) < 0.0f) {
        for (std::size_t t = first; t + 2 < mesh.indices.size(); t += 3)
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    }
    // `base` was taken before this append, which is why the shifted indices above point at these
    // vertices.
    mesh.vertices.insert(mesh.vertices.end(), vertices.begin(), vertices.end());
    return {};
}

std::string texture_stem(const std::filesystem::path& input) {
    // The lossy conversion still yields a name when the stem is not valid UTF-8.
    return lossy_utf8(file_stem(input));
}

}  // namespace

Status write_cooked_tex(const std::vector<GltfImage>& images, std::size_t image_index,
                        const std::filesystem::path& path, std::string_view label,
                        const std::filesystem::path& input) {
    // An index past the image list counts as no image and succeeds without writing anything.
    if (image_index >= images.size())
        return {};
    const GltfImage& image = images[image_index];
    const std::string where = fmt::format("{}: {}", quote_path(input), label);
    // A PNG comes cooked already.
    if (!image.cooked.empty()) {
        // Already-cooked bytes are written unchanged. An error gets two layers of context: the
        // write, then the image.
        return context(context(write_file_bytes(path, image.cooked),
                               fmt::format("write_rtex {}", quote_path(path))),
                       where);
    }
    // Only 8-bit images with 1 to 4 channels can be widened. For example, a 16-bit RGBA image
    // fails as "R16G16B16A16".
    if (image.bits != 8 || image.channels < 1 || image.channels > 4) {
        return fail(fmt::format("{}: {}: unsupported GLB image format: {}", quote_path(input),
                                label, format_name(image.channels, image.bits)));
    }
    // Multiplied in size_t so that large 32-bit dimensions do not overflow.
    const std::size_t pixels = std::size_t{image.width} * image.height;
    const auto channels = static_cast<std::size_t>(image.channels);
    // The reader's images are checked to hold exactly this many bytes.
    if (image.pixels.size() != pixels * channels)
        fatal_stop("Critical: a decoded GLB image does not match its size");
    // Four channels are written as they are, without a second copy.
    if (channels == 4) {
        return context(write_rtex(path, image.width, image.height, image.pixels), where);
    }
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = image.pixels.data() + i * channels;
        std::uint8_t* out = rgba.data() + i * 4;
        // One channel becomes grey with alpha 255, two become grey plus alpha, and three get alpha
        // 255.
        switch (channels) {
            case 1:
                out[0] = out[1] = out[2] = in[0];
                out[3] = 255;
                break;
            case 2:  // luminance and alpha
                out[0] = out[1] = out[2] = in[0];
                out[3] = in[1];
                break;
            case 3:
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
                break;
            default:
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = in[3];
                break;
        }
    }
    return context(write_rtex(path, image.width, image.height, rgba), where);
}

std::filesystem::path GlbToCookedMesh::output_for(const std::filesystem::path& input) const {
    // The output keeps the same directory and stem; only the extension changes.
    return with_extension(input, "cooked_mesh");
}

std::vector<std::filesystem::path> GlbToCookedMesh::extra_outputs(
    const std::filesystem::path& input) const {
    const std::string raw = file_stem(input);
    // A stem that is not UTF-8 becomes empty, which gives names such as "_albedo.cooked_tex".
    const std::string stem = is_utf8(raw) ? raw : std::string();
    std::vector<std::filesystem::path> outputs;
    for (const std::string_view slot : kSlotNames) {
        std::filesystem::path path =
            input.parent_path() / fmt::format("{}_{}.cooked_tex", stem, slot);
        // The error_code overload turns a failed check into "absent" instead of throwing.
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored))
            outputs.push_back(std::move(path));
    }
    return outputs;
}

Status GlbToCookedMesh::build(const std::filesystem::path& input,
                              const std::filesystem::path& output) const {
    // Images are decoded so that each one carries either cooked bytes or raw pixels for
    // `write_cooked_tex`.
    auto document = read_gltf_file(input, {.format_name = "GLB", .decode_images = true});
    if (!document)
        return std::unexpected(std::move(document.error()));
    // A file that defines meshes but draws none still fails here.
    if (document->instances.empty())
        return fail(fmt::format("{}: no meshes in GLB", quote_path(input)));

    CookedMesh mesh;
    for (const GltfInstance& instance : document->instances) {
        const GltfMesh& source = document->meshes[instance.mesh];
        for (std::size_t p = 0; p < source.primitives.size(); ++p) {
            // Error context: the file, the mesh label and the primitive number.
            const std::string where = fmt::format("{}: {} primitive {}", quote_path(input),
                                                  gltf_mesh_label(*document, instance.mesh), p);
            if (auto s = append_primitive(source.primitives[p], instance.world, where, mesh); !s)
                return s;
        }
    }
    // The mesh is written before any texture, so a later texture failure leaves the mesh file in
    // place.
    if (auto s = write_cooked_mesh(mesh, output); !s)
        return s;

    const std::filesystem::path dir = output.parent_path();
    const std::string stem = texture_stem(input);
    for (std::size_t i = 0; i < document->materials.size(); ++i) {
        for (std::size_t slot = 0; slot < kGltfTextureSlotCount; ++slot) {
            const std::optional<std::size_t>& image = document->materials[i].images[slot];
            if (!image)
                continue;
            // For example, stem "crate", material 2 and the normal slot give
            // "crate_mat2_normal.cooked_tex".
            const std::string file =
                i == 0 ? fmt::format("{}_{}.cooked_tex", stem, kSlotNames[slot])
                       : fmt::format("{}_mat{}_{}.cooked_tex", stem, i, kSlotNames[slot]);
            if (auto s = write_cooked_tex(document->images, *image, dir / file, kSlotLabels[slot],
                                          input);
                !s)
                return s;
        }
    }
    return {};
}

}  // namespace zunt::assets
