// Two-way map: key to value and value to key, kept one-to-one. Pairs a name
// with a handle in the scene manager and in every resource storage.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace zunt {

template <class K, class V>
class ZuntTwinMap {
  public:
    // Maps key to value and value to key. A pair that held the same key or the
    // same value is removed whole, so both directions stay in step.
    void insert(K key, V value) {
        if (auto it = forward_.find(key); it != forward_.end()) {
            reverse_.erase(it->second);
            forward_.erase(it);
        }
        if (auto it = reverse_.find(value); it != reverse_.end()) {
            forward_.erase(it->second);
            reverse_.erase(it);
        }
        forward_.emplace(key, value);
        reverse_.emplace(std::move(value), std::move(key));
    }

    const V* get(const K& key) const {
        auto it = forward_.find(key);
        return it == forward_.end() ? nullptr : &it->second;
    }
    const K* get_by_value(const V& value) const {
        auto it = reverse_.find(value);
        return it == reverse_.end() ? nullptr : &it->second;
    }
    bool contains(const K& key) const { return forward_.contains(key); }

    // Removes the pair holding the key; false when there is none.
    bool remove(const K& key) {
        auto it = forward_.find(key);
        if (it == forward_.end()) {
            return false;
        }
        reverse_.erase(it->second);
        forward_.erase(it);
        return true;
    }

    size_t size() const { return forward_.size(); }
    bool empty() const { return forward_.empty(); }

    // Unordered iteration over (key, value) pairs of the forward map.
    auto begin() const { return forward_.begin(); }
    auto end() const { return forward_.end(); }

  private:
    std::unordered_map<K, V> forward_;
    std::unordered_map<V, K> reverse_;
};

}  // namespace zunt
