#include "ecs/scene.hpp"

#include <algorithm>
#include <bit>

namespace zunt {
namespace {

// A type held by at most one entity slot in this many is walked through its
// list of entities rather than over every slot.
constexpr uint32_t kListedDensity = 8;
// A list is kept sorted by inserting into it up to this length; a longer one
// is dropped instead and made again when next needed.
constexpr size_t kSortedInsertLimit = 256;

}  // namespace

Scene::Scene(std::string name, uint64_t entity_limit)
    : name_(std::move(name)), entity_limit_(entity_limit), masks_(1, 0), versions_(1, 0) {}

Result<EntityHandle> Scene::add_entity() {
    if (entities_.len() >= entity_limit_) {
        return fail(EngineError::EntityLimitReached());
    }
    EntityHandle handle = entities_.insert_with_key(Entity{});
    entities_.get(handle)->handle = handle;
    if (handle.index >= masks_.size()) {
        masks_.resize(size_t{handle.index} + 1, 0);
        versions_.resize(size_t{handle.index} + 1, 0);
    }
    masks_[handle.index] = 0;
    versions_[handle.index] = handle.version;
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
    note_removed(entity.index, mask);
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

void Scene::note_added(uint32_t index, uint16_t bit) {
    masks_[index] = static_cast<uint16_t>(masks_[index] | bit);
    Members& members = members_[std::countr_zero(bit)];
    ++members.count;
    if (!members.listed) {
        return;
    }
    std::vector<uint32_t>& indices = members.indices;
    if (indices.empty() || index > indices.back()) {
        indices.push_back(index);
    } else if (auto at = std::lower_bound(indices.begin(), indices.end(), index); *at != index) {
        if (indices.size() < kSortedInsertLimit) {
            indices.insert(at, index);
        } else {
            members.listed = false;
            indices = {};
            return;
        }
    }
    // No view of this type is walking now (adding one of its components
    // would invalidate it), so the list may be swept.
    if (indices.size() > 2 * size_t{members.count} + 64) {
        std::erase_if(indices, [&](uint32_t i) { return (masks_[i] & bit) == 0; });
    }
}

void Scene::note_removed(uint32_t index, uint16_t bits) {
    // The lists keep the index: a view walking one stays valid.
    for (uint16_t rest = bits; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
        --members_[std::countr_zero(rest)].count;
    }
    masks_[index] = static_cast<uint16_t>(masks_[index] & ~bits);
}

EntityWalk Scene::walk_for(uint16_t mask) const {
    EntityWalk walk{masks_.data(), versions_.data(), static_cast<uint32_t>(masks_.size())};
    // The rarest of the view's types.
    Members* rarest = nullptr;
    uint16_t rarest_bit = 0;
    for (uint16_t rest = mask; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
        Members& members = members_[std::countr_zero(rest)];
        if (rarest == nullptr || members.count < rarest->count) {
            rarest = &members;
            rarest_bit = static_cast<uint16_t>(rest & -rest);
        }
    }
    if (rarest == nullptr) {
        return walk;
    }
    if (rarest->count == 0) {
        walk.slot_count = std::min<uint32_t>(walk.slot_count, 1);
        return walk;
    }
    if (size_t{rarest->count} * kListedDensity > walk.slot_count) {
        return walk;
    }
    if (!rarest->listed) {
        rarest->indices.clear();
        rarest->indices.reserve(rarest->count);
        for (uint32_t i = 1; i < walk.slot_count; ++i) {
            if ((masks_[i] & rarest_bit) != 0) {
                rarest->indices.push_back(i);
            }
        }
        rarest->listed = true;
    }
    if (rarest->indices.size() * kListedDensity > walk.slot_count) {
        // Mostly former members: the slots are as quick.
        return walk;
    }
    walk.listed = rarest->indices.data();
    walk.listed_count = static_cast<uint32_t>(rarest->indices.size());
    return walk;
}

}  // namespace zunt
