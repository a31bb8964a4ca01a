// The showcase's two model sources, written by showcase_assets and cooked by
// the build's cook like any artist's file:
//   models/ring.obj    a torus as Wavefront OBJ text, with texture coordinates
//                      and normals (cooked into models/ring.cooked_mesh)
//   models/crate.glb   a bevel-less crate as a GLB, its node turned and lifted,
//                      with an embedded base-colour PNG (cooked into
//                      models/crate.cooked_mesh and models/crate_albedo.cooked_tex)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace showcase_models {

std::string ring_obj();

// The crate's base-colour image: planks with dark seams, RGBA rows from the top.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};
Pixels crate_texture();

// The GLB file around the crate's base-colour image, already encoded as PNG.
std::vector<uint8_t> crate_glb(const std::vector<uint8_t>& base_color_png);

}  // namespace showcase_models
