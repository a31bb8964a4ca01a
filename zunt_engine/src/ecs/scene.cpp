#include "ecs/scene.hpp"

namespace zunt {

Scene::Scene(std::string name, uint64_t entity_limit)
    : name_(std::move(name)), entity_limit_(entity_limit) {}

Result<EntityHandle> Scene::add_entity() {
    if (entities_.len() >= entity_limit_) {
        return fail(EngineError::EntityLimitReached());
    }
    EntityHandle handle = entities_.insert_with_key(Entity{});
    entities_.get(handle)->handle = handle;
    return handle;
}

Status Scene::remove_entity(EntityHandle entity) {
    const Entity* record = entities_.get(entity);
    if (record == nullptr) {
        return fail(EngineError::InvalidEntityHandle());
    }
    const uint16_t mask = record->components;
    for (const auto& [key, bit] : component_bits_) {
        if ((mask & bit) == 0) {
            continue;
        }
        auto storage = component_storages_.find(key);
        auto destroyer = component_destroyers_.find(key);
        if (storage == component_storages_.end() || destroyer == component_destroyers_.end()) {
            fatal_stop(
                fmt::format("Critical: component type {:?} has a bit but no storage in "
                            "scene {:?}",
                            key, name_));
        }
        destroyer->second->destroy(*storage->second, entity.index);
    }
    entities_.remove(entity);
    return {};
}

Result<uint16_t> Scene::get_entity_mask(EntityHandle entity) const {
    const Entity* record = entities_.get(entity);
    if (record == nullptr) {
        return fail(EngineError::InvalidEntityHandle());
    }
    return record->components;
}

}  // namespace zunt
