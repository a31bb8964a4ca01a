/*
 * Builds the engine's starting resources and the helpers that describe them.
 * Engine::create_default_resources reads five resource limits and registers the renderer storages.
 * It then makes four 1x1 GPU placeholders, which go to the RenderStateComponent and
 * render_state_check_, and registers the CPU storages. Last, it adds two shaders, four textures
 * and two materials through add_resource_internal. Each step needs the ones before it: materials
 * take the shader and texture handles returned earlier, and their initialisation looks up GPU
 * twins in the renderer storages. The slot helpers give the layouts the shaders are created with,
 * and the materials fill those same slot names.
 */
#include "resources/default_resources.hpp"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "engine.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/default_shaders.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/shader.hpp"
#include "resources/sound.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace default_resources {

// Maps each of the four kinds to its default texture's name. The return after the switch is
// reached only for a value outside the four named cases, and falls back to the color texture.
std::string_view default_texture_name(TextureType kind) {
    switch (kind) {
        case TextureType::Color:
            return kColorTexture;
        case TextureType::Normal:
            return kNormalTexture;
        case TextureType::MetallicRoughness:
            return kMetallicRoughnessTexture;
        case TextureType::Emissive:
            return kEmissiveTexture;
    }
    return kColorTexture;
}

// The four names must match the vec4_parameter calls on the default lit material in
// create_default_resources.
ShaderParameterSlots lit_parameter_slots() {
    const ShaderParameterSlot vec4{ShaderParameterType::Vec4};
    return {{"pbr_base", vec4}, {"pbr_factors", vec4}, {"pbr_sss", vec4}, {"pbr_misc", vec4}};
}

ShaderTextureSlots lit_texture_slots() {
    return {
        {"color", {0, 1, TextureType::Color}},
        {"normal", {2, 3, TextureType::Normal}},
        {"metallic_roughness", {4, 5, TextureType::MetallicRoughness}},
        {"emissive", {6, 7, TextureType::Emissive}},
    };
}

ShaderParameterSlots unlit_parameter_slots() {
    return {{"tint", ShaderParameterSlot{ShaderParameterType::Color}}};
}

ShaderTextureSlots unlit_texture_slots() {
    return {{"color", {0, 1, TextureType::Color}}};
}

// 20 bytes: the 4-byte magic, three little-endian u32 fields (format, width, height) of 12 bytes,
// then the pixel's four bytes at offset 16.
std::array<uint8_t, 20> cooked_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // "RTEX", format 1, width 1, height 1 (little-endian), one pixel.
    return {'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, r, g, b, a};
}

}  // namespace default_resources

