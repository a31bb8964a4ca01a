// The names and declarations of the resources every engine starts with
// (made by Engine::create_default_resources).
//
// GPU only, in the renderer's own texture map (their handles go into the
// RenderStateComponent): the equirect, IBL diffuse, IBL specular and BRDF
// placeholders. CPU side with a GPU twin of the same name: the two shaders,
// the four 1x1 textures and the two materials. The first shader stored, the
// lit shader, has the handle (1, 1) that new materials start with; the
// textures get (1, 1) to (1, 4) in the order color, normal,
// metallic_roughness, emissive.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/shader.hpp"
#include "resources/texture.hpp"

namespace zunt::default_resources {

inline constexpr std::string_view kEquirect = "zunt_engine_default_equirect";
inline constexpr std::string_view kIblDiffuse = "zunt_engine_default_ibl_diffuse";
inline constexpr std::string_view kIblSpecular = "zunt_engine_default_ibl_specular";
inline constexpr std::string_view kBrdfLut = "zunt_engine_default_brdf_lut";

inline constexpr std::string_view kLitShader = "zunt_engine_default_lit_shader";
inline constexpr std::string_view kUnlitShader = "zunt_engine_default_unlit_shader";

inline constexpr std::string_view kColorTexture = "zunt_engine_default_color";
inline constexpr std::string_view kNormalTexture = "zunt_engine_default_normal";
inline constexpr std::string_view kMetallicRoughnessTexture =
    "zunt_engine_default_metallic_roughness";
inline constexpr std::string_view kEmissiveTexture = "zunt_engine_default_emissive";

inline constexpr std::string_view kLitMaterial = "zunt_engine_default_lit_material";
inline constexpr std::string_view kUnlitMaterial = "zunt_engine_default_unlit_material";

// The default texture that fills a material slot of this kind.
std::string_view default_texture_name(TextureType kind);

// The lit shader's slots: parameters "pbr_base", "pbr_factors", "pbr_sss",
// "pbr_misc" (all Vec4, 64 bytes in that order); textures "color" (0, 1),
// "normal" (2, 3), "metallic_roughness" (4, 5), "emissive" (6, 7) as
// (texture binding, sampler binding) of group 3, each of its own kind.
ShaderParameterSlots lit_parameter_slots();
ShaderTextureSlots lit_texture_slots();
// The unlit shader's: parameter "tint" (Color); texture "color" (0, 1).
ShaderParameterSlots unlit_parameter_slots();
ShaderTextureSlots unlit_texture_slots();

// A 20-byte cooked texture of format 1: one pixel (r, g, b, a).
std::array<uint8_t, 20> cooked_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace zunt::default_resources
