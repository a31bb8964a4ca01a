// Type-erased storages of scene components and of the engine's global
// components, and the typed read-only lookup of a global component.
//
// A stored object keeps the full name of its component type; a typed lookup
// casts only after comparing that name with the requested type's, so objects
// made by another library's copy of this code are recognised by name.
//
// The name is the creating library's own copy (zunt::type_key), which lives
// as long as that library, as the object's code does. Objects made by the
// same library as the lookup share its copy, so the text is compared only
// when the copies differ.
#pragma once

#include <algorithm>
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

// Whether two type keys name the same type.
inline bool same_type_key(std::string_view a, std::string_view b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

class ComponentStorageBase {
  public:
    virtual ~ComponentStorageBase() = default;
    ComponentStorageBase(const ComponentStorageBase&) = delete;
    ComponentStorageBase& operator=(const ComponentStorageBase&) = delete;

    std::string_view type_key() const { return type_key_; }

  protected:
    explicit ComponentStorageBase(std::string_view key) : type_key_(key) {}

  private:
    std::string_view type_key_;
};

// The components of one type in one scene, indexed by entity index (the
// `index` of its EntityHandle). The slots may be fewer than the entity map's:
// an index at or past `size()` means "no such component".
//
// The slots are plain Ts side by side, with no per-slot wrapper, so that a
// view's loop walks an array like the one a hand-written loop would; whether
// a slot holds a T is kept apart, one bit per slot. Only the slots whose bit
// is set hold a constructed T. Render passes and views read `slots()`
// directly, at indices whose bit they know to be set.
template <class T>
class ComponentStorage final : public ComponentStorageBase {
  public:
    ComponentStorage() : ComponentStorageBase(zunt::type_key<T>()) {}
    ~ComponentStorage() override {
        truncate(0);
        std::allocator<T>().deallocate(slots_, capacity_);
    }

    // Number of slots: one past the highest index that ever held a T, or
    // less after `truncate`.
    uint32_t size() const { return size_; }
    bool contains(uint32_t index) const {
        return index < size_ && ((present_[index / 64] >> (index % 64)) & 1) != 0;
    }
    const T* get(uint32_t index) const { return contains(index) ? slots_ + index : nullptr; }
    T* get_mut(uint32_t index) { return contains(index) ? slots_ + index : nullptr; }
    // Stores `value` at `index`, replacing any T there. Only this may move
    // the slots (when they grow).
    void set(uint32_t index, T value) {
        if (index >= size_) {
            grow_to(index + 1);
        }
        if (contains(index)) {
            std::destroy_at(slots_ + index);
        }
        std::construct_at(slots_ + index, std::move(value));
        present_[index / 64] |= uint64_t{1} << (index % 64);
    }
    // The T at `index`, which the slot no longer holds; nothing when it holds
    // none.
    std::optional<T> take(uint32_t index) {
        if (!contains(index)) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(slots_[index]));
        destroy(index);
        return out;
    }
    // Releases the Ts at `size` and beyond and ends the slots there.
    void truncate(uint32_t size) {
        for (uint32_t index = size; index < size_; ++index) {
            if (contains(index)) {
                destroy(index);
            }
        }
        size_ = std::min(size_, size);
    }

    // The slots by index, and one bit per slot (bit i % 64 of word i / 64)
    // telling whether it holds a T. Valid until the next `set`.
    T* slots() { return slots_; }
    const T* slots() const { return slots_; }
    const uint64_t* presence() const { return present_.data(); }
    // How many Ts the slots have released, ever: while it stays, no bit of
    // `presence()` was cleared.
    uint64_t removals() const { return removals_; }

  private:
    void destroy(uint32_t index) {
        std::destroy_at(slots_ + index);
        present_[index / 64] &= ~(uint64_t{1} << (index % 64));
        ++removals_;
    }
    void grow_to(uint32_t size) {
        if (size > capacity_) {
            const size_t capacity = std::max<size_t>({size, size_t{capacity_} * 2, 16});
            T* slots = std::allocator<T>().allocate(capacity);
            for (uint32_t index = 0; index < size_; ++index) {
                if (contains(index)) {
                    std::construct_at(slots + index, std::move(slots_[index]));
                    std::destroy_at(slots_ + index);
                }
            }
            std::allocator<T>().deallocate(slots_, capacity_);
            slots_ = slots;
            capacity_ = static_cast<uint32_t>(capacity);
        }
        present_.resize((size_t{size} + 63) / 64, 0);
        size_ = size;
    }

    T* slots_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    // Bits past size_ are clear.
    std::vector<uint64_t> present_;
    uint64_t removals_ = 0;
};

// The storage as T's, or null when it holds another type.
template <class T>
ComponentStorage<T>* storage_cast(ComponentStorageBase* storage) {
    if (storage == nullptr || !same_type_key(storage->type_key(), zunt::type_key<T>())) {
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
    std::string_view type_key_;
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
        !same_type_key(it->second->type_key(), zunt::type_key<T>())) {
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
