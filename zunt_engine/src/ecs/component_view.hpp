// Iteration over the entities of a scene that have every one of a set of
// component types, in ascending entity index (creation order until slots are
// reused). Entities with further components are included.
//
// A view borrows the scene's entity map and storages: adding or removing
// entities or components of the viewed types while it lives invalidates it.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "ecs/component_storage.hpp"
#include "error.hpp"
#include "handles.hpp"
#include "zunt_slotmap.hpp"

namespace zunt {

// One entity of a scene: the bits of the component types it has, and its own
// handle.
struct Entity {
    uint16_t components = 0;
    EntityHandle handle;
};

using EntityMap = ZuntSlotMap<EntityHandle, Entity>;

template <bool Mutable, class... Ts>
class ComponentView {
    template <class T>
    using StoragePtr =
        std::conditional_t<Mutable, ComponentStorage<T>*, const ComponentStorage<T>*>;
    template <class T>
    using Ref = std::conditional_t<Mutable, T&, const T&>;
    using EntityIter = EntityMap::const_iterator;

  public:
    // (entity, component...) with the components writable in a mutable view.
    using value_type = std::tuple<EntityHandle, Ref<Ts>...>;

    class iterator {
      public:
        using value_type = ComponentView::value_type;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const ComponentView& view, EntityIter it)
            : it_(it), end_(view.end_), mask_(view.mask_), storages_(view.storages_) {
            skip();
        }

        value_type operator*() const {
            const EntityHandle key = (*it_).first;
            return value_type(key, component_at<Ts>(std::get<StoragePtr<Ts>>(storages_), key)...);
        }
        iterator& operator++() {
            ++it_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return it_ == other.it_; }

      private:
        void skip() {
            while (it_ != end_) {
                const Entity& entity = (*it_).second;
                if ((entity.components & mask_) == mask_) {
                    return;
                }
                ++it_;
            }
        }

        // An entity whose mask claims a component that its storage lacks
        // breaks the store's one invariant: stop rather than hand out garbage.
        template <class T>
        static Ref<T> component_at(StoragePtr<T> storage, EntityHandle key) {
            auto& slots = storage->components;
            if (key.index >= slots.size() || !slots[key.index]) {
                fatal_stop(fmt::format("Critical: entity ({}, {}) has no {} in its storage",
                                       key.version, key.index, type_short_name<T>()));
            }
            return *slots[key.index];
        }

        EntityIter it_;
        EntityIter end_;
        uint16_t mask_ = 0;
        std::tuple<StoragePtr<Ts>...> storages_;
    };

    ComponentView(const EntityMap& entities, uint16_t mask, StoragePtr<Ts>... storages)
        : begin_(entities.begin()), end_(entities.end()), mask_(mask), storages_(storages...) {}

    // Keep the view in a variable: `auto view = scene.iterate<A, B>();` then
    // `for (auto [entity, a, b] : *view)`.
    iterator begin() const { return iterator(*this, begin_); }
    iterator end() const { return iterator(*this, end_); }

  private:
    EntityIter begin_;
    EntityIter end_;
    uint16_t mask_;
    std::tuple<StoragePtr<Ts>...> storages_;
};

}  // namespace zunt
