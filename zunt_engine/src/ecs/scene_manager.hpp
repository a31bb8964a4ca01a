// The scenes of one engine, their names, the entity limit every scene gets,
// and the active scene.
//
// Each scene has an allocation of its own, so a `Scene*` or `Scene&` from
// get_scene_mut, get_scene or the active-scene lookups stays valid while the
// scene exists: creating or removing other scenes never moves it. It dies
// with remove_scene of that scene, clear, or the engine.
//
// An entity handle of one scene never names an entity of another, live or
// removed: the scenes take their handle versions from one shared count per
// entity index (kept across removals and clear).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ecs/scene.hpp"
#include "error.hpp"
#include "handles.hpp"
#include "zunt_slotmap.hpp"
#include "zunt_twinmap.hpp"

namespace zunt {

class SceneManager {
  public:
    // entity_limit: MAX_ENTITIES, enforced by every scene's add_entity.
    explicit SceneManager(uint64_t entity_limit);

    uint64_t entity_limit() const { return entity_limit_; }

    // A new empty scene; SceneAlreadyExists when the name is taken.
    Result<SceneHandle> create_scene(std::string name);
    // Removes the scene with all its entities. A removed active scene stays
    // named as active, so get_active_scene reports "The active scene
    // \"<name>\" was removed: <InvalidSceneHandle>".
    Status remove_scene(SceneHandle scene);
    // InvalidSceneName when no scene has that name.
    Result<SceneHandle> get_scene_handle(std::string_view name) const;
    Result<Scene*> get_scene_mut(SceneHandle scene);
    Result<const Scene*> get_scene(SceneHandle scene) const;
    size_t scene_count() const { return scenes_.len(); }

    // InvalidSceneHandle when the handle names no scene.
    Status set_active_scene(SceneHandle scene);
    // The active scene's handle; null (version 0) when none was set.
    SceneHandle active_scene_handle() const { return active_scene_; }
    // NoActiveScene when none is set, InvalidSceneHandle when the active
    // handle no longer names a scene.
    Result<const Scene*> get_active_scene() const;
    Result<Scene*> get_active_scene_mut();

    // The entities of the named scene that have both A and B;
    // InvalidSceneHandle, then the errors of Scene::iterate.
    template <class A, class B>
    ViewResult<ComponentView<false, A, B>> get_two_component_iterator(SceneHandle scene) const {
        Result<const Scene*> found = get_scene(scene);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        return (*found)->iterate<A, B>();
    }

    // Releases every scene; the active handle goes too.
    void clear();

  private:
    BoxedError active_scene_gone() const;

    ZuntSlotMap<SceneHandle, std::unique_ptr<Scene>> scenes_;
    ZuntTwinMap<std::string, SceneHandle> scene_names_;
    uint64_t entity_limit_;
    SceneHandle active_scene_;
    // The active scene's name, for the error once it was removed.
    std::string active_scene_name_;
    std::shared_ptr<EntityVersions> entity_versions_ = std::make_shared<EntityVersions>();
};

}  // namespace zunt
