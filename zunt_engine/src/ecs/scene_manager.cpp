/*
 * Keeps the engine's scenes, each in its own allocation, in a slot map, plus a two-way name map
 * that create_scene and remove_scene keep in step. Every scene is handed the same entity_versions_
 * object. The active scene is kept as a handle plus a copy of its name, so a lookup after that
 * scene is removed can still name it in the error.
 */
#include "ecs/scene_manager.hpp"

#include <fmt/format.h>

namespace zunt {

SceneManager::SceneManager(uint64_t entity_limit)
    : scenes_(ZuntSlotMap<SceneHandle, std::unique_ptr<Scene>>::with_capacity_and_key(0)),
      entity_limit_(entity_limit) {}

Result<SceneHandle> SceneManager::create_scene(std::string name) {
    // Checked before anything is inserted, so a taken name changes nothing.
    if (scene_names_.contains(name)) {
        return fail(EngineError::SceneAlreadyExists(std::move(name)));
    }
    // The name is copied into the Scene here because the original is moved into scene_names_ on
    // the next line.
    SceneHandle handle =
        scenes_.insert_with_key(std::make_unique<Scene>(name, entity_limit_, entity_versions_));
    scene_names_.insert(std::move(name), handle);
    return handle;
}

Status SceneManager::remove_scene(SceneHandle scene) {
    std::optional<std::unique_ptr<Scene>> removed = scenes_.remove(scene);
    if (!removed) {
        return fail(EngineError::InvalidSceneHandle());
    }
    // The name map is searched by handle to find the key to drop.
    if (const std::string* name = scene_names_.get_by_value(scene)) {
        scene_names_.remove(std::string(*name));
    }
    return {};
}

Result<SceneHandle> SceneManager::get_scene_handle(std::string_view name) const {
    const SceneHandle* handle = scene_names_.get(std::string(name));
    if (handle == nullptr) {
        return fail(EngineError::InvalidSceneName(std::string(name)));
    }
    return *handle;
}

Result<Scene*> SceneManager::get_scene_mut(SceneHandle scene) {
    std::unique_ptr<Scene>* found = scenes_.get(scene);
    if (found == nullptr) {
        return fail(EngineError::InvalidSceneHandle());
    }
    return found->get();
}

Result<const Scene*> SceneManager::get_scene(SceneHandle scene) const {
    const std::unique_ptr<Scene>* found = scenes_.get(scene);
    if (found == nullptr) {
        return fail(EngineError::InvalidSceneHandle());
    }
    return static_cast<const Scene*>(found->get());
}

Status SceneManager::set_active_scene(SceneHandle scene) {
    if (!scenes_.contains(scene)) {
        return fail(EngineError::InvalidSceneHandle());
    }
    active_scene_ = scene;
    // Cannot fail, since the handle was just found in scenes_.
    active_scene_name_ = (*get_scene(scene))->name();
    return {};
}

BoxedError SceneManager::active_scene_gone() const {
    return make_text_error(fmt::format("The active scene \"{}\" was removed: {}",
                                       active_scene_name_,
                                       EngineError::InvalidSceneHandle().display()));
}

Result<const Scene*> SceneManager::get_active_scene() const {
    if (active_scene_.is_null()) {
        return fail(EngineError::NoActiveScene());
    }
    Result<const Scene*> scene = get_scene(active_scene_);
    // A handle that was set but has gone stale gives the removal error with the saved name, not
    // NoActiveScene.
    if (!scene) {
        return std::unexpected(active_scene_gone());
    }
    return scene;
}

Result<Scene*> SceneManager::get_active_scene_mut() {
    if (active_scene_.is_null()) {
        return fail(EngineError::NoActiveScene());
    }
    Result<Scene*> scene = get_scene_mut(active_scene_);
    if (!scene) {
        return std::unexpected(active_scene_gone());
    }
    return scene;
}

void SceneManager::clear() {
    // entity_versions_ is left as it is, so handles from before clear cannot name entities of
    // later scenes.
    scenes_ = ZuntSlotMap<SceneHandle, std::unique_ptr<Scene>>::with_capacity_and_key(0);
    scene_names_ = ZuntTwinMap<std::string, SceneHandle>();
    active_scene_ = SceneHandle{};
    active_scene_name_.clear();
}

}  // namespace zunt
