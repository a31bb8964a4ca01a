// Type-erased storages of scene components and of the engine's global
// components, and the typed read-only lookup of a global component.
//
// A stored object keeps the full name of its component type; a typed lookup
// casts only after comparing that name with the requested type's, so objects
// made by another library's copy of this code are recognised by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "type_key.hpp"

namespace zunt {

class ComponentStorageBase {
  public:
    virtual ~ComponentStorageBase() = default;
    ComponentStorageBase(const ComponentStorageBase&) = delete;
    ComponentStorageBase& operator=(const ComponentStorageBase&) = delete;

    std::string_view type_key() const { return type_key_; }

  protected:
    explicit ComponentStorageBase(std::string_view key) : type_key_(key) {}

  private:
    std::string type_key_;
};

// The components of one type in one scene, indexed by entity index (the
// `index` of its EntityHandle). The vector may be shorter than the entity map:
// an index at or past its end means "no such component". Render passes index
// `components` directly.
template <class T>
class ComponentStorage final : public ComponentStorageBase {
  public:
    ComponentStorage() : ComponentStorageBase(zunt::type_key<T>()) {}

    std::vector<std::optional<T>> components;

    const T* get(uint32_t index) const {
        return index < components.size() && components[index] ? &*components[index] : nullptr;
    }
    T* get_mut(uint32_t index) {
        return index < components.size() && components[index] ? &*components[index] : nullptr;
    }
    void set(uint32_t index, T value) {
        if (index >= components.size()) {
            components.resize(size_t{index} + 1);
        }
        components[index].emplace(std::move(value));
    }
    std::optional<T> take(uint32_t index) {
        if (index >= components.size()) {
            return std::nullopt;
        }
        std::optional<T> out = std::move(components[index]);
        components[index].reset();
        return out;
    }
};

// The storage as T's, or null when it holds another type.
template <class T>
ComponentStorage<T>* storage_cast(ComponentStorageBase* storage) {
    if (storage == nullptr || storage->type_key() != zunt::type_key<T>()) {
        return nullptr;
    }
    return static_cast<ComponentStorage<T>*>(storage);
}
template <class T>
const ComponentStorage<T>* storage_cast(const ComponentStorageBase* storage) {
    return storage_cast<T>(const_cast<ComponentStorageBase*>(storage));
}

// Removes one entity's component from a storage of the destroyer's type; used
// when an entity or a component is removed.
class ComponentDestroyer {
  public:
    virtual ~ComponentDestroyer() = default;
    virtual void destroy(ComponentStorageBase& storage, uint32_t entity_index) const = 0;
};

template <class T>
class TypedComponentDestroyer final : public ComponentDestroyer {
  public:
    void destroy(ComponentStorageBase& storage, uint32_t entity_index) const override {
        if (ComponentStorage<T>* typed = storage_cast<T>(&storage)) {
            typed->take(entity_index);
        }
    }
};

class GlobalComponentStorageBase {
  public:
    virtual ~GlobalComponentStorageBase() = default;
    GlobalComponentStorageBase(const GlobalComponentStorageBase&) = delete;
    GlobalComponentStorageBase& operator=(const GlobalComponentStorageBase&) = delete;

    std::string_view type_key() const { return type_key_; }

  protected:
    explicit GlobalComponentStorageBase(std::string_view key) : type_key_(key) {}

  private:
    std::string type_key_;
};

// One engine-wide component: present once added, empty once taken out.
template <class T>
class GlobalComponentStorage final : public GlobalComponentStorageBase {
  public:
    explicit GlobalComponentStorage(std::optional<T> value = std::nullopt)
        : GlobalComponentStorageBase(zunt::type_key<T>()), component(std::move(value)) {}

    std::optional<T> component;
};

// The engine's global components by type identity.
using GlobalComponents = TypeMap<std::unique_ptr<GlobalComponentStorageBase>>;

namespace component_storage {

// The global component of type T, or GlobalComponentNotFound (T's short name)
// when the map has no entry for T, the entry holds another type, or it is empty.
template <class T>
Result<T*> get_global_component_mut_from(GlobalComponents& components) {
    auto it = components.find(zunt::hashed_type_key<T>());
    if (it == components.end() || it->second == nullptr ||
        it->second->type_key() != zunt::type_key<T>()) {
        return fail(EngineError::GlobalComponentNotFound(type_short_name<T>()));
    }
    auto* storage = static_cast<GlobalComponentStorage<T>*>(it->second.get());
    if (!storage->component) {
        return fail(EngineError::GlobalComponentNotFound(type_short_name<T>()));
    }
    return &*storage->component;
}

template <class T>
Result<const T*> get_global_component_from(const GlobalComponents& components) {
    Result<T*> found = get_global_component_mut_from<T>(const_cast<GlobalComponents&>(components));
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return *found;
}

// Adds T, or GlobalComponentAlreadyExists (T's short name) when T has an entry.
template <class T>
Status add_global_component_to(GlobalComponents& components, T component) {
    std::string_view key = zunt::type_key<T>();
    if (components.contains(key)) {
        return fail(EngineError::GlobalComponentAlreadyExists(type_short_name<T>()));
    }
    components.emplace(std::string(key),
                       std::make_unique<GlobalComponentStorage<T>>(std::move(component)));
    return {};
}

}  // namespace component_storage
}  // namespace zunt
