// Game-facing: putting PBR objects and cameras into a scene.
//
//   Scene& scene = **engine.scene_manager().get_scene_mut(handle);
//   register_render_components(scene);
//   MeshHandle cube = *load_mesh(engine, "cube", "models/cube.obj");
//   PBRMaterialHandle red = *add_pbr_material(engine, {.name = "red", .base_color = {1, 0, 0}});
//   spawn_pbr_object(engine, scene, TransformComponent{.position = {0, 0, 5}}, cube, red);
//   spawn_camera(scene, TransformComponent{}, CameraComponent{});
#pragma once

#include "ecs/components/camera_component.hpp"
#include "ecs/components/pbr_renderable_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "error.hpp"
#include "handles.hpp"

namespace zunt {

class Engine;
class Scene;

// Registers CameraComponent, TransformComponent and PbrRenderableComponent
// in the scene, each unless it is registered already (three of the scene's
// sixteen component types).
Status register_render_components(Scene& scene);

// A visible renderable of the mesh's and the material's GPU twins (found by
// their names). With a Material, its shader must have the PBR layout (the
// default lit shader has; the default unlit shader has not), else
// EngineError::Other names the material. Opacity 1 or above draws it
// opaque, below 1 translucent.
Result<PbrRenderableComponent> make_pbr_renderable(const Engine& engine, MeshHandle mesh,
                                                   PBRMaterialHandle material,
                                                   float opacity = 1.0f);
Result<PbrRenderableComponent> make_pbr_renderable(const Engine& engine, MeshHandle mesh,
                                                   MaterialHandle material, float opacity = 1.0f);

// A new entity with the transform and the renderable; the component types
// must be registered (see register_render_components).
Result<EntityHandle> spawn_pbr_object(const Engine& engine, Scene& scene,
                                      const TransformComponent& transform, MeshHandle mesh,
                                      PBRMaterialHandle material, float opacity = 1.0f);
Result<EntityHandle> spawn_pbr_object(const Engine& engine, Scene& scene,
                                      const TransformComponent& transform, MeshHandle mesh,
                                      MaterialHandle material, float opacity = 1.0f);

// A new entity with the transform and the camera.
Result<EntityHandle> spawn_camera(Scene& scene, const TransformComponent& transform,
                                  const CameraComponent& camera);

}  // namespace zunt
