// Every resource of the engine, CPU-side and GPU-side, one storage per type.
// A lookup finds the storage by the type's identity and checks that the
// stored object really is a storage of that type; otherwise the type counts
// as not registered.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "resources/resource_storage.hpp"
#include "type_key.hpp"

namespace zunt {

class ResourceManager {
  public:
    // An empty storage for T with room for `maximum` resources; `limit`
    // says where the maximum came from when the storage is full. When T has
    // a storage already, it drops every resource of T but the engine's own
    // (marked by keep_present_resources): their handles stop matching, and
    // the storage takes the new maximum. Never fails.
    template <class T>
    Status register_resource_type(uint64_t maximum, ResourceLimitSource limit = {});
    // Marks every resource stored now as the engine's own, which registering
    // its type again keeps: the engine's default resources.
    void keep_present_resources() {
        for (auto& [key, storage] : storages_) {
            if (storage) {
                storage->keep_present();
            }
        }
    }

    // ResourceNotRegistered, then the storage's ResourceLimitReached and
    // ResourceAlreadyExists. Gives the new handle and the stored resource.
    template <class T>
    Result<std::pair<typename T::Handle, T*>> add_resource(T resource);

    // InvalidResourceHandle for a stale or foreign handle; an empty slot
    // stops the program ("Critical: Resource is None").
    template <class T>
    Result<const T*> get_resource(typename T::Handle handle) const;
    template <class T>
    Result<T*> get_resource_mut(typename T::Handle handle);
    // As get_resource, but an empty slot comes back empty.
    template <class T>
    Result<const std::optional<T>*> get_resource_slot(typename T::Handle handle) const;
    // InvalidResourceName (name, T's short name) for a name the storage lacks.
    template <class T>
    Result<typename T::Handle> get_resource_handle(std::string_view name) const;

    // ResourceNotRegistered (T's short name).
    template <class T>
    Result<const ResourceStorage<T>*> get_resource_storage() const;
    template <class T>
    Result<ResourceStorage<T>*> get_resource_storage_mut();

    // Destroys every storage with its resources.
    void clear() { storages_.clear(); }

  private:
    template <class T>
    ResourceStorage<T>* find() const;

    TypeMap<std::unique_ptr<ResourceStorageBase>> storages_;
};

template <class T>
ResourceStorage<T>* ResourceManager::find() const {
    auto it = storages_.find(zunt::hashed_type_key<T>());
    if (it == storages_.end() || it->second == nullptr ||
        it->second->type_key() != zunt::type_key<T>()) {
        return nullptr;
    }
    return static_cast<ResourceStorage<T>*>(it->second.get());
}

template <class T>
Status ResourceManager::register_resource_type(uint64_t maximum, ResourceLimitSource limit) {
    if (ResourceStorage<T>* existing = find<T>()) {
        existing->drop_all_but_kept(maximum, std::move(limit));
        return {};
    }
    std::string_view key = zunt::type_key<T>();
    auto storage = std::make_unique<ResourceStorage<T>>(maximum, std::move(limit));
    if (auto it = storages_.find(key); it != storages_.end()) {
        it->second = std::move(storage);
    } else {
        storages_.emplace(std::string(key), std::move(storage));
    }
    return {};
}

template <class T>
Result<std::pair<typename T::Handle, T*>> ResourceManager::add_resource(T resource) {
    ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    return storage->add(std::move(resource));
}

template <class T>
Result<const std::optional<T>*> ResourceManager::get_resource_slot(
    typename T::Handle handle) const {
    const ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    const std::optional<T>* slot = storage->slot(handle);
    if (slot == nullptr) {
        return fail(EngineError::InvalidResourceHandle(type_short_name<T>()));
    }
    return slot;
}

template <class T>
Result<T*> ResourceManager::get_resource_mut(typename T::Handle handle) {
    ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    std::optional<T>* slot = storage->slot_mut(handle);
    if (slot == nullptr) {
        return fail(EngineError::InvalidResourceHandle(type_short_name<T>()));
    }
    if (!*slot) {
        fatal_stop("Critical: Resource is None");
    }
    return &**slot;
}

template <class T>
Result<const T*> ResourceManager::get_resource(typename T::Handle handle) const {
    Result<T*> found = const_cast<ResourceManager*>(this)->get_resource_mut<T>(handle);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return *found;
}

template <class T>
Result<typename T::Handle> ResourceManager::get_resource_handle(std::string_view name) const {
    const ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    const typename T::Handle* handle = storage->handle_of(name);
    if (handle == nullptr) {
        return fail(EngineError::InvalidResourceName(std::string(name), type_short_name<T>()));
    }
    return *handle;
}

template <class T>
Result<const ResourceStorage<T>*> ResourceManager::get_resource_storage() const {
    const ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    return storage;
}

template <class T>
Result<ResourceStorage<T>*> ResourceManager::get_resource_storage_mut() {
    ResourceStorage<T>* storage = find<T>();
    if (storage == nullptr) {
        return fail(EngineError::ResourceNotRegistered(type_short_name<T>()));
    }
    return storage;
}

}  // namespace zunt
