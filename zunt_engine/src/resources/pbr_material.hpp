// A PBR material of the game: the factors and textures that the PBR passes
// shade with. Initialisation builds its GPU twin, a RendererMaterial of the
// same name on the default lit shader, whose parameter block is
//   pbr_base    (base colour r, g, b; roughness)
//   pbr_factors (metallic; emissive strength; clear-coat roughness;
//                clear-coat strength)
//   pbr_sss     (subsurface strength; emissive colour r, g, b)
//   pbr_misc    (opacity; unused)
// and whose texture slots take the given textures or, where none is given,
// the default texture of the slot's kind.
//
//   PBRMaterial gold{.name = "gold", .base_color = {1.0f, 0.8f, 0.3f},
//                    .roughness = 0.3f, .metallic = 1.0f};
//   Result<PBRMaterialHandle> handle = add_pbr_material(engine, std::move(gold));
#pragma once

#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "error.hpp"
#include "handles.hpp"
#include "resources/material.hpp"

namespace zunt {

class Engine;

struct PBRMaterial {
    using Handle = PBRMaterialHandle;

    std::string name{};
    // Multiplies the base-colour texture (linear RGB).
    glm::vec3 base_color{1.0f, 1.0f, 1.0f};
    // Multiplies the metallic-roughness texture's green channel; the result
    // is clamped to 0.02 .. 0.99.
    float roughness = 0.5f;
    // Multiplies the metallic-roughness texture's blue channel.
    float metallic = 0.0f;
    // Emission: the emissive texture times this colour times the strength.
    glm::vec3 emissive_color{1.0f, 1.0f, 1.0f};
    float emissive_strength = 0.0f;
    // A second, clear specular layer; strength 0 turns it off.
    float clear_coat_roughness = 0.0f;
    float clear_coat = 0.0f;
    // Light wrapped around and through the surface; 0 turns it off.
    float subsurface = 0.0f;
    // Multiplies the entity's opacity and the base-colour texture's alpha.
    float opacity = 1.0f;

    // Textures of the matching kinds (Color, Normal, MetallicRoughness,
    // Emissive); none: the default texture of that kind.
    std::optional<TextureHandle> base_color_texture = std::nullopt;
    std::optional<TextureHandle> normal_texture = std::nullopt;
    std::optional<TextureHandle> metallic_roughness_texture = std::nullopt;
    std::optional<TextureHandle> emissive_texture = std::nullopt;

    // The equivalent material on the default lit shader.
    Material as_lit_material(ShaderHandle lit_shader) const;

    // Checks the textures against their slots (a texture of another kind
    // fails with WrongTextureType) and adds the RendererMaterial.
    Status initialize(Engine& engine);
};

// Game-facing: adds the material with its GPU twin and gives its handle. A
// failed initialisation reads "Adding Resource PBRMaterial failed: ...".
Result<PBRMaterialHandle> add_pbr_material(Engine& engine, PBRMaterial material);

}  // namespace zunt
