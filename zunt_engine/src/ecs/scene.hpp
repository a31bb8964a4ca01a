// A scene: its entities and, per component type, a storage, a bit and a
// destroyer.
//
// Invariant: when bit b of an entity's mask is set, the storage of the type
// whose bit is b holds a component at that entity's index. Every operation
// here keeps it; the iterators stop the program when they find it broken.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ecs/component_storage.hpp"
#include "ecs/component_view.hpp"
#include "error.hpp"
#include "handles.hpp"
#include "style.hpp"
#include "type_key.hpp"

namespace zunt {

class Scene {
  public:
    // A scene holds at most this many component types (one bit each).
    static constexpr size_t kMaxComponentTypes = kSceneComponentTypes;

    // The handle versions come from `versions`, which the scenes of one
    // manager share (see EntityVersions), so that a handle of one of them
    // never names an entity of another; a scene made alone gets its own.
    Scene(std::string name, uint64_t entity_limit,
          std::shared_ptr<EntityVersions> versions = nullptr);
    // Views of the scene that outlive it (a loop whose body removed it) find
    // no entity left and end.
    ~Scene();
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene&&) = delete;

    const std::string& name() const { return name_; }
    // The entity records; each one's `handle` is the handle handed out. The
    // map's own keys count versions from 1 in every scene.
    const EntityMap& entities() const { return entities_; }
    // Number of live entities (what the debug window shows).
    uint32_t entity_count() const { return entities_.len(); }
    uint64_t entity_limit() const { return entity_limit_; }

    // Entities ----------------------------------------------------------

    // A new entity without components; EntityLimitReached when the scene holds
    // as many entities as its limit.
    Result<EntityHandle> add_entity();
    // Removes the entity and all its components; InvalidEntityHandle when the
    // handle names no live entity.
    Status remove_entity(EntityHandle entity);
    // A new entity with the given components, whose types must be
    // registered; on any failure the entity is removed again.
    template <class... Ts>
    Result<EntityHandle> spawn(Ts... components);
    bool contains_entity(EntityHandle entity) const { return record_of(entity) != nullptr; }
    // The entity's component mask; InvalidEntityHandle for a stale handle.
    Result<uint16_t> get_entity_mask(EntityHandle entity) const;

    // Component types ----------------------------------------------------

    // Gives T a storage, the next free bit and a destroyer.
    // ComponentAlreadyRegistered when T has one; Other when the scene holds 16
    // types already.
    template <class T>
    Status register_component();
    template <class T>
    bool is_component_registered() const {
        return component_bits_.contains(zunt::hashed_type_key<T>());
    }
    size_t component_type_count() const { return component_bits_.size(); }

    // Components of one entity -------------------------------------------

    // InvalidEntityHandle, ComponentNotRegistered, or ComponentAlreadyExists
    // when the entity has a T already.
    template <class T>
    Status add_component(EntityHandle entity, T component);
    // Removes and returns the entity's T; InvalidEntityHandle,
    // ComponentNotRegistered, or Other when the entity has no T.
    template <class T>
    Result<T> remove_component(EntityHandle entity);
    template <class T>
    bool has_component(EntityHandle entity) const;
    // The entity's T; errors as remove_component. Valid until this scene
    // next stores a T (add_component or spawn, for any entity: T's storage
    // may grow and move) or the component, its entity or the scene goes.
    template <class T>
    Result<T*> get_component_mut(EntityHandle entity);
    template <class T>
    Result<const T*> get_component(EntityHandle entity) const;

    // Lookups of the engine's systems and passes ---------------------------

    // ComponentNotRegistered (T's short name, the scene's name).
    template <class T>
    Result<const ComponentStorage<T>*> get_component_storage() const;
    template <class T>
    Result<ComponentStorage<T>*> get_component_storage_mut();
    // T's bit; ComponentNotRegistered.
    template <class T>
    Result<uint16_t> get_component_bitmask() const;

    // Every entity that has all of Ts, as (entity, const Ts&...); errors as
    // get_component_bitmask, for the first type missing. A view walks the
    // entities there are when its walk begins, however long ago it was made.
    template <class... Ts>
    ViewResult<ComponentView<false, Ts...>> iterate() const;
    // The same with the components writable.
    template <class... Ts>
    ViewResult<ComponentView<true, Ts...>> iterate_mut();
    // The same views, or nothing when one of Ts is not registered; no error
    // is made (for systems that run every frame over scenes that may lack
    // their types).
    template <class... Ts>
    ViewOptional<ComponentView<false, Ts...>> iterate_if_registered() const;
    template <class... Ts>
    ViewOptional<ComponentView<true, Ts...>> iterate_mut_if_registered();

    template <class T>
    ViewResult<ComponentView<true, T>> get_one_component_iterator_mut() {
        return iterate_mut<T>();
    }
    template <class A, class B>
    ViewResult<ComponentView<false, A, B>> get_two_component_iterator() const {
        return iterate<A, B>();
    }

