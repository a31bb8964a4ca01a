/*
 * Creates materials through MaterialBuilder and, on initialisation, turns them into GPU materials.
 * Every texture entry is first checked against the shader's slots. Each CPU shader and texture is
 * then resolved by name to its GPU twin, and the RendererMaterial is built and added to its
 * storage. texture_for_slot wraps texture lookups so a stale handle names the slot it was given
 * for.
 */
#include "resources/material.hpp"

#include "ecs/components/deferred_update_component.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/shader.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

// The texture in a slot, with the slot named when the handle is stale.
Result<const Texture*> texture_for_slot(const ResourceManager& resources, std::string_view slot,
                                        TextureHandle texture) {
    // The lookup error is kept, with InvalidTextureHandleForSlot for the slot added as its
    // context.
    return context(resources.get_resource<Texture>(texture),
                   EngineError::InvalidTextureHandleForSlot(std::string(slot)));
}

}  // namespace

MaterialBuilder Material::create(std::string name) {
    Material material;
    material.name = std::move(name);
    return MaterialBuilder(std::move(material));
}

Status Material::validate_texture(const Engine& engine, std::string_view slot,
                                  TextureHandle texture) const {
    const ResourceManager& resources = engine.resource_manager();
    // The checks run in order: shader handle, texture handle, slot name, then kind. A stale shader
    // is reported even when the texture is also wrong.
    Result<const Shader*> found_shader = resources.get_resource<Shader>(shader);
    if (!found_shader) {
        return std::unexpected(std::move(found_shader.error()));
    }
    Result<const Texture*> found_texture = texture_for_slot(resources, slot, texture);
    if (!found_texture) {
        return std::unexpected(std::move(found_texture.error()));
    }
    const ShaderTextureSlots& slots = (*found_shader)->texture_slots;
    auto declared = slots.find(std::string(slot));
    if (declared == slots.end()) {
        return fail(EngineError::MaterialTextureSlotNotFound(std::string(slot)));
    }
    const TextureType kind = (*found_texture)->kind;
    // Example: a Normal texture given for the lit shader's "color" slot fails here, with both
    // kinds named through texture_type_name.
    if (kind != declared->second.texture_type) {
        return fail(EngineError::WrongTextureType(
            std::string(texture_type_name(kind)), std::string(slot),
            std::string(texture_type_name(declared->second.texture_type))));
    }
    return {};
}

Status Material::initialize(Engine& engine) {
    Result<DeferredUpdateComponent*> deferred =
        engine.get_global_component_mut<DeferredUpdateComponent>();
    if (!deferred) {
        fatal_stop("Critical: No DeferredUpdateComponent");
    }
    // The material holds a share of the component's queue, so the queue outlives the component's
    // own copy as long as the material does.
    deferred_update_queue = (*deferred)->queue;

    // Every entry is validated, duplicates included, before any GPU lookup. A bad texture
    // therefore fails before renderer work starts.
    for (const auto& [slot, texture] : textures) {
        if (Status valid = validate_texture(engine, slot, texture.texture); !valid) {
            return valid;
        }
    }

    ResourceManager& resources = engine.resource_manager();
    Result<const Shader*> found_shader = resources.get_resource<Shader>(shader);
    if (!found_shader) {
        return std::unexpected(std::move(found_shader.error()));
    }
    // shader_name is recorded before the GPU lookups, so it stays set even if a later step fails.
    shader_name = (*found_shader)->name;

    // A later entry for the same slot wins.
    MaterialTextureHandles slot_textures;
    for (const auto& [slot, texture] : textures) {
        Result<const Texture*> found_texture = texture_for_slot(resources, slot, texture.texture);
        if (!found_texture) {
            return std::unexpected(std::move(found_texture.error()));
        }
        // A CPU texture's GPU twin has the same name, so the CPU texture's name is the lookup key.
        Result<RendererTextureHandle> gpu_texture =
            resources.get_resource_handle<RendererTexture>((*found_texture)->name);
        if (!gpu_texture) {
            return std::unexpected(std::move(gpu_texture.error()));
        }
        slot_textures.insert_or_assign(slot, *gpu_texture);
    }

    // Found by the shader's name, like the textures.
    Result<RendererShaderHandle> gpu_shader =
        resources.get_resource_handle<RendererShader>(*shader_name);
    if (!gpu_shader) {
        return std::unexpected(std::move(gpu_shader.error()));
    }

    // Slots the material leaves empty get the default texture of their kind.
    const ZuntRenderer& renderer = engine.renderer();
    Result<RendererMaterial> gpu_material =
        RendererMaterial::create(renderer.get_device(), renderer.get_queue(), resources, name,
                                 *gpu_shader, slot_textures, parameters);
    if (!gpu_material) {
        return std::unexpected(std::move(gpu_material.error()));
    }
    auto added = resources.add_resource(std::move(*gpu_material));
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

MaterialBuilder& MaterialBuilder::shader(ShaderHandle shader) {
    material_.shader = shader;
    return *this;
}

MaterialBuilder& MaterialBuilder::texture(std::string slot, TextureHandle texture) {
    material_.textures.emplace_back(std::move(slot), MaterialTexture{texture});
    return *this;
}

MaterialBuilder& MaterialBuilder::color_parameter(std::string name, float r, float g, float b) {
    // The glm::vec3 alternative is the Color type; a later call with the same name replaces the
    // value and may change its type.
    material_.parameters.insert_or_assign(std::move(name), MaterialParameter(glm::vec3(r, g, b)));
    return *this;
}

MaterialBuilder& MaterialBuilder::vec4_parameter(std::string name, float x, float y, float z,
                                                 float w) {
    material_.parameters.insert_or_assign(std::move(name),
                                          MaterialParameter(glm::vec4(x, y, z, w)));
    return *this;
}

}  // namespace zunt
