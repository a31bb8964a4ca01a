/*
 * Packs a renderer mesh handle and a renderer material handle into the 64-bit render key stored in
 * PbrRenderableComponent, and unpacks such a key. Each version and index gets an 8-bit field.
 * check_packable rejects any value that would not fit before anything is shifted, and create
 * builds a component only from a key that packed.
 */
#include "ecs/components/pbr_renderable_component.hpp"

#include <string_view>

#include <fmt/format.h>

#include "style.hpp"

namespace zunt {
namespace {

// One mask serves both as the upper bound for a field and for extracting it again.
constexpr uint64_t kFieldMask = 255;

Status check_packable(std::string_view kind, uint32_t version, uint32_t index) {
    // Version 0 is refused, as are versions and indices above 255. For example, version 256 or
    // index 300 fails, while version 1 with index 255 passes.
    if (version == 0 || version > kFieldMask || index > kFieldMask) {
        return fail(EngineError::Other(fmt::format(
            "Cannot pack {} handle (version {}, index {}) into a render key: the version must be "
            "1 to 255 and the index 0 to 255",
            ZuntStyle::specific_object_style(kind), version, index)));
    }
    return {};
}

}  // namespace

Result<uint64_t> pack_render_key(RendererMeshHandle mesh, RendererMaterialHandle material) {
    // The mesh is checked first, so when both handles are out of range only the mesh error is
    // reported.
    if (Status ok = check_packable("RendererMesh", mesh.version, mesh.index); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (Status ok = check_packable("RendererMaterial", material.version, material.index); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Bits 0 to 10 and 43 upward stay 0. For example, mesh version 1, index 2 with material
    // version 3, index 4 gives (1<<11)|(2<<19)|(3<<27)|(4<<35).
    return (uint64_t{mesh.version} << 11) | (uint64_t{mesh.index} << 19) |
           (uint64_t{material.version} << 27) | (uint64_t{material.index} << 35);
}

RenderKeyParts unpack_render_key(uint64_t key) {
    // Nothing is validated here: each field is masked back to 8 bits, and a key of 0 yields all
    // zeros.
    return RenderKeyParts{
        .mesh_version = static_cast<uint32_t>((key >> 11) & kFieldMask),
        .mesh_index = static_cast<uint32_t>((key >> 19) & kFieldMask),
        .material_version = static_cast<uint32_t>((key >> 27) & kFieldMask),
        .material_index = static_cast<uint32_t>((key >> 35) & kFieldMask),
    };
}

Result<PbrRenderableComponent> PbrRenderableComponent::create(RendererMeshHandle mesh,
                                                              RendererMaterialHandle material,
                                                              float opacity) {
    // A packing error is passed through unchanged, so the caller sees which handle failed.
    Result<uint64_t> key = pack_render_key(mesh, material);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    return PbrRenderableComponent{.mesh = mesh,
                                  .material = material,
                                  .visible = true,
                                  .render_key = *key,
                                  .opacity = opacity};
}

}  // namespace zunt
