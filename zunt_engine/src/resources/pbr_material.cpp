/*
 * Turns a PBR material into a Material on the lit shader and adds its GPU twin. initialize looks
 * up the lit shader by its default name, builds the Material through as_lit_material and hands it
 * to Material::initialize; add_pbr_material gives the PBRMaterial to the engine.
 */
#include "resources/pbr_material.hpp"

#include "engine.hpp"
#include "resources/default_resources.hpp"
#include "resources/shader.hpp"

namespace zunt {

Material PBRMaterial::as_lit_material(ShaderHandle lit_shader) const {
    MaterialBuilder builder = Material::create(name);
    // Packs the scalars into four vec4 parameters: roughness 0.3 lands in pbr_base's fourth
    // component after base colour, and pbr_misc pads opacity with three zeros.
    builder.shader(lit_shader)
        .vec4_parameter("pbr_base", base_color.r, base_color.g, base_color.b, roughness)
        .vec4_parameter("pbr_factors", metallic, emissive_strength, clear_coat_roughness,
                        clear_coat)
        .vec4_parameter("pbr_sss", subsurface, emissive_color.r, emissive_color.g, emissive_color.b)
        .vec4_parameter("pbr_misc", opacity, 0.0f, 0.0f, 0.0f);
    // Each slot name is paired with a pointer to its optional field, so a texture that is not set
    // makes no texture call.
    const std::pair<const char*, const std::optional<TextureHandle>*> slots[] = {
        {"color", &base_color_texture},
        {"normal", &normal_texture},
        {"metallic_roughness", &metallic_roughness_texture},
        {"emissive", &emissive_texture},
    };
    for (const auto& [slot, texture] : slots) {
        if (*texture) {
            builder.texture(slot, **texture);
        }
    }
    return builder.build();
}

Status PBRMaterial::initialize(Engine& engine) {
    Result<ShaderHandle> lit =
        engine.resource_manager().get_resource_handle<Shader>(default_resources::kLitShader);
    // When the lit shader is not found, the lookup's own error is returned unchanged.
    if (!lit) {
        return std::unexpected(std::move(lit.error()));
    }
    // Validates the textures and adds the GPU material under this name; the
    // CPU-side Material itself is not kept.
    Material material = as_lit_material(*lit);
    return material.initialize(engine);
}

Result<PBRMaterialHandle> add_pbr_material(Engine& engine, PBRMaterial material) {
    return engine.add_resource_internal(std::move(material));
}

}  // namespace zunt
