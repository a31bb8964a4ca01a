/*
 * Builds PbrRenderableComponents from CPU-side mesh and material handles, and spawns entities that
 * hold them. The GPU resources are found by looking up the resource of the renderer type that has
 * the same name. Both make_pbr_renderable overloads resolve the material first, then the mesh in
 * renderable_of, then pack the key through PbrRenderableComponent::create; the Material overload
 * also checks that its shader fits the PBR layout. spawn_pbr_object shares spawn_with, whose
 * handle type picks the overload. register_render_components can be called any number of times.
 */
#include "ecs/pbr_objects.hpp"

#include "debug_text.hpp"
#include "ecs/scene.hpp"
#include "engine.hpp"
#include "graphics/pbr_pipeline.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"

namespace zunt {
namespace {

template <class T>
Status register_once(Scene& scene) {
    if (scene.is_component_registered<T>()) {
        return {};
    }
    return scene.register_component<T>();
}

// The GPU twin of the CPU-side resource under the handle: the resource of
// type G named like it.
template <class G, class C>
Result<typename G::Handle> twin_of(const ResourceManager& resources, typename C::Handle handle) {
    // A failed lookup of the CPU-side resource is returned as is. The name lookup below fails when
    // no resource of type G has that name.
    Result<const C*> resource = resources.get_resource<C>(handle);
    if (!resource) {
        return std::unexpected(std::move(resource.error()));
    }
    return resources.get_resource_handle<G>((*resource)->name);
}

Result<PbrRenderableComponent> renderable_of(const Engine& engine, MeshHandle mesh,
                                             Result<RendererMaterialHandle> material,
                                             float opacity) {
    // The material's error is reported before the mesh is looked up, so when both are bad the
    // material's error wins.
    if (!material) {
        return std::unexpected(std::move(material.error()));
    }
    Result<RendererMeshHandle> gpu_mesh =
        twin_of<RendererMesh, Mesh>(engine.resource_manager(), mesh);
    if (!gpu_mesh) {
        return std::unexpected(std::move(gpu_mesh.error()));
    }
    return PbrRenderableComponent::create(*gpu_mesh, *material, opacity);
}

template <class Handle>
Result<EntityHandle> spawn_with(const Engine& engine, Scene& scene,
                                const TransformComponent& transform, MeshHandle mesh,
                                Handle material, float opacity) {
    Result<PbrRenderableComponent> renderable =
        make_pbr_renderable(engine, mesh, material, opacity);
    if (!renderable) {
        return std::unexpected(std::move(renderable.error()));
    }
    // The entity is spawned only after the renderable is built, so a failure leaves no half-made
    // entity in the scene.
    return scene.spawn(transform, std::move(*renderable));
}

}  // namespace

Status register_render_components(Scene& scene) {
    // The types are registered in order and the function stops at the first failure; any type
    // registered before it stays registered.
    if (Status done = register_once<CameraComponent>(scene); !done) {
        return done;
    }
    if (Status done = register_once<TransformComponent>(scene); !done) {
        return done;
    }
    return register_once<PbrRenderableComponent>(scene);
}

Result<PbrRenderableComponent> make_pbr_renderable(const Engine& engine, MeshHandle mesh,
                                                   PBRMaterialHandle material, float opacity) {
    // The material lookup's Result is handed over whole, so renderable_of reports its error before
    // touching the mesh.
    return renderable_of(
        engine, mesh, twin_of<RendererMaterial, PBRMaterial>(engine.resource_manager(), material),
        opacity);
}

Result<PbrRenderableComponent> make_pbr_renderable(const Engine& engine, MeshHandle mesh,
                                                   MaterialHandle material, float opacity) {
    const ResourceManager& resources = engine.resource_manager();
    Result<RendererMaterialHandle> gpu_material =
        twin_of<RendererMaterial, Material>(resources, material);
    // When no GPU material was found, the shader check is skipped and renderable_of returns that
    // lookup error.
    if (gpu_material) {
        const RendererMaterial* made = *resources.get_resource<RendererMaterial>(*gpu_material);
        // A shader that cannot be found fails the call before the layout check.
        Result<const RendererShader*> shader = resources.get_resource<RendererShader>(made->shader);
        if (!shader) {
            return std::unexpected(std::move(shader.error()));
        }
        // A Material whose shader lacks the PBR layout is refused here, with an error that names
        // both the material and the shader.
        if (!shader_fits_pbr_layout(**shader)) {
            return fail(EngineError::Other(
                "Material " + zunt::quoted(made->name) + " uses the shader " +
                zunt::quoted((*shader)->name) +
                ", which lacks the PBR layout (four Vec4 parameters, textures at bindings 0, 2, "
                "4, 6): the PBR passes cannot draw it"));
        }
    }
    return renderable_of(engine, mesh, std::move(gpu_material), opacity);
}

Result<EntityHandle> spawn_pbr_object(const Engine& engine, Scene& scene,
                                      const TransformComponent& transform, MeshHandle mesh,
                                      PBRMaterialHandle material, float opacity) {
    return spawn_with(engine, scene, transform, mesh, material, opacity);
}

Result<EntityHandle> spawn_pbr_object(const Engine& engine, Scene& scene,
                                      const TransformComponent& transform, MeshHandle mesh,
                                      MaterialHandle material, float opacity) {
    return spawn_with(engine, scene, transform, mesh, material, opacity);
}

Result<EntityHandle> spawn_camera(Scene& scene, const TransformComponent& transform,
                                  const CameraComponent& camera) {
    // This spawns without checking registration, like spawn_pbr_object; the component types must
    // already be registered.
    return scene.spawn(transform, camera);
}

}  // namespace zunt
