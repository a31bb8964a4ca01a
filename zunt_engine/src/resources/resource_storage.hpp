// The resources of one type: a generational slot map addressed by the type's
// handles, a two-way map between names and handles, and a maximum count.
//
// Invariants: the name map and the slot map agree (every stored resource is
// named once, by the name it begins with), the count never exceeds the
// maximum, and handle versions never exceed 255, so GPU-side handles fit the
// 8-bit fields of a render key.
//
// Each resource has an allocation of its own, so the pointer that add and the
// lookups hand out stays valid while the resource is stored: adding more
// resources never moves it, however far the storage grows. It dies when it is
// dropped (register_resource_type of the same type again drops every
// resource but the engine's own) or when the engine goes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_config.hpp"
#include "error.hpp"
#include "type_key.hpp"
#include "zunt_slotmap.hpp"
#include "zunt_twinmap.hpp"

namespace zunt {

inline constexpr uint32_t kResourceVersionLimit = 255;

// Where a storage's maximum came from, for the error of a full storage.
struct ResourceLimitSource {
    // The setting and who set it, e.g. "MAX_TEXTURES = 3 (set in
    // config.ini)"; empty for a maximum that no setting gives.
    std::string setting;
    // Said last, e.g. how many the engine's default resources need; may be
    // empty.
    std::string note;
};

// The text after "Source: " of a full storage's error: the setting, the name
// of the resource that did not fit, the note.
inline std::string resource_limit_source_text(const ResourceLimitSource& limit,
                                              std::string_view resource_name) {
    std::string text = limit.setting;
    if (!text.empty()) {
        text += ", ";
    }
    text += "adding \"";
    text += resource_name;
    text += "\"";
    if (!limit.note.empty()) {
        text += "; ";
        text += limit.note;
    }
    return text;
}

class ResourceStorageBase {
  public:
    virtual ~ResourceStorageBase() = default;
    ResourceStorageBase(const ResourceStorageBase&) = delete;
    ResourceStorageBase& operator=(const ResourceStorageBase&) = delete;

    std::string_view type_key() const { return type_key_; }
    // Marks every resource stored now as the engine's own.
    virtual void keep_present() = 0;

  protected:
    explicit ResourceStorageBase(std::string_view key) : type_key_(key) {}

  private:
    std::string type_key_;
};

// T is a record that begins with `std::string name` and names its handle
// type as `T::Handle`.
template <class T>
class ResourceStorage final : public ResourceStorageBase {
  public:
    using Handle = typename T::Handle;
    // Never null while the slot is occupied.
    using Slot = std::unique_ptr<std::optional<T>>;

    explicit ResourceStorage(uint64_t maximum, ResourceLimitSource limit = {})
        : ResourceStorageBase(zunt::type_key<T>()),
          // Room for the whole maximum and the sentinel, up to what any limit
          // read from the configuration allows; the map grows past that.
          resources_(*ZuntSlotMap<Handle, Slot>::with_capacity_and_key_and_version_limit(
              static_cast<size_t>(std::min<uint64_t>(maximum, config_limits::kMaxResources)) + 1,
              kResourceVersionLimit)),
          maximum_(maximum),
          limit_(std::move(limit)) {}

    uint64_t maximum() const { return maximum_; }
    uint32_t len() const { return resources_.len(); }
    const ZuntSlotMap<Handle, Slot>& resources() const { return resources_; }
    const ZuntTwinMap<std::string, Handle>& names() const { return names_; }

    // ResourceLimitReached when full (tested before the name), then
    // ResourceAlreadyExists; on failure the resource is released and the
    // storage is unchanged.
    Result<std::pair<Handle, T*>> add(T resource) {
        if (resources_.len() >= maximum_) {
            return fail(EngineError::ResourceLimitReached(
                type_short_name<T>(), resource_limit_source_text(limit_, resource.name)));
        }
        if (names_.contains(resource.name)) {
            return fail(EngineError::ResourceAlreadyExists(type_short_name<T>(), resource.name));
        }
        std::string name = resource.name;
        auto slot = std::make_unique<std::optional<T>>(std::move(resource));
        T* stored = &**slot;
        Handle handle = resources_.insert_with_key(std::move(slot));
        names_.insert(std::move(name), handle);
        return std::pair<Handle, T*>(handle, stored);
    }

    // The slot of a live handle (versions equal and odd), or null.
    const std::optional<T>* slot(Handle handle) const {
        const Slot* found = resources_.get(handle);
        return found != nullptr ? found->get() : nullptr;
    }
    std::optional<T>* slot_mut(Handle handle) {
        Slot* found = resources_.get(handle);
        return found != nullptr ? found->get() : nullptr;
    }

    const Handle* handle_of(std::string_view name) const { return names_.get(std::string(name)); }

    void keep_present() override {
        kept_.clear();
        for (const auto& [handle, slot] : resources_) {
            kept_.push_back(handle);
        }
    }
    // Registering the type again: every resource but the engine's own goes
    // (its handle stops matching, also once its slot is used again) and the
    // storage takes the new maximum.
    void drop_all_but_kept(uint64_t maximum, ResourceLimitSource limit) {
        std::vector<Handle> dropped;
        for (const auto& [handle, slot] : resources_) {
            if (std::find(kept_.begin(), kept_.end(), handle) == kept_.end()) {
                dropped.push_back(handle);
            }
        }
        for (const Handle& handle : dropped) {
            if (const std::string* name = names_.get_by_value(handle)) {
                names_.remove(std::string(*name));
            }
            resources_.remove(handle);
        }
        maximum_ = maximum;
        limit_ = std::move(limit);
    }

  private:
    ZuntSlotMap<Handle, Slot> resources_;
    ZuntTwinMap<std::string, Handle> names_;
    uint64_t maximum_;
    ResourceLimitSource limit_;
    // The engine's own resources, kept when the type is registered again.
    std::vector<Handle> kept_;
};

}  // namespace zunt
