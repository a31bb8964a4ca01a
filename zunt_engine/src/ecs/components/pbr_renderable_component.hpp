// A mesh drawn with a material by the PBR passes.
//
// The passes read the GPU mesh and material from `render_key`, which packs
// both handles in 8-bit fields (bit 0 least significant):
//   bits 11-18 mesh version, 19-26 mesh index,
//   bits 27-34 material version, 35-42 material index.
// A handle fits only while its version is 1 to 255 and its index below 256;
// `pack_render_key` refuses any other handle instead of truncating it into
// another resource's handle.
#pragma once

#include <cstdint>

#include "error.hpp"
#include "handles.hpp"

namespace zunt {

struct RenderKeyParts {
    uint32_t mesh_version = 0;
    uint32_t mesh_index = 0;
    uint32_t material_version = 0;
    uint32_t material_index = 0;
};

Result<uint64_t> pack_render_key(RendererMeshHandle mesh, RendererMaterialHandle material);
RenderKeyParts unpack_render_key(uint64_t key);

struct PbrRenderableComponent {
    // What the game chose; the passes read only the fields after these.
    RendererMeshHandle mesh;
    RendererMaterialHandle material;

    bool visible = true;  // only visible entities are drawn
    uint64_t render_key = 0;
    // At 1 or above drawn by the opaque pass, below 1 by the translucent pass.
    float opacity = 1.0f;

    // A visible renderable with the key packed from both handles.
    static Result<PbrRenderableComponent> create(RendererMeshHandle mesh,
                                                 RendererMaterialHandle material,
                                                 float opacity = 1.0f);
};

}  // namespace zunt
