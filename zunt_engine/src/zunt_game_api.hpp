// What a game library includes: the engine and every record a game fills in.
//
// The game library compiles its own copy of this code and works on the
// runtime's Engine directly, so it must be built from the same headers with
// the same compiler (record layouts must agree); component and resource types
// are told apart by their full names, never by typeid.
//
//   Status MyGame::start(zunt::Engine& engine) {
//       ZUNT_TRY(handle, engine.scene_manager().create_scene("main"));
//       ZUNT_CHECK(engine.scene_manager().set_active_scene(handle));
//       // Valid while the scene exists, whatever scenes come after it.
//       ZUNT_TRY(scene, engine.scene_manager().get_scene_mut(handle));
//       zunt::Scene& s = *scene;
//       ZUNT_CHECK(s.register_component<zunt::TransformComponent>());
//       ZUNT_CHECK(s.register_component<Velocity>());
//       ZUNT_TRY(player, s.spawn(zunt::TransformComponent{}, Velocity{1.0f}));
//       // A component pointer lives until the scene next stores a Velocity:
//       // keep the entity's handle and look the component up again.
//       ZUNT_TRY(velocity, s.get_component_mut<Velocity>(player));
//       velocity->x = 2.0f;
//       return engine.add_system("move", &move_system, zunt::UpdatePhase::Game);
//   }
//
//   Something to see (ecs/pbr_objects.hpp, resources/mesh.hpp,
//   resources/pbr_material.hpp): a camera and a mesh with a PBR material.
//       zunt::register_render_components(s);
//       // res/models/cube.obj, which the build's cook turned into
//       // cube.cooked_mesh (examples/minimal does exactly this).
//       ZUNT_TRY(cube, zunt::load_mesh(engine, "cube", "models/cube.obj"));
//       ZUNT_TRY(red, zunt::add_pbr_material(engine, {.name = "red", .base_color = {1, 0, 0}}));
//       ZUNT_CHECK(zunt::spawn_pbr_object(
//           engine, s, zunt::TransformComponent{.position = {0, 0, 5}}, cube, red));
//       ZUNT_CHECK(zunt::spawn_camera(s, zunt::TransformComponent{}, zunt::CameraComponent{}));
//
//   How long what the engine hands out stays valid:
//   - a scene (get_scene_mut, get_scene, active_scene): while the scene
//     exists. Creating or removing other scenes never moves it; remove_scene
//     of it, SceneManager::clear and the engine's end do.
//   - a component (get_component_mut, get_component, the items of iterate
//     and iterate_mut): until the scene next stores a component of the same
//     type, for any entity (add_component, spawn), or until the component,
//     its entity or its scene goes. Storing components of other types and
//     adding entities do not move it. A view can be kept and walked again:
//     each walk covers the entities there are when it begins. While walking
//     one, add no component of its types. Its loop body may add entities
//     (the walk leaves them to the next one), remove entities and
//     components (a removed one is not yielded) and remove the scene (the
//     walk ends).
//   - a global component (get_global_component_mut): while it is held; adding
//     other global components does not move it.
//   - a resource (add_resource and add_resource_internal results,
//     get_resource, get_resource_mut): while it is stored; adding more
//     resources never moves it. Registering its type again drops it (every
//     resource of the type but the engine's own defaults).
//   Handles (SceneHandle, EntityHandle, the resource handles) never dangle:
//   a stale one is reported as an error, also an entity handle of another
//   scene, live or removed. Keep those across frames.
//
//   zunt::Status move_system(zunt::Engine& engine) {
//       ZUNT_TRY(scene, engine.active_scene());
//       ZUNT_TRY(time, engine.time());
//       ZUNT_TRY(view, scene->iterate_mut<zunt::TransformComponent, Velocity>());
//       for (auto [entity, transform, velocity] : view) {
//           transform.position.x += velocity.x * time->delta;
//       }
//       return {};
//   }
#pragma once

#include "ecs/component_storage.hpp"
#include "ecs/component_view.hpp"
#include "ecs/components/audio_listener_component.hpp"
#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/audio_source_component.hpp"
#include "ecs/components/camera_component.hpp"
#include "ecs/components/deferred_update_component.hpp"
#include "ecs/components/gui_component.hpp"
#include "ecs/components/input_component.hpp"
#include "ecs/components/input_event.hpp"
#include "ecs/components/pbr_renderable_component.hpp"
#include "ecs/components/render_state_component.hpp"
#include "ecs/components/time_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "ecs/pbr_objects.hpp"
#include "ecs/scene.hpp"
#include "ecs/scene_manager.hpp"
#include "ecs/sound_playback.hpp"
#include "ecs/systems/system_manager.hpp"
#include "engine.hpp"
#include "error.hpp"
#include "game_object_ref.hpp"
#include "graphics/zunt_renderer.hpp"
#include "handles.hpp"
#include "log.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/mesh_vertex.hpp"
#include "resources/pbr_material.hpp"
#include "resources/resource_loader.hpp"
#include "resources/resource_manager.hpp"
#include "resources/shader.hpp"
#include "resources/sound.hpp"
#include "resources/texture.hpp"
#include "zunt_game.hpp"

// Error handling in one line each, inside a function that returns a Status or
// a Result:
//   ZUNT_TRY(name, expression)  returns the error of `expression` when it
//                               failed, else binds `name` to its value: a
//                               reference to the value, or the pointer itself
//                               when the Result holds a pointer
//                               (`scene->spawn(...)`, `time->delta`);
//   ZUNT_CHECK(expression)      returns the error of a failed Status or
//                               Result.
// The Result itself is kept, under a name of its own, for as long as `name`.
#define ZUNT_TRY_CONCAT_INNER_(a, b) a##b
#define ZUNT_TRY_CONCAT_(a, b) ZUNT_TRY_CONCAT_INNER_(a, b)
#define ZUNT_TRY(name, ...) \
    ZUNT_TRY_IMPL_(ZUNT_TRY_CONCAT_(zunt_try_result_, __COUNTER__), name, __VA_ARGS__)
#define ZUNT_TRY_IMPL_(result, name, ...)                  \
    auto&& result = (__VA_ARGS__);                         \
    if (!result) {                                         \
        return std::unexpected(std::move(result.error())); \
    }                                                      \
    auto&& name = *result
#define ZUNT_CHECK(...)                                          \
    if (auto zunt_result_ = (__VA_ARGS__); !zunt_result_) {      \
        return std::unexpected(std::move(zunt_result_.error())); \
    }
