// Generational slot map: values addressed by 8-byte keys (version, index) that
// stay valid until their element is removed and stop matching once the slot is
// reused.
//
// Slot 0 is a sentinel that is never occupied. Occupied slots carry odd
// versions, vacant ones even versions; the vacant slots form a free list in
// which the most recently vacated slot is reused first. A key matches a slot
// only when the versions are equal and odd, so a stale key, the null key and
// any key with index 0 never reach a vacant slot's free-list link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"

namespace zunt {

// Every handle type of the engine: `using SceneHandle = Key<struct SceneHandleTag>;`.
// `version` 0 means "no handle"; keys handed out by a map have odd versions.
template <class Tag>
struct Key {
    uint32_t version = 0;
    uint32_t index = 0;

    bool operator==(const Key&) const = default;
    bool is_null() const { return version == 0; }
};

template <class K, class V>
class ZuntSlotMap {
    static_assert(sizeof(K) == 8, "slot-map keys are 8 bytes: version then index");

    // A stored value, or the index of the next vacant slot.
    struct Slot {
        union {
            V value;
            uint32_t next_free;
        };
        uint32_t version;

        Slot(uint32_t next, uint32_t ver) : next_free(next), version(ver) {}
        template <class... Args>
        explicit Slot(std::in_place_t, uint32_t ver, Args&&... args) : version(ver) {
            std::construct_at(&value, std::forward<Args>(args)...);
        }
        Slot(Slot&& other) noexcept(std::is_nothrow_move_constructible_v<V>)
            : version(other.version) {
            if (occupied()) {
                std::construct_at(&value, std::move(other.value));
            } else {
                next_free = other.next_free;
            }
        }
        Slot(const Slot& other) requires std::is_copy_constructible_v<V> : version(other.version) {
            if (occupied()) {
                std::construct_at(&value, other.value);
            } else {
                next_free = other.next_free;
            }
        }
        Slot& operator=(Slot&& other) noexcept(std::is_nothrow_move_constructible_v<V>) {
            if (this != &other) {
                std::destroy_at(this);
                std::construct_at(this, std::move(other));
            }
            return *this;
        }
        Slot& operator=(const Slot& other) requires std::is_copy_constructible_v<V> {
            if (this != &other) {
                std::destroy_at(this);
                std::construct_at(this, other);
            }
            return *this;
        }
        ~Slot() {
            if (occupied()) {
                std::destroy_at(&value);
            }
        }

        bool occupied() const { return (version & 1u) != 0; }
    };

    template <bool Const>
    class Iter {
        using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;
        using Ref = std::conditional_t<Const, const V&, V&>;

      public:
        using value_type = std::pair<K, Ref>;
        using difference_type = std::ptrdiff_t;

        Iter() = default;
        Iter(SlotPtr slots, uint32_t index, uint32_t end)
            : slots_(slots), index_(index), end_(end) {
            skip_vacant();
        }

        value_type operator*() const {
            return value_type(K{slots_[index_].version, index_}, slots_[index_].value);
        }
        Iter& operator++() {
            ++index_;
            skip_vacant();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& other) const { return index_ == other.index_; }

      private:
        void skip_vacant() {
            while (index_ < end_ && !slots_[index_].occupied()) {
                ++index_;
            }
        }

        SlotPtr slots_ = nullptr;
        uint32_t index_ = 0;
        uint32_t end_ = 0;
    };

  public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    static constexpr uint32_t kDefaultVersionLimit = 4294967295u;

    // An empty map with room for `capacity` elements besides the sentinel.
    static ZuntSlotMap with_capacity_and_key(size_t capacity) {
        return ZuntSlotMap(capacity, kDefaultVersionLimit);
    }

    // As above, with versions running 1, 3, ... up to `version_limit` and then
    // starting again at 1. The limit must be odd.
    static Result<ZuntSlotMap> with_capacity_and_key_and_version_limit(size_t capacity,
                                                                       uint32_t version_limit) {
        if (version_limit % 2 == 0) {
            return fail(CoreError::NotMultipleOf2());
        }
        return ZuntSlotMap(capacity, version_limit);
    }

    ZuntSlotMap() : ZuntSlotMap(0, kDefaultVersionLimit) {}

    // Stores the value in the most recently vacated slot, or in a new one.
    K insert_with_key(V value) {
        const uint32_t new_count = num_elems_ + 1;
        if (new_count == 4294967295u) {
            fatal_stop("ZuntSlotMap number of elements overflow");
        }
        K key;
        if (free_head_ < slots_.size()) {
            const uint32_t index = free_head_;
            Slot& slot = slots_[index];
            const uint32_t version = slot.version | 1u;
            const uint32_t next_free = slot.next_free;
            std::construct_at(&slot.value, std::move(value));
            slot.version = version;
            free_head_ = next_free;
            key = K{version, index};
        } else {
            const auto index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back(std::in_place, 1u, std::move(value));
            free_head_ = index + 1;
            key = K{1u, index};
        }
        num_elems_ = new_count;
        return key;
    }

    V* get(K key) {
        Slot* slot = find(key);
        return slot ? &slot->value : nullptr;
    }
    const V* get(K key) const {
        const Slot* slot = find(key);
        return slot ? &slot->value : nullptr;
    }
    bool contains(K key) const { return find(key) != nullptr; }

    // The value moved out, or none for a stale or foreign key.
    std::optional<V> remove(K key) {
        Slot* slot = find(key);
        if (slot == nullptr) {
            return std::nullopt;
        }
        std::optional<V> out(std::move(slot->value));
        std::destroy_at(&slot->value);
        slot->next_free = free_head_;
        slot->version = key.version >= version_limit_ ? 0u : key.version + 1;
        free_head_ = key.index;
        --num_elems_;
        return out;
    }

    // Number of occupied slots.
    uint32_t len() const { return num_elems_; }
    bool is_empty() const { return num_elems_ == 0; }
    // Number of slots, the sentinel and vacant ones included.
    uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
    uint32_t version_limit() const { return version_limit_; }

    // Occupied slots in ascending index order, as (key, value&) pairs:
    // `for (auto [key, value] : map)`.
    iterator begin() { return iterator(slots_.data(), 1, slot_count()); }
    iterator end() { return iterator(slots_.data(), slot_count(), slot_count()); }
    const_iterator begin() const { return const_iterator(slots_.data(), 1, slot_count()); }
    const_iterator end() const { return const_iterator(slots_.data(), slot_count(), slot_count()); }

  private:
    ZuntSlotMap(size_t capacity, uint32_t version_limit) : version_limit_(version_limit) {
        slots_.reserve(capacity + 1);
        slots_.emplace_back(0u, 0u);  // the sentinel
        free_head_ = 1;
    }

    Slot* find(K key) { return const_cast<Slot*>(std::as_const(*this).find(key)); }
    const Slot* find(K key) const {
        if ((key.version & 1u) == 0 || key.index >= slots_.size()) {
            return nullptr;
        }
        const Slot& slot = slots_[key.index];
        return slot.version == key.version ? &slot : nullptr;
    }

    std::vector<Slot> slots_;
    uint32_t free_head_ = 1;
    uint32_t num_elems_ = 0;
    uint32_t version_limit_ = kDefaultVersionLimit;
};

}  // namespace zunt

template <class Tag>
struct std::hash<zunt::Key<Tag>> {
    size_t operator()(const zunt::Key<Tag>& key) const noexcept {
        return std::hash<uint64_t>()((uint64_t{key.version} << 32) | key.index);
    }
};
