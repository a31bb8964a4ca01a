// Rule 5: every Wavefront OBJ file becomes a cooked mesh beside it (extension
// replaced by "cooked_mesh") holding its first model. Models of the same name
// (leading and trailing white space removed) are merged into one group, in
// file order; a file of two or more groups
// also gets one file per group, the first included:
// {stem}__{group}.cooked_mesh, where {group} is the group's name with every
// character that is not a letter or digit (of any script) replaced by "_".
// Texture coordinates are flipped (v becomes 1 - v) so that v grows downward
// as in cooked textures; tangent frames come from the texture coordinates.
#pragma once

#include <string>
#include <string_view>

#include "cooked_formats.hpp"
#include "mesh_sources/obj_source.hpp"
#include "rule.hpp"

namespace zunt::assets {

class ObjToCookedMesh final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*.obj"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    // The per-group files, when the file holds two or more groups: exactly
    // the files `build` writes besides the main output, so that a cook after
    // a successful one finds the input up to date. Groups are the reader's
    // models ("o" and "g" statements that are followed by elements) merged
    // by their trimmed names.
    std::vector<std::filesystem::path> extra_outputs(
        const std::filesystem::path& input) const override;
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "obj_to_cooked_mesh"; }
};

// `name` with every character that is not a letter or digit replaced by "_"
// (bytes that are not UTF-8 count as one such character per bad sequence).
std::string sanitize_group_name(std::string_view name);

// The cooked vertices of one model (texture coordinates as the model holds
// them) with tangent frames from its triangles.
CookedMesh assemble_obj_mesh(const ObjModel& model);

// Assembles and writes one model; context "write {:?}".
Status write_cooked_mesh(const ObjModel& model, const std::filesystem::path& path);

}  // namespace zunt::assets