  private:
    // The bits of Ts together; nothing when one is not registered.
    template <class... Ts>
    std::optional<uint16_t> registered_mask() const;
    // The same, with the error for the first type missing.
    template <class... Ts>
    Result<uint16_t> combined_mask() const;
    template <class T>
    Status check_component_access(EntityHandle entity) const;
    template <class T>
    ComponentStorage<T>* storage_or_stop() const;
    template <class T>
    EngineError not_registered() const {
        return EngineError::ComponentNotRegistered(type_short_name<T>(), name_);
    }
    template <class T>
    EngineError no_such_component(EntityHandle entity) const;

    // The entity's record; null for a stale handle (also one of another
    // scene).
    Entity* record_of(EntityHandle entity);
    const Entity* record_of(EntityHandle entity) const;
    // The bookkeeping of the table's masks and members around a change of
    // an entity's mask (the Entity record's copy is set by the caller).
    void note_added(uint32_t index, uint16_t bit);
    void note_removed(uint32_t index, uint16_t bits);
    std::string name_;
    EntityMap entities_;
    TypeMap<std::unique_ptr<ComponentStorageBase>> component_storages_;
    TypeMap<uint16_t> component_bits_;
    TypeMap<std::unique_ptr<ComponentDestroyer>> component_destroyers_;
    // The limit of the scene manager that made the scene (MAX_ENTITIES).
    uint64_t entity_limit_;
    std::shared_ptr<EntityVersions> versions_;
    // By entity index: the version of the entity map's own key.
    std::vector<uint32_t> map_versions_;
    // What the views read, shared with them. Its member lists are made on
    // demand by const views; all of this runs on the engine's thread.
    std::shared_ptr<EntityTable> table_;
};

// --- template definitions ---------------------------------------------------

template <class T>
Status Scene::register_component() {
    std::string_view key = zunt::type_key<T>();
    if (component_bits_.contains(key)) {
        return fail(EngineError::ComponentAlreadyRegistered(type_short_name<T>(), name_));
    }
    if (component_bits_.size() >= kMaxComponentTypes) {
        return fail(EngineError::Other(fmt::format(
            "Cannot register {} in scene {}: a scene holds at most 16 component types",
            ZuntStyle::specific_object_style(type_short_name<T>()), ZuntStyle::name_style(name_))));
    }
    // Bits are handed out in registration order; types are never unregistered.
    const auto bit = static_cast<uint16_t>(1u << component_bits_.size());
    component_storages_.emplace(std::string(key), std::make_unique<ComponentStorage<T>>());
    component_destroyers_.emplace(std::string(key), std::make_unique<TypedComponentDestroyer<T>>());
    component_bits_.emplace(std::string(key), bit);
    return {};
}

template <class... Ts>
Result<EntityHandle> Scene::spawn(Ts... components) {
    Result<EntityHandle> entity = add_entity();
    if (!entity) {
        return entity;
    }
    Status added;
    auto add = [&]<class T>(T& component) {
        if (added) {
            added = add_component<T>(*entity, std::move(component));
        }
    };
    (add(components), ...);
    if (!added) {
        (void)remove_entity(*entity);
        return std::unexpected(std::move(added.error()));
    }
    return entity;
}

template <class T>
Result<uint16_t> Scene::get_component_bitmask() const {
    auto it = component_bits_.find(zunt::hashed_type_key<T>());
    if (it == component_bits_.end()) {
        return fail(not_registered<T>());
    }
    return it->second;
}

template <class T>
Result<const ComponentStorage<T>*> Scene::get_component_storage() const {
    auto it = component_storages_.find(zunt::hashed_type_key<T>());
    const ComponentStorage<T>* storage =
        it == component_storages_.end() ? nullptr : storage_cast<T>(it->second.get());
    if (storage == nullptr) {
        return fail(not_registered<T>());
    }
    return storage;
}

template <class T>
Result<ComponentStorage<T>*> Scene::get_component_storage_mut() {
    auto it = component_storages_.find(zunt::hashed_type_key<T>());
    ComponentStorage<T>* storage =
        it == component_storages_.end() ? nullptr : storage_cast<T>(it->second.get());
    if (storage == nullptr) {
        return fail(not_registered<T>());
    }
    return storage;
}

template <class T>
ComponentStorage<T>* Scene::storage_or_stop() const {
    auto it = component_storages_.find(zunt::hashed_type_key<T>());
    ComponentStorage<T>* storage =
        it == component_storages_.end() ? nullptr : storage_cast<T>(it->second.get());
    if (storage == nullptr) {
        fatal_stop(fmt::format("Critical: {} has a bit but no storage in scene {:?}",
                               type_short_name<T>(), name_));
    }
    return storage;
}

template <class T>
EngineError Scene::no_such_component(EntityHandle entity) const {
    return EngineError::Other(fmt::format(
        "Entity ({}, {}) has no {} in scene {}", entity.version, entity.index,
        ZuntStyle::specific_object_style(type_short_name<T>()), ZuntStyle::name_style(name_)));
}

template <class T>
Status Scene::check_component_access(EntityHandle entity) const {
    if (record_of(entity) == nullptr) {
        return fail(EngineError::InvalidEntityHandle());
    }
    if (!component_bits_.contains(zunt::hashed_type_key<T>())) {
        return fail(not_registered<T>());
    }
    return {};
}

