// Reading glTF 2.0 files (the GLB container or the JSON text) through the
// packaged glTF reader, shared by the mesh rule and the point-set graph's
// mesh-loading node.
//
// The reader checks little, so everything taken from the document is checked
// here before it is used: accessor ranges against their buffer views, views
// against their buffers, component and element types, node, mesh, skin,
// texture and scene indices, node cycles, and index values against the
// primitive's vertex count. Triangle strips and fans become triangle lists;
// points and lines fail, as does a triangle list that is not a whole number of
// triangles. Nothing is transformed here: callers apply the instances'
// matrices as they need to.
//
// Matrices are row-major: element (i, j) is row i, column j, at [4 i + j],
// translation in column 3 (the file's column-major matrices are transposed).
//
// Sections: matrices; document; reading.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

// --- Matrices ------------------------------------------------------------------

using Mat4 = std::array<float, 16>;
using Mat3 = std::array<float, 9>;  // row-major as well

Mat4 mat4_identity();
// The product a x b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
// M x (p, 1), its x, y, z.
std::array<float, 3> transform_point(const Mat4& m, const std::array<float, 3>& p);
// The upper-left 3 x 3 part.
Mat3 upper_3x3(const Mat4& m);
// The matrix for normals: the inverse transpose of the upper 3 x 3 part, or
// that part itself when it is singular (the normals are normalised after
// either, so only its directions matter).
Mat3 normal_matrix(const Mat4& m);
std::array<float, 3> mat3_mul(const Mat3& m, const std::array<float, 3>& v);

// --- Document ------------------------------------------------------------------

struct GltfPrimitive {
    std::vector<std::array<float, 3>> positions;
    // Each of these lists is empty or holds one entry per position (or
    // fewer, with `accept_short_attributes`).
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;  // set 0, as stored (v not flipped)
    std::vector<std::array<float, 4>> tangents;
    // A triangle list, each index below the vertex count. Without indices in
    // the file these are 0, 1, ..., count - 1 (before strips and fans are
    // unrolled) and `has_indices` is false.
    std::vector<std::uint32_t> indices;
    bool has_indices = false;
};

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;
};

// One drawn mesh.
struct GltfInstance {
    std::size_t mesh = 0;  // index into `GltfDocument::meshes`
    Mat4 world{};          // the identity for a skinned node
};

// A decoded image: `channels` channels of `bits` bits each (8 or 16), rows
// from the top; 16-bit samples in host order. A PNG of 8 bits or fewer is
// decoded by the PNG rule's decoder straight into its cooked texture, the
// one copy of its pixels that is kept: `cooked` holds that whole file
// (format 1, as the PNG rule writes it), `pixels` is empty and `channels` is
// 4. Other images (16-bit PNGs, other formats) come from the glTF reader's
// image decoder as stored, in `pixels`.
struct GltfImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bits = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> cooked;
};

enum class GltfTextureSlot { albedo = 0, normal = 1, metallic_roughness = 2, emissive = 3 };
inline constexpr std::size_t kGltfTextureSlotCount = 4;

struct GltfMaterial {
    // Per slot: empty when the material has no such texture, else the index
    // of the texture's source image (kGltfNoImage when the texture has none).
    std::array<std::optional<std::size_t>, kGltfTextureSlotCount> images;
};
inline constexpr std::size_t kGltfNoImage = static_cast<std::size_t>(-1);

struct GltfDocument {
    // Every mesh of the document, in order; only those an instance draws are
    // read (the others keep just their names).
    std::vector<GltfMesh> meshes;
    // The drawn meshes: from the default scene (else the first scene), depth
    // first with the last root and the last child visited first; without any
    // scene every mesh once with the identity.
    std::vector<GltfInstance> instances;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images;  // empty unless images are decoded
    // With `skip_non_triangles`: each primitive left out, as
    // `mesh 0 "Body" primitive 1 (mode 1, lines)`.
    std::vector<std::string> skipped;
};

// --- Reading -------------------------------------------------------------------

struct GltfReadOptions {
    // The word in the import context "parse {} {:?}" ("GLB" or "glTF").
    std::string_view format_name = "glTF";
    // Decode the embedded images (they are needed only for textures).
    bool decode_images = true;
    // Leave out primitives that draw points or lines, naming each in
    // `GltfDocument::skipped`, instead of failing the file.
    bool skip_non_triangles = false;
    // Keep normal, texture-coordinate and tangent lists shorter than the
    // positions as they are (the caller fills in the rest) instead of
    // failing the file.
    bool accept_short_attributes = false;
};

// The name of a mesh in messages: `mesh 2 "Body"`, or `mesh 2` without a name.
std::string gltf_mesh_label(const GltfDocument& document, std::size_t mesh);

// Parses a document from memory: a GLB container when the bytes begin with
// "glTF", else the JSON text. Buffers and images that the document names by
// URI are read relative to `base_dir`; with no base directory they are refused.
// Every failure names `source` (in quoted form): an import failure with the
// context "parse {format_name} {:?}", a failed check as "{:?}: ...".
Result<GltfDocument> parse_gltf(std::span<const std::uint8_t> bytes,
                                const std::filesystem::path& source,
                                const std::optional<std::filesystem::path>& base_dir,
                                const GltfReadOptions& options = {});

// Reads the file (context "read {:?}") and parses it with its directory as
// the base directory.
Result<GltfDocument> read_gltf_file(const std::filesystem::path& path,
                                    const GltfReadOptions& options = {});

}  // namespace zunt::assets
