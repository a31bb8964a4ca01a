// Type identity that holds across separately built shared libraries.
//
// A game library carries its own copy of the engine code, so the same type
// may have two `typeid` objects in one process. Maps of components and
// resources are therefore keyed by the type's full name as text, and a stored
// object is recognised by comparing the full name it was made with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils.hpp"

namespace zunt {

// The full name of T ("zunt::TransformComponent"), computed once per library.
template <class T>
std::string_view type_key() {
    static const std::string key(utils::get_full_type_name<T>());
    return key;
}

// The short name of T ("TransformComponent"), the one error texts show.
template <class T>
std::string type_short_name() {
    return std::string(utils::get_type_name<T>());
}

// A type's key with its hash, for lookups that hash nothing.
struct HashedTypeKey {
    std::string_view text;
    size_t hash = 0;

    friend bool operator==(const HashedTypeKey& key, std::string_view text) {
        return key.text == text;
    }
};

// type_key<T>() and its hash, computed once per library.
template <class T>
const HashedTypeKey& hashed_type_key() {
    static const HashedTypeKey key{type_key<T>(), std::hash<std::string_view>{}(type_key<T>())};
    return key;
}

struct TypeKeyHash {
    using is_transparent = void;
    // Not noexcept on purpose: the standard library then keeps each key's
    // hash in its node, so a lookup walking a bucket compares stored hashes
    // instead of hashing the names it passes.
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    size_t operator()(const HashedTypeKey& key) const noexcept { return key.hash; }
};

// A hash map from type identity to V, looked up without allocating (and,
// with a HashedTypeKey, without hashing).
template <class V>
using TypeMap = std::unordered_map<std::string, V, TypeKeyHash, std::equal_to<>>;

}  // namespace zunt
