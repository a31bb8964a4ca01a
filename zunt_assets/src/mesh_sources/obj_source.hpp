// Reading Wavefront OBJ files through the packaged OBJ reader, shared by the
// mesh rule and the point-set graph's mesh-loading node.
//
// The reader gives each face corner its own position, texture-coordinate and
// normal index; a model here has one vertex per distinct (position, texture
// coordinate, normal) triple, in order of first use, and one index per
// corner. Object ("o") and group ("g") statements both start a model; a
// model's name has leading and trailing white space removed, and a model
// without a name is "unnamed_object". Every index is checked against the
// file's lists: a corner that names a vertex, texture coordinate or normal
// the file does not have fails with an error naming the model (and, from
// `read_obj_file`, the file).
//
// Faces of more than three corners are split into triangles that keep the
// face's winding and cover exactly its area, concave faces included; a face
// that cannot be split (its edges cross), a face of fewer than three corners
// and a position, normal or texture coordinate that is not a finite number
// fail with the line they are on.
// Materials are never read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

struct ObjReadOptions {
    // Store 1 - v, so that v grows downward as in cooked textures.
    bool flip_v = false;
    // The normal of a corner that has none.
    std::array<float, 3> default_normal{0.0f, 0.0f, 0.0f};
    // Give a vertex whose corners have no normal the normalised sum of the
    // normals of the model's triangles that use it, each weighted by its
    // area: faces that share a vertex are shaded smooth across it, corners
    // that are separate vertices (other texture coordinates, other objects)
    // stay flat. A vertex whose triangles have no area keeps the default.
    bool compute_missing_normals = false;
    // Clip every face by testing all of its corners, as faces of a few
    // dozen corners are: the same triangles, in time that grows with the
    // square of the corners. For checking the faster search of large faces.
    bool plain_clipping = false;
};

struct ObjModel {
    std::string name;  // "unnamed_object" when the file gives none
    // One entry per vertex in all three lists. A corner without a texture
    // coordinate gets (0, 0) (before the flip); one without a normal gets the
    // default normal.
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    // Three per triangle of the (triangulated) faces; each below the vertex count.
    std::vector<std::uint32_t> indices;
    // Point ("p") and line ("l") elements are kept apart from the triangles:
    // one index per point, two per line segment (a polyline of n vertices
    // gives n - 1 segments). Each below the vertex count.
    std::vector<std::uint32_t> point_indices;
    std::vector<std::uint32_t> line_indices;
};

inline constexpr std::string_view kObjUnnamedModel = "unnamed_object";

// Parses OBJ text. An empty list means the text holds no model; callers
// decide whether that is an error. Messages name the model, not the file:
// callers add the context that names it.
Result<std::vector<ObjModel>> parse_obj(std::string_view text, const ObjReadOptions& options = {});

// The names of the models `parse_obj` makes of `text`, in order, one entry
// per model (a name used twice appears twice). Only the statements are
// looked at, not the numbers, so this is cheap enough to ask on every cook;
// for text that `parse_obj` accepts the names are exactly those of its models.
std::vector<std::string> obj_model_names(std::string_view text);

// Reads and parses a file; every failure has the context "load obj {:?}" (the
// path in quoted form).
Result<std::vector<ObjModel>> read_obj_file(const std::filesystem::path& path,
                                            const ObjReadOptions& options = {});

}  // namespace zunt::assets