namespace {

namespace defaults = default_resources;

// Uploads `pixel` as the only mip level of a 1x1 texture in the renderer's own map, not through
// the resource manager. The byte count must fit `format`: 16 bytes for RGBA32Float, 4 for
// RGBA8Unorm, as the callers below pass.
RendererTextureHandle create_placeholder(ZuntRenderer& renderer, std::string_view label,
                                         std::span<const uint8_t> pixel, WGPUTextureFormat format) {
    const std::span<const uint8_t> levels[] = {pixel};
    return renderer.create_texture_from_pixels(label, levels, 1, 1, format);
}

// The engine's own resources of each limited kind: two shaders, four
// textures, two materials (and as many GPU twins).
constexpr uint32_t kDefaultShaders = 2;
constexpr uint32_t kDefaultTextures = 4;
constexpr uint32_t kDefaultMaterials = 2;

// Where the maximum `value` of `key` came from, and, when it is below what
// the default resources need, how many they need.
ResourceLimitSource limit_source(const EngineConfig& config, std::string_view key, uint32_t value,
                                 uint32_t default_need = 0) {
    // The limit counts as set in config.ini only when the key reads as an integer of zero or more;
    // a missing key, a failed read or a negative value is reported as the default. Example: if
    // MAX_TEXTURES comes to 3, the note reads "the engine's default resources alone need
    // MAX_TEXTURES = 4".
    Result<int64_t> set = config.get_int(key);
    ResourceLimitSource limit;
    limit.setting =
        fmt::format("{} = {} ({})", key, value, set && *set >= 0 ? "set in config.ini" : "default");
    if (value < default_need) {
        limit.note =
            fmt::format("the engine's default resources alone need {} = {}", key, default_need);
    }
    return limit;
}

// Copies the text into an owned vector, so the loader does not point into the caller's storage.
ResourceLoader bytes_of(std::string_view text) {
    return ResourceLoader::from_bytes(std::vector<uint8_t>(text.begin(), text.end()));
}

// Copies as well: the cooked texture arrays passed here are locals of create_default_resources.
ResourceLoader bytes_of(std::span<const uint8_t> bytes) {
    return ResourceLoader::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

// Storages, placeholders, shaders, textures, materials, in that order. The
// first failure ends it; what was added before stays.
Status Engine::create_default_resources() {
    // Render keys hold mesh and material slots in 8 bits: those limits stay
    // at or below 255.
    const uint32_t max_shaders =
        get_limit(config_, "MAX_SHADERS", 10, config_limits::kMaxResources);
    const uint32_t max_materials =
        get_limit(config_, "MAX_MATERIALS", 10, config_limits::kMaxMaterials);
    const uint32_t max_textures =
        get_limit(config_, "MAX_TEXTURES", 10, config_limits::kMaxResources);
    const uint32_t max_meshes = get_limit(config_, "MAX_MESHES", 10, config_limits::kMaxMeshes);
    const uint32_t max_sounds = get_limit(config_, "MAX_SOUNDS", 10, config_limits::kMaxResources);

    // Only shaders, materials and textures have a default need; meshes and sounds pass none, so
    // their limit never carries a note.
    const ResourceLimitSource shaders_limit =
        limit_source(config_, "MAX_SHADERS", max_shaders, kDefaultShaders);
    const ResourceLimitSource materials_limit =
        limit_source(config_, "MAX_MATERIALS", max_materials, kDefaultMaterials);
    const ResourceLimitSource textures_limit =
        limit_source(config_, "MAX_TEXTURES", max_textures, kDefaultTextures);
    const ResourceLimitSource meshes_limit = limit_source(config_, "MAX_MESHES", max_meshes);
    const ResourceLimitSource sounds_limit = limit_source(config_, "MAX_SOUNDS", max_sounds);

    // Renderer storages come first: material initialisation looks up RendererShader and
    // RendererTexture handles by name and adds a RendererMaterial, and mesh initialisation adds a
    // RendererMesh. Both need these storages before any CPU resource is added.
    resource_manager_.register_resource_type<RendererShader>(max_shaders, shaders_limit);
    resource_manager_.register_resource_type<RendererMaterial>(max_materials, materials_limit);
    resource_manager_.register_resource_type<RendererTexture>(max_textures, textures_limit);
    resource_manager_.register_resource_type<RendererMesh>(max_meshes, meshes_limit);

    // Four f32 ones copied into 16 bytes form the single RGBA32Float texel. memcpy keeps the
    // float's native bytes without reading the byte array as floats.
    std::array<uint8_t, 16> white_float{};
    const float one = 1.0f;
    for (size_t i = 0; i < 4; ++i) {
        std::memcpy(white_float.data() + i * 4, &one, 4);
    }
    const std::array<uint8_t, 4> grey = {77, 77, 77, 255};
    const std::array<uint8_t, 4> brdf = {128, 128, 0, 255};
    const RendererTextureHandle environment = create_placeholder(
        *renderer_, defaults::kEquirect, white_float, WGPUTextureFormat_RGBA32Float);
    const RendererTextureHandle irradiance =
        create_placeholder(*renderer_, defaults::kIblDiffuse, grey, WGPUTextureFormat_RGBA8Unorm);
    const RendererTextureHandle specular =
        create_placeholder(*renderer_, defaults::kIblSpecular, grey, WGPUTextureFormat_RGBA8Unorm);
    const RendererTextureHandle brdf_lut =
        create_placeholder(*renderer_, defaults::kBrdfLut, brdf, WGPUTextureFormat_RGBA8Unorm);

    // The placeholders exist before this lookup. If the component is missing, the error is
    // returned and the four GPU textures stay created.
    Result<RenderStateComponent*> state = get_global_component_mut<RenderStateComponent>();
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    (*state)->environment_texture = environment;
    (*state)->irradiance_texture = irradiance;
    (*state)->specular_texture = specular;
    (*state)->brdf_lut_texture = brdf_lut;
    render_state_check_.set_default_textures({environment, irradiance, specular, brdf_lut});

    // Each CPU storage gets the same limit as its renderer twin, so every stored shader, material
    // or texture has room for its GPU twin.
    resource_manager_.register_resource_type<Shader>(max_shaders, shaders_limit);
    resource_manager_.register_resource_type<Material>(max_materials, materials_limit);
    // PBR materials are the game's alone.
    resource_manager_.register_resource_type<PBRMaterial>(
        max_materials, limit_source(config_, "MAX_MATERIALS", max_materials));
    resource_manager_.register_resource_type<Texture>(max_textures, textures_limit);
    resource_manager_.register_resource_type<Mesh>(max_meshes, meshes_limit);
    resource_manager_.register_resource_type<Sound>(max_sounds, sounds_limit);

    // The shader handle is needed by the lit material below, so a failure ends the function here.
    // Both shaders share the one vertex stage.
    Result<ShaderHandle> lit_shader = add_resource_internal(
        Shader::create(std::string(defaults::kLitShader), bytes_of(default_shaders::kVertexWgsl),
                       bytes_of(default_shaders::kLitFragmentWgsl), defaults::lit_parameter_slots(),
                       defaults::lit_texture_slots(), true, true));
    if (!lit_shader) {
        return std::unexpected(std::move(lit_shader.error()));
    }
    Result<ShaderHandle> unlit_shader = add_resource_internal(Shader::create(
        std::string(defaults::kUnlitShader), bytes_of(default_shaders::kVertexWgsl),
        bytes_of(default_shaders::kUnlitFragmentWgsl), defaults::unlit_parameter_slots(),
        defaults::unlit_texture_slots(), true, true));
    if (!unlit_shader) {
        return std::unexpected(std::move(unlit_shader.error()));
    }

    // The order of this array fixes texture_handles: index 0 color, 1 normal, 2
    // metallic_roughness, 3 emissive. The materials below use those indices.
    struct DefaultTexture {
        std::string_view name;
        TextureType kind;
        std::array<uint8_t, 20> bytes;
    };
    const DefaultTexture textures[] = {
        {defaults::kColorTexture, TextureType::Color, defaults::cooked_pixel(255, 255, 255, 255)},
        {defaults::kNormalTexture, TextureType::Normal, defaults::cooked_pixel(128, 128, 255, 255)},
        {defaults::kMetallicRoughnessTexture, TextureType::MetallicRoughness,
         defaults::cooked_pixel(0, 255, 255, 255)},
        {defaults::kEmissiveTexture, TextureType::Emissive, defaults::cooked_pixel(0, 0, 0, 255)},
    };
    std::array<TextureHandle, 4> texture_handles{};
    for (size_t i = 0; i < 4; ++i) {
        Result<TextureHandle> added = add_resource_internal(Texture::create(
            std::string(textures[i].name), textures[i].kind, bytes_of(textures[i].bytes)));
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
        texture_handles[i] = *added;
    }

    // The shader is set through material() rather than the builder's shader(); both write the same
    // field. In the lit stage, pbr_base.w scales specular by 1 - w, so 0.5 halves it.
    MaterialBuilder lit = Material::create(std::string(defaults::kLitMaterial));
    lit.material().shader = *lit_shader;
    lit.vec4_parameter("pbr_base", 1.0f, 1.0f, 1.0f, 0.5f)
        .vec4_parameter("pbr_factors", 0.0f, 0.0f, 0.0f, 0.0f)
        .vec4_parameter("pbr_sss", 1.0f, 1.0f, 1.0f, 1.0f)
        .vec4_parameter("pbr_misc", 1.0f, 0.0f, 0.0f, 0.0f)
        .texture("color", texture_handles[0])
        .texture("normal", texture_handles[1])
        .texture("metallic_roughness", texture_handles[2])
        .texture("emissive", texture_handles[3]);
    if (Result<MaterialHandle> added = add_resource_internal(lit.build()); !added) {
        return std::unexpected(std::move(added.error()));
    }

    // With a white tint and the white default color texture, the unlit material draws plain white,
    // shaded only by fog.
    MaterialBuilder unlit = Material::create(std::string(defaults::kUnlitMaterial));
    unlit.material().shader = *unlit_shader;
    unlit.color_parameter("tint", 1.0f, 1.0f, 1.0f).texture("color", texture_handles[0]);
    if (Result<MaterialHandle> added = add_resource_internal(unlit.build()); !added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

}  // namespace zunt
