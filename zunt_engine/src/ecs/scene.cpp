/*
 * Stores a scene's entities in a slot map and mirrors each slot's component mask and public handle
 * version in an EntityTable that views share through a shared pointer. Public handles get odd
 * versions from versions_->next, and map_versions_ translates a public handle into the slot map's
 * own key. note_added and note_removed keep a member count and an optional sorted index list for
 * each type, and bump table_->changes whenever something a walk relies on changes. plan_walk uses
 * the counts to choose between scanning every slot and following the rarest type's list. When the
 * scene dies while views remain, the destructor empties the masks and keeps the storages alive.
 */
#include "ecs/scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string>

#include "log.hpp"

namespace zunt {
namespace {

// A type held by at most one entity slot in this many is walked through its
// list of entities rather than over every slot.
constexpr uint32_t kListedDensity = 8;
// A list is kept sorted by inserting into it up to this length; a longer one
// is dropped instead and made again when next needed.
constexpr size_t kSortedInsertLimit = 256;

}  // namespace

// The tables start with one zeroed entry, so index 0 exists before any entity is added. Its
// version 0 matches no handle.
Scene::Scene(std::string name, uint64_t entity_limit, std::shared_ptr<EntityVersions> versions)
    : name_(std::move(name)),
      entity_limit_(entity_limit),
      versions_(versions != nullptr ? std::move(versions) : std::make_shared<EntityVersions>()),
      map_versions_(1, 0),
      table_(std::make_shared<EntityTable>()) {
    table_->masks.assign(1, 0);
    table_->versions.assign(1, 0);
}

Scene::~Scene() {
    // When no view shares the table, nothing outlives the scene and no cleanup is needed.
    if (table_ == nullptr || table_.use_count() == 1) {
        return;
    }
    // A view outlives the scene: its walk finds no entity and ends, reading
    // arrays that stay until the view goes.
    std::ranges::fill(table_->masks, uint16_t{0});
    ++table_->changes;
    for (auto& [key, storage] : component_storages_) {
        table_->kept.push_back(std::move(storage));
    }
}

Entity* Scene::record_of(EntityHandle entity) {
    const std::vector<uint32_t>& versions = table_->versions;
    // A removed entity's table version is 0, and versions are bumped on reuse, so stale handles
    // fail here before the slot map is consulted.
    if (entity.version == 0 || entity.index >= versions.size() ||
        versions[entity.index] != entity.version) {
        return nullptr;
    }
    return entities_.get(EntityHandle{map_versions_[entity.index], entity.index});
}

const Entity* Scene::record_of(EntityHandle entity) const {
    // The non-const overload changes nothing, so the cast only shares the lookup.
    return const_cast<Scene*>(this)->record_of(entity);
}

Result<EntityHandle> Scene::add_entity() {
    // The limit counts live entities; freed slots become available again.
    if (entities_.len() >= entity_limit_) {
        return fail(EngineError::EntityLimitReached(fmt::format(
            "MAX_ENTITIES = {}, adding an entity to scene \"{}\"", entity_limit_, name_)));
    }
    const EntityHandle key = entities_.insert_with_key(Entity{});
    std::vector<uint32_t>& next = versions_->next;
    if (key.index >= next.size()) {
        // Slots seen for the first time start at version 1.
        next.resize(size_t{key.index} + 1, 1);
    }
    // Odd, also when it wraps.
    const EntityHandle handle{next[key.index], key.index};
    // Adding 2 keeps the version odd, even across uint32_t wraparound, so it is never 0. For
    // example, a slot used three times hands out versions 1, 3 and 5.
    next[key.index] += 2;
    entities_.get(key)->handle = handle;
    std::vector<uint16_t>& masks = table_->masks;
    std::vector<uint32_t>& versions = table_->versions;
    if (handle.index >= masks.size()) {
        const uint16_t* masks_before = masks.data();
        const uint32_t* versions_before = versions.data();
        masks.resize(size_t{handle.index} + 1, 0);
        versions.resize(size_t{handle.index} + 1, 0);
        map_versions_.resize(size_t{handle.index} + 1, 0);
        // The change count is bumped only when the arrays actually moved, because a walk holds raw
        // pointers into them.
        if (masks.data() != masks_before || versions.data() != versions_before) {
            ++table_->changes;
        }
    }
    map_versions_[handle.index] = key.version;
    // A reused slot may still hold the previous entity's bits, so its mask is reset.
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
    // Only types whose bit is set in the entity's mask have their storage entry destroyed.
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
    // The counts and masks are updated first; then version 0 makes every copy of the handle stale
    // before the slot is freed.
    note_removed(entity.index, mask);
    table_->versions[entity.index] = 0;
    entities_.remove(EntityHandle{map_versions_[entity.index], entity.index});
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
    // The type number is the bit's position; for example, bit 0x0008 updates members[3].
    TypeMembers& members = table_->members[std::countr_zero(bit)];
    ++members.count;
    if (!members.listed) {
        return;
    }
    // A walk that follows the list rereads it.
    ++table_->changes;
    std::vector<uint32_t>& indices = members.indices;
    // Indices usually arrive in ascending order, which makes appending the common case.
    if (indices.empty() || index > indices.back()) {
        indices.push_back(index);
    } else if (auto at = std::lower_bound(indices.begin(), indices.end(), index); *at != index) {
        if (indices.size() < kSortedInsertLimit) {
            indices.insert(at, index);
        } else {
            // Dropping the list is cheaper than inserting into a long one; plan_walk rebuilds it
            // from the masks when it is needed again.
            members.listed = false;
            indices = {};
            return;
        }
    }
    // Stale indices are purged once the list exceeds twice the count plus 64. For example, with 10
    // members, a list of 85 entries is filtered down to the slots that still carry the bit.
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

void log_unwalked_view(const Error& error) {
    std::string text = error.display();
    // Trailing newlines are stripped so the log line ends cleanly.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    ZUNT_LOG_ERROR("ecs", "A loop walks nothing: {}", text);
}

EntityWalk plan_walk(EntityTable& table, uint16_t mask) {
    // The default walk scans every slot.
    EntityWalk walk;
    const std::vector<uint16_t>& masks = table.masks;
    const auto slot_count = static_cast<uint32_t>(masks.size());
    // The rarest of the view's types.
    TypeMembers* rarest = nullptr;
    int rarest_type = -1;
    for (uint16_t rest = mask; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
        const int type = std::countr_zero(rest);
        TypeMembers& members = table.members[static_cast<size_t>(type)];
        // The strict less-than keeps the lower type number on ties.
        if (rarest == nullptr || members.count < rarest->count) {
            rarest = &members;
            rarest_type = type;
        }
    }
    if (rarest == nullptr) {
        return walk;
    }
    if (rarest->count == 0) {
        // With the rarest type having no members, the walk is limited to the first slot, whose
        // mask matches nothing.
        walk.slot_limit = 1;
        return walk;
    }
    // For example, with 100 slots, 13 members (104 > 100) scan every slot, while 12 members (96)
    // use the list.
    if (size_t{rarest->count} * kListedDensity > slot_count) {
        return walk;
    }
    if (!rarest->listed) {
        const auto rarest_bit = static_cast<uint16_t>(1u << rarest_type);
        rarest->indices.clear();
        rarest->indices.reserve(rarest->count);
        // Scanning upward from slot 1 leaves the rebuilt list sorted, which note_added relies on.
        for (uint32_t i = 1; i < slot_count; ++i) {
            if ((masks[i] & rarest_bit) != 0) {
                rarest->indices.push_back(i);
            }
        }
        rarest->listed = true;
    }
    // The list can still hold indices of former members, so its length, not the count, decides
    // here.
    if (rarest->indices.size() * kListedDensity > slot_count) {
        // Mostly former members: the slots are as quick.
        return walk;
    }
    walk.listed_type = rarest_type;
    return walk;
}

}  // namespace zunt
