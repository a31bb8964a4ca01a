#include "resources/material.hpp"

#include "ecs/components/deferred_update_component.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_material.hpp"

namespace zunt {

MaterialBuilder Material::create(std::string name) {
    Material material;
    material.name = std::move(name);
    return MaterialBuilder(std::move(material));
}

// Takes its share of the deferred-update queue and registers the GPU twin
// under the material's name; slot validation and the GPU material join with
// the renderer's materials.
Status Material::initialize(Engine& engine) {
    Result<DeferredUpdateComponent*> deferred =
        engine.get_global_component_mut<DeferredUpdateComponent>();
    if (!deferred) {
        fatal_stop("Critical: No DeferredUpdateComponent");
    }
    deferred_update_queue = (*deferred)->queue;
    auto added = engine.resource_manager().add_resource(RendererMaterial{name});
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