template <class T>
Status Scene::add_component(EntityHandle entity, T component) {
    if (Status ok = check_component_access<T>(entity); !ok) {
        return ok;
    }
    const uint16_t bit = component_bits_.find(zunt::hashed_type_key<T>())->second;
    Entity* record = record_of(entity);
    if ((record->components & bit) != 0) {
        return fail(EngineError::ComponentAlreadyExists(type_short_name<T>()));
    }
    ComponentStorage<T>* storage = storage_or_stop<T>();
    const T* slots = storage->slots();
    const uint64_t* presence = storage->presence();
    storage->set(entity.index, std::move(component));
    if (storage->slots() != slots || storage->presence() != presence) {
        // A walk of T rereads them.
        ++table_->changes;
    }
    record->components = static_cast<uint16_t>(record->components | bit);
    note_added(entity.index, bit);
    return {};
}

template <class T>
Result<T> Scene::remove_component(EntityHandle entity) {
    if (Status ok = check_component_access<T>(entity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const uint16_t bit = component_bits_.find(zunt::hashed_type_key<T>())->second;
    Entity* record = record_of(entity);
    if ((record->components & bit) == 0) {
        return fail(no_such_component<T>(entity));
    }
    std::optional<T> taken = storage_or_stop<T>()->take(entity.index);
    record->components = static_cast<uint16_t>(record->components & ~bit);
    note_removed(entity.index, bit);
    if (!taken) {
        fatal_stop(fmt::format("Critical: entity ({}, {}) has no {} in its storage", entity.version,
                               entity.index, type_short_name<T>()));
    }
    return std::move(*taken);
}

template <class T>
bool Scene::has_component(EntityHandle entity) const {
    const Entity* record = record_of(entity);
    auto bit = component_bits_.find(zunt::hashed_type_key<T>());
    return record != nullptr && bit != component_bits_.end() &&
           (record->components & bit->second) != 0;
}

template <class T>
Result<T*> Scene::get_component_mut(EntityHandle entity) {
    if (Status ok = check_component_access<T>(entity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (!has_component<T>(entity)) {
        return fail(no_such_component<T>(entity));
    }
    T* component = storage_or_stop<T>()->get_mut(entity.index);
    if (component == nullptr) {
        fatal_stop(fmt::format("Critical: entity ({}, {}) has no {} in its storage", entity.version,
                               entity.index, type_short_name<T>()));
    }
    return component;
}

template <class T>
Result<const T*> Scene::get_component(EntityHandle entity) const {
    Result<T*> found = const_cast<Scene*>(this)->get_component_mut<T>(entity);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return *found;
}

template <class... Ts>
std::optional<uint16_t> Scene::registered_mask() const {
    uint16_t mask = 0;
    bool all = true;
    auto add = [&](const HashedTypeKey& key) {
        if (!all) {
            return;
        }
        auto it = component_bits_.find(key);
        if (it == component_bits_.end()) {
            all = false;
        } else {
            mask = static_cast<uint16_t>(mask | it->second);
        }
    };
    (add(zunt::hashed_type_key<Ts>()), ...);
    if (!all) {
        return std::nullopt;
    }
    return mask;
}

template <class... Ts>
Result<uint16_t> Scene::combined_mask() const {
    if (std::optional<uint16_t> mask = registered_mask<Ts...>()) {
        return *mask;
    }
    // In the order the types are given: the first missing one is the error.
    Result<uint16_t> missing = 0;
    auto check = [&]<class T>() {
        if (missing && !is_component_registered<T>()) {
            missing = fail(not_registered<T>());
        }
    };
    (check.template operator()<Ts>(), ...);
    return missing;
}

template <class... Ts>
ViewResult<ComponentView<false, Ts...>> Scene::iterate() const {
    Result<uint16_t> mask = combined_mask<Ts...>();
    if (!mask) {
        return std::unexpected(std::move(mask.error()));
    }
    return ComponentView<false, Ts...>(table_, *mask, storage_or_stop<Ts>()...);
}

template <class... Ts>
ViewResult<ComponentView<true, Ts...>> Scene::iterate_mut() {
    Result<uint16_t> mask = combined_mask<Ts...>();
    if (!mask) {
        return std::unexpected(std::move(mask.error()));
    }
    return ComponentView<true, Ts...>(table_, *mask, storage_or_stop<Ts>()...);
}

template <class... Ts>
ViewOptional<ComponentView<false, Ts...>> Scene::iterate_if_registered() const {
    std::optional<uint16_t> mask = registered_mask<Ts...>();
    if (!mask) {
        return std::nullopt;
    }
    return ComponentView<false, Ts...>(table_, *mask, storage_or_stop<Ts>()...);
}

template <class... Ts>
ViewOptional<ComponentView<true, Ts...>> Scene::iterate_mut_if_registered() {
    std::optional<uint16_t> mask = registered_mask<Ts...>();
    if (!mask) {
        return std::nullopt;
    }
    return ComponentView<true, Ts...>(table_, *mask, storage_or_stop<Ts>()...);
}

}  // namespace zunt
