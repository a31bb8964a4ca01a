#include "ecs/scene.hpp"

#include <fmt/format.h>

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

// The entity map's versions run up to where the base leaves room (odd, as
// the base is even), so that a handle's version never wraps past 2^32.
EntityMap make_entity_map(uint32_t version_base) {
    Result<EntityMap> map =
        EntityMap::with_capacity_and_key_and_version_limit(0, 0xFFFFFFFFu - version_base);
    if (!map) {
        fatal_stop(fmt::format("Critical: entity version base {} is odd", version_base));
    }
    return std::move(*map);
}

}  // namespace

Scene::Scene(std::string name, uint64_t entity_limit, uint32_t version_base)
    : name_(std::move(name)),
      entities_(make_entity_map(version_base)),
      entity_limit_(entity_limit),
      version_base_(version_base),
      highest_version_(version_base),
      table_(std::make_unique<EntityTable>()) {
    table_->masks.assign(1, 0);
    table_->versions.assign(1, 0);
}

Entity* Scene::record_of(EntityHandle entity) {
    if (entity.version <= version_base_) {
        return nullptr;
    }
    return entities_.get(EntityHandle{entity.version - version_base_, entity.index});
}

const Entity* Scene::record_of(EntityHandle entity) const {
    return const_cast<Scene*>(this)->record_of(entity);
}

Result<EntityHandle> Scene::add_entity() {
    if (entities_.len() >= entity_limit_) {
        return fail(EngineError::EntityLimitReached(fmt::format(
            "MAX_ENTITIES = {}, adding an entity to scene \"{}\"", entity_limit_, name_)));
    }
    const EntityHandle key = entities_.insert_with_key(Entity{});
    const EntityHandle handle{key.version + version_base_, key.index};
    entities_.get(key)->handle = handle;
    highest_version_ = std::max(highest_version_, handle.version);
    std::vector<uint16_t>& masks = table_->masks;
    std::vector<uint32_t>& versions = table_->versions;
    if (handle.index >= masks.size()) {
        const uint16_t* masks_before = masks.data();
        const uint32_t* versions_before = versions.data();
        masks.resize(size_t{handle.index} + 1, 0);
        versions.resize(size_t{handle.index} + 1, 0);
        if (masks.data() != masks_before || versions.data() != versions_before) {
            ++table_->changes;
        }
    }
    masks[handle.index] = 0;
    versions[handle.index] = handle.version;
    return handle;
}

Status Scene::remove_entity(EntityHandle entity) {
    const Entity* record = record_of(entity);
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
    entities_.remove(EntityHandle{entity.version - version_base_, entity.index});
    return {};
}

Result<uint16_t> Scene::get_entity_mask(EntityHandle entity) const {
    const Entity* record = record_of(entity);
    if (record == nullptr) {
        return fail(EngineError::InvalidEntityHandle());
    }
    return record->components;
}

void Scene::note_added(uint32_t index, uint16_t bit) {
    std::vector<uint16_t>& masks = table_->masks;
    masks[index] = static_cast<uint16_t>(masks[index] | bit);
    TypeMembers& members = table_->members[std::countr_zero(bit)];
    ++members.count;
    if (!members.listed) {
        return;
    }
    // A walk that follows the list rereads it.
    ++table_->changes;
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
    if (indices.size() > 2 * size_t{members.count} + 64) {
        std::erase_if(indices, [&](uint32_t i) { return (masks[i] & bit) == 0; });
    }
}

void Scene::note_removed(uint32_t index, uint16_t bits) {
    // The lists keep the index; a walk that has found the entity matching
    // checks it again.
    for (uint16_t rest = bits; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
        --table_->members[std::countr_zero(rest)].count;
    }
    table_->masks[index] = static_cast<uint16_t>(table_->masks[index] & ~bits);
    ++table_->changes;
}

EntityWalk Scene::walk_for(uint16_t mask) const {
    EntityWalk walk{table_.get()};
    const std::vector<uint16_t>& masks = table_->masks;
    const auto slot_count = static_cast<uint32_t>(masks.size());
    // The rarest of the view's types.
    TypeMembers* rarest = nullptr;
    int rarest_type = -1;
    for (uint16_t rest = mask; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
        const int type = std::countr_zero(rest);
        TypeMembers& members = table_->members[static_cast<size_t>(type)];
        if (rarest == nullptr || members.count < rarest->count) {
            rarest = &members;
            rarest_type = type;
        }
    }
    if (rarest == nullptr) {
        return walk;
    }
    if (rarest->count == 0) {
        walk.slot_limit = 1;
        return walk;
    }
    if (size_t{rarest->count} * kListedDensity > slot_count) {
        return walk;
    }
    if (!rarest->listed) {
        const auto rarest_bit = static_cast<uint16_t>(1u << rarest_type);
        rarest->indices.clear();
        rarest->indices.reserve(rarest->count);
        for (uint32_t i = 1; i < slot_count; ++i) {
            if ((masks[i] & rarest_bit) != 0) {
                rarest->indices.push_back(i);
            }
        }
        rarest->listed = true;
    }
    if (rarest->indices.size() * kListedDensity > slot_count) {
        // Mostly former members: the slots are as quick.
        return walk;
    }
    walk.listed_type = rarest_type;
    return walk;
}

}  // namespace zunt
