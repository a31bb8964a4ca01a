#include <array>
#include <cstring>
#include <span>

#include "engine.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/shader.hpp"
#include "resources/sound.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

RendererTextureHandle create_placeholder(ZuntRenderer& renderer, std::string_view label,
                                         std::span<const uint8_t> pixel, WGPUTextureFormat format) {
    const std::span<const uint8_t> levels[] = {pixel};
    return renderer.create_texture_from_pixels(label, levels, 1, 1, format);
}

}  // namespace

// The storages with their maxima, the four placeholder textures of the render
// settings. The default shaders, textures and materials join with their
// loaders.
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

    resource_manager_.register_resource_type<RendererShader>(max_shaders);
    resource_manager_.register_resource_type<RendererMaterial>(max_materials);
    resource_manager_.register_resource_type<RendererTexture>(max_textures);
    resource_manager_.register_resource_type<RendererMesh>(max_meshes);

    std::array<uint8_t, 16> white_float{};
    const float one = 1.0f;
    for (size_t i = 0; i < 4; ++i) {
        std::memcpy(white_float.data() + i * 4, &one, 4);
    }
    const std::array<uint8_t, 4> grey = {77, 77, 77, 255};
    const std::array<uint8_t, 4> brdf = {128, 128, 0, 255};
    const RendererTextureHandle environment = create_placeholder(
        *renderer_, "zunt_engine_default_equirect", white_float, WGPUTextureFormat_RGBA32Float);
    const RendererTextureHandle irradiance = create_placeholder(
        *renderer_, "zunt_engine_default_ibl_diffuse", grey, WGPUTextureFormat_RGBA8Unorm);
    const RendererTextureHandle specular = create_placeholder(
        *renderer_, "zunt_engine_default_ibl_specular", grey, WGPUTextureFormat_RGBA8Unorm);
    const RendererTextureHandle brdf_lut = create_placeholder(
        *renderer_, "zunt_engine_default_brdf_lut", brdf, WGPUTextureFormat_RGBA8Unorm);

    Result<RenderStateComponent*> state = get_global_component_mut<RenderStateComponent>();
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    (*state)->environment_texture = environment;
    (*state)->irradiance_texture = irradiance;
    (*state)->specular_texture = specular;
    (*state)->brdf_lut_texture = brdf_lut;

    resource_manager_.register_resource_type<Shader>(max_shaders);
    resource_manager_.register_resource_type<Material>(max_materials);
    resource_manager_.register_resource_type<PBRMaterial>(max_materials);
    resource_manager_.register_resource_type<Texture>(max_textures);
    resource_manager_.register_resource_type<Mesh>(max_meshes);
    resource_manager_.register_resource_type<Sound>(max_sounds);
    return {};
}

}  // namespace zunt
