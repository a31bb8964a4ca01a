// Rule 6: every GLB file becomes one cooked mesh beside it (extension
// replaced by "cooked_mesh"): the drawn meshes of its scene flattened into
// world space, in draw order, primitive by primitive. Texture coordinates are
// taken as stored. Normals are transformed by the inverse transpose of the
// node's 3 x 3 part (so non-uniform scale keeps them perpendicular), tangents
// by the 3 x 3 part itself; a primitive without tangents gets them from its
// texture coordinates. Every material's textures are written as RGBA8 cooked
// textures beside the mesh: {stem}_{slot}.cooked_tex for the first material,
// {stem}_mat{i}_{slot}.cooked_tex for material i > 0, with the slots albedo,
// normal, metallic_roughness and emissive.
#pragma once

#include <string_view>
#include <vector>

#include "mesh_sources/gltf_source.hpp"
#include "rule.hpp"

namespace zunt::assets {

class GlbToCookedMesh final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*.glb"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    // Those of the first material's four texture files that exist now.
    std::vector<std::filesystem::path> extra_outputs(
        const std::filesystem::path& input) const override;
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "glb_to_cooked_mesh"; }
};

// Writes image `image_index` as a format-1 cooked texture; an index past the
// images writes nothing. 8-bit images of one to four channels are widened to
// RGBA (one channel: grey; two: grey and alpha); others fail naming `input`
// and `label`.
Status write_cooked_tex(const std::vector<GltfImage>& images, std::size_t image_index,
                        const std::filesystem::path& path, std::string_view label,
                        const std::filesystem::path& input);

}  // namespace zunt::assets
