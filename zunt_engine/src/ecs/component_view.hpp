// Iteration over the entities of a scene that have every one of a set of
// component types, in ascending entity index (creation order until slots are
// reused). Entities with further components are included.
//
// A walk reads the scene's entity table and the viewed storages through
// pointers it takes afresh whenever the table's change count moves: the
// scene counts every removal of an entity or component and every move of an
// array a walk reads. So a walk stays valid while entities are added (it
// covers the entity slots that existed when it began; later ones are left
// to the next walk) and while entities or components are removed (a removed
// one is never yielded, also when it was found matching earlier in its run).
// Adding components of the viewed types while walking them is still not
// meant (the component just yielded may move), but it leaves the walk
// itself sound. A view shares the table with its scene: when the scene goes
// while a view lives (a loop body removed it), the table keeps the scene's
// storages for the view and reads as empty, so the walk ends.
//
// Two walks, chosen when each walk begins (so a view made long before sees
// the entities as they are then): over every entity
// slot, reading the scene's plain array of masks (the common case, where
// most entities match), or over the ascending list of entities that may hold
// the view's rarest type (a camera among ten thousand meshes). Both check the
// full mask of every entity they consider, so both yield the same entities in
// the same order. Whether each viewed storage holds the components of a run
// of matching entities is checked once for the run, from the storages'
// presence bits, so the loop body reads plain arrays.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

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

// A scene holds at most this many component types (one bit each).
inline constexpr size_t kSceneComponentTypes = 16;

// The entities that have one component type.
struct TypeMembers {
    // How many entities have it.
    uint32_t count = 0;
    // Whether `indices` is kept. It is made when a view first walks the
    // type as a rare one, then kept as components of the type are added.
    bool listed = false;
    // Ascending entity indices: every entity that has the type, plus some
    // that had it (removal leaves them; adding sweeps them out once they
    // are many). Views check each entity's mask.
    std::vector<uint32_t> indices;
};

// The next handle version of every entity index, shared by the scenes of
// one manager: each entity any of them adds takes its index's next version,
// so no two entities of those scenes, live or removed, get the same handle
// before one index has been used 2^31 times.
struct EntityVersions {
    // Odd; 1 for an index never used.
    std::vector<uint32_t> next;
};

// What a scene keeps of its entities for its views. The scene and its views
// share it, so its address stays while either lives (also when the scene
// object moves); a walk holds that address and rereads the arrays when
// `changes` moves. A scene that goes while a view of it lives leaves every
// mask 0 and its storages here, so that the view's walk ends soundly.
struct EntityTable {
    // By entity index: each entity's component mask (0 for slot 0 and
    // vacant slots) and the version of its handle.
    std::vector<uint16_t> masks;
    std::vector<uint32_t> versions;
    // By bit position.
    std::array<TypeMembers, kSceneComponentTypes> members;
    // Moves on every removal of an entity or a component, and whenever an
    // array that a walk reads (these vectors, a list, a storage's slots or
    // presence bits) may have moved. Wide enough never to come back to a
    // count that a walk or a checked run below holds.
    uint64_t changes = 0;
    // The storages of a scene that is gone, while views of it live.
    std::vector<std::unique_ptr<ComponentStorageBase>> kept;
    // Runs of entities that walks over every slot found matching, so that
    // the next walk of the same types takes them without checking again.
    // A run holds while `changes` and the viewed storages' removals stay as
    // they were: until then masks and presence bits only gain bits.
    struct CheckedRun {
        uint64_t changes = 0;
        // The sum of the viewed storages' counts of removals.
        uint64_t removals = 0;
        // 0 for a place not taken: every view has a type.
        uint16_t mask = 0;
        uint32_t first = 0;
        uint32_t end = 0;
    };
    std::array<CheckedRun, 4> checked{};
};

// How a walk goes over the entities.
struct EntityWalk {
    // The bit position of the type whose list of members the walk follows,
    // or -1 to walk every slot.
    int listed_type = -1;
    // The walk covers the slots below this and below the slot count when it
    // begins (1: nothing, when some viewed type has no entity at all).
    uint32_t slot_limit = 0xFFFFFFFFu;
};

// How a walk of the types with these bits goes over the table's entities as
// they are now; makes the list of the rarest type's members when it is to
// be followed.
EntityWalk plan_walk(EntityTable& table, uint16_t mask);

// An entity whose mask claims a component that its storage lacks breaks the
// store's one invariant: stop rather than hand out garbage.
[[noreturn, gnu::cold, gnu::noinline]] inline void stop_on_missing_component(
    EntityHandle entity, const std::string& type) {
    fatal_stop(fmt::format("Critical: entity ({}, {}) has no {} in its storage", entity.version,
                           entity.index, type));
}

// The first index in [from, to) whose bit is clear in `bits` (bit i % 64 of
// word i / 64), or `to`.
inline uint32_t first_clear_bit(const uint64_t* bits, uint32_t from, uint32_t to) {
    uint32_t word = from / 64;
    uint64_t clear = ~bits[word] & (~uint64_t{0} << (from % 64));
    while (clear == 0) {
        ++word;
        if (size_t{word} * 64 >= to) {
            return to;
        }
        clear = ~bits[word];
    }
    return std::min<uint32_t>(to, word * 64 + static_cast<uint32_t>(std::countr_zero(clear)));
}

template <bool Mutable, class... Ts>
class ComponentView {
    static_assert(sizeof...(Ts) > 0, "a view names at least one component type");

    template <class T>
    using StoragePtr =
        std::conditional_t<Mutable, ComponentStorage<T>*, const ComponentStorage<T>*>;
    template <class T>
    using Slots = std::conditional_t<Mutable, T*, const T*>;
    using Presence = std::array<const uint64_t*, sizeof...(Ts)>;
    using Storages = std::tuple<StoragePtr<Ts>...>;
    template <class T>
    using Ref = std::conditional_t<Mutable, T&, const T&>;

  public:
    // (entity, component...) with the components writable in a mutable view.
    using value_type = std::tuple<EntityHandle, Ref<Ts>...>;

    // What `end()` gives: the iterator's test against it steps on.
    struct sentinel {};

    class iterator {
      public:
        using value_type = ComponentView::value_type;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        // Copies what it reads, so that it does not depend on the view
        // object staying alive.
        explicit iterator(const ComponentView& view) {
            if (view.table_ == nullptr) {
                // At the end, with a count other than the one seen, so that
                // the test against the end finds it.
                seen_ = kNoChanges + 1;
                return;
            }
            const EntityWalk walk = plan_walk(*view.table_, view.mask_);
            table_ = view.table_.get();
            changes_ = &table_->changes;
            storages_ = view.storages_;
            mask_ = view.mask_;
            listed_type_ = walk.listed_type;
            slot_end_ =
                std::min<uint32_t>(walk.slot_limit, static_cast<uint32_t>(table_->masks.size()));
            *this = started(*this);
        }

        value_type operator*() const {
            return std::apply(
                [this](auto*... component) {
                    return value_type(EntityHandle{versions_[index_], index_}, *component...);
                },
                cursors_);
        }
        // On to the next index; the test against the end finds out whether
        // an entity is there. The walk itself goes by the cursors: a loop
        // body that never reads the entity leaves the index unkept.
        iterator& operator++() {
            ++index_;
            std::apply([](auto*&... component) { (++component, ...); }, cursors_);
            return *this;
        }
        // Whether there is an entity to yield: within a run, while the
        // scene is as it was, the next index is the next entity; past the
        // run, or once the scene changed, the walk steps on first. So the
        // loop has one test per entity besides the run's end, and none for
        // the walk's end.
        bool operator!=(sentinel) {
            // Each test apart, so that the compiler takes the loop for the
            // long one it is.
            if (__builtin_expect(*changes_ == seen_, 1) &&
                __builtin_expect(std::get<0>(cursors_) < run_stop_, 1)) {
                return true;
            }
            if (ended_) {
                return false;
            }
            index_ = current_index();
            *this = stepped(*this);
            return !ended_;
        }

      private:
        static constexpr uint32_t kEnd = 0xFFFFFFFFu;
        // The change count of a walk over no table.
        static constexpr uint64_t kNoChanges = 0;
        // The masks of a run are checked ahead of the loop body, at most
        // this many (2 KiB of masks) at a time.
        static constexpr uint32_t kRunLength = 1024;

        bool matches(uint32_t index) const { return (masks_[index] & mask_) == mask_; }

        // Takes the table's arrays, the list and the storages' arrays as they
        // are now.
        void reread() {
            seen_ = table_->changes;
            masks_ = table_->masks.data();
            versions_ = table_->versions.data();
            slots_ = std::apply([](auto*... storage) { return std::tuple(storage->slots()...); },
                                storages_);
            presence_ = std::apply(
                [](auto*... storage) { return Presence{storage->presence()...}; }, storages_);
            reread_sizes();
            listed_ = nullptr;
            listed_count_ = 0;
            if (listed_type_ >= 0) {
                const TypeMembers& members = table_->members[static_cast<size_t>(listed_type_)];
                if (members.listed) {
                    listed_ = members.indices.data();
                    listed_count_ = static_cast<uint32_t>(members.indices.size());
                } else {
                    // The list was dropped: the walk goes on over the slots.
                    listed_type_ = -1;
                }
            }
        }
        // Each storage's length, capped at the slots walked; whether the
        // shortest grew (a storage may grow without moving).
        bool reread_sizes() {
            const uint32_t before = in_storages_;
            sizes_ = std::apply(
                [this](auto*... storage) {
                    return std::array<uint32_t, sizeof...(Ts)>{
                        std::min(storage->size(), slot_end_)...};
                },
                storages_);
            in_storages_ = slot_end_;
            for (uint32_t size : sizes_) {
                in_storages_ = std::min(in_storages_, size);
            }
            return in_storages_ > before;
        }
        // The out-of-line steps work on a copy of the iterator and hand it
        // back, so that no call ever takes the address of the caller's
        // iterator: the compiler can then keep the walk's state in registers
        // over a run instead of writing it back and reading it again for
        // every entity (the body's writes to components might otherwise
        // reach it).
        [[gnu::noinline]] static iterator started(iterator it) {
            it.reread();
            // Slot 0 is the sentinel, never an entity.
            it.index_ = std::min<uint32_t>(1, it.slot_end_);
            it.cursor_ = 0;
            it.settle();
            it.place_cursors();
            return it;
        }
        [[gnu::noinline]] static iterator stepped(iterator it) {
            it.step();
            it.place_cursors();
            return it;
        }
        void place_cursors() {
            ended_ = index_ == kEnd;
            if (ended_) {
                // So that the test against the end fails in the run.
                run_stop_ = std::get<0>(cursors_);
                return;
            }
            cursors_ = std::apply(
                [this](auto*... slots) { return std::tuple(slots + index_...); }, slots_);
            run_stop_ = std::get<0>(slots_) + run_end_;
        }
        // The index of the current entity, from where the first cursor is
        // in its storage's slots, which may have moved since the cursors were
        // placed: integers, not pointers, are subtracted.
        uint32_t current_index() const {
            using First = std::tuple_element_t<0, std::tuple<Ts...>>;
            return static_cast<uint32_t>(
                (reinterpret_cast<uintptr_t>(std::get<0>(cursors_)) -
                 reinterpret_cast<uintptr_t>(std::get<0>(slots_))) /
                sizeof(First));
        }

        // Past the run, or the scene changed: on to the next entity at or
        // after `index_`.
        void step() {
            if (table_->changes == seen_) {
                if (listed_ != nullptr) {
                    ++cursor_;
                }
                settle();
                return;
            }
            // The rest of the run is checked again.
            const uint32_t next = index_;
            reread();
            if (listed_ != nullptr) {
                cursor_ = static_cast<uint32_t>(
                    std::lower_bound(listed_, listed_ + listed_count_, next) - listed_);
            } else {
                index_ = next;
            }
            settle();
        }

        // From the current entity index (or list place) on: the next entity
        // with every viewed type, and the run of entities from it on that
        // match, or the end.
        void settle() {
            if (listed_ == nullptr) {
                uint32_t index = index_;
                for (;;) {
                    while (index < in_storages_ && !matches(index)) {
                        ++index;
                    }
                    if (index < in_storages_) {
                        index_ = index;
                        run_end_ = checked_run(index);
                        return;
                    }
                    // Past the end of some storage, a match breaks the
                    // invariant, unless the storage has grown since.
                    while (index < slot_end_ && !matches(index)) {
                        ++index;
                    }
                    if (index == slot_end_) {
                        index_ = kEnd;
                        return;
                    }
                    if (!reread_sizes()) {
                        stop_outside_storages(versions_, sizes_, index);
                    }
                }
            }
            for (; cursor_ < listed_count_; ++cursor_) {
                const uint32_t index = listed_[cursor_];
                if (index >= slot_end_) {
                    break;
                }
                if (matches(index)) {
                    if (index >= in_storages_) {
                        // Unless that storage has grown since.
                        reread_sizes();
                        if (index >= in_storages_) {
                            stop_outside_storages(versions_, sizes_, index);
                        }
                    }
                    index_ = index;
                    // A run of one: the next entity comes from the list.
                    run_end_ = stored_until(index, index + 1);
                    return;
                }
            }
            index_ = kEnd;
        }

        // One past the run of matching, stored entities that starts at
        // `first`, a matching entity below `in_storages_`: from a run that
        // an earlier walk checked, or checked now and kept for the next.
        uint32_t checked_run(uint32_t first) {
            std::array<EntityTable::CheckedRun, 4>& runs = table_->checked;
            // Each count only grows, so their sum stays exactly while each does.
            const uint64_t removals = std::apply(
                [](auto*... storage) { return (storage->removals() + ...); }, storages_);
            const auto holds = [&](const EntityTable::CheckedRun& run) {
                return run.mask == mask_ && run.changes == seen_ && run.removals == removals;
            };
            for (const EntityTable::CheckedRun& run : runs) {
                if (holds(run) && run.first <= first && first < run.end) {
                    return std::min(run.end, in_storages_);
                }
            }
            const uint32_t end = stored_until(first, run_from(first));
            // It lengthens the run it follows on from, or takes the place
            // of a run that no longer holds, or of the shortest.
            const auto length = [&](const EntityTable::CheckedRun& run) {
                const bool kept = run.mask == mask_ ? holds(run)
                                                    : run.mask != 0 && run.changes == seen_;
                return kept ? run.end - run.first : 0;
            };
            EntityTable::CheckedRun* place = &runs[0];
            for (EntityTable::CheckedRun& run : runs) {
                if (holds(run) && run.end == first) {
                    run.end = end;
                    return end;
                }
                if (length(run) < length(*place)) {
                    place = &run;
                }
            }
            if (end - first > length(*place)) {
                *place = {seen_, removals, mask_, first, end};
            }
            return end;
        }

        // One past the run of matching entities that starts at `first`.
        uint32_t run_from(uint32_t first) const {
            const uint32_t limit = std::min(in_storages_, first + kRunLength);
            uint32_t end = first + 1;
            using Lanes = uint16_t __attribute__((vector_size(16)));
            const Lanes wanted = Lanes{} + mask_;
            auto load = [&](uint32_t at) {
                Lanes eight;
                std::memcpy(&eight, masks_ + at, sizeof eight);
                return eight;
            };
            auto all_hold = [&](Lanes masks) {
                const auto hit = (masks & wanted) == wanted;
                uint64_t halves[2];
                std::memcpy(halves, &hit, sizeof halves);
                return (halves[0] & halves[1]) == ~uint64_t{0};
            };
            // Masks hold every wanted bit exactly when their AND does:
            // 32 at a time, then 8, then one by one.
            for (; end + 32 <= limit; end += 32) {
                if (!all_hold(load(end) & load(end + 8) & load(end + 16) & load(end + 24))) {
                    break;
                }
            }
            for (; end + 8 <= limit; end += 8) {
                if (!all_hold(load(end))) {
                    break;
                }
            }
            while (end < limit && matches(end)) {
                ++end;
            }
            return end;
        }

        // One past the entities of [first, end) that every viewed storage
        // holds, from `first` on. Stops the program, naming the first viewed
        // type that `first` lacks, when that is none: its mask claims a
        // component that a storage does not hold. So the entities before a
        // broken one are yielded first, and the stop comes where it would
        // be read.
        uint32_t stored_until(uint32_t first, uint32_t end) const {
            for (const uint64_t* bits : presence_) {
                end = first_clear_bit(bits, first, end);
            }
            if (end == first) [[unlikely]] {
                stop_empty_slot(versions_, presence_, first);
            }
            return end;
        }

        // Names the first viewed type whose storage ends at or before the
        // entity's index.
        [[noreturn, gnu::cold, gnu::noinline]] static void stop_outside_storages(
            const uint32_t* versions, const std::array<uint32_t, sizeof...(Ts)>& sizes,
            uint32_t index) {
            std::string type;
            auto name_if_short = [&]<class T>(uint32_t size) {
                if (type.empty() && index >= size) {
                    type = type_short_name<T>();
                }
            };
            [&]<size_t... I>(std::index_sequence<I...>) {
                (name_if_short.template operator()<Ts>(sizes[I]), ...);
            }
            (std::index_sequence_for<Ts...>{});
            stop_on_missing_component(EntityHandle{versions[index], index}, type);
        }

        [[noreturn, gnu::cold, gnu::noinline]] static void stop_empty_slot(const uint32_t* versions,
                                                                           const Presence& presence,
                                                                           uint32_t index) {
            std::string type;
            auto name_if_empty = [&]<class T>(const uint64_t* bits) {
                if (type.empty() && ((bits[index / 64] >> (index % 64)) & 1) == 0) {
                    type = type_short_name<T>();
                }
            };
            [&]<size_t... I>(std::index_sequence<I...>) {
                (name_if_empty.template operator()<Ts>(presence[I]), ...);
            }
            (std::index_sequence_for<Ts...>{});
            stop_on_missing_component(EntityHandle{versions[index], index}, type);
        }

        // The entity (kEnd past the last), and the end of its run: below
        // it, the next entity is the next index. The steps out of line take
        // the index from the cursors.
        uint32_t index_ = kEnd;
        uint32_t run_end_ = 0;
        // Whether the walk is over.
        bool ended_ = true;
        // The current entity's components, the first one's place at the end
        // of the run, then each storage's slots.
        std::tuple<Slots<Ts>...> cursors_;
        Slots<std::tuple_element_t<0, std::tuple<Ts...>>> run_stop_ = nullptr;
        std::tuple<Slots<Ts>...> slots_;
        Presence presence_{};
        const uint32_t* versions_ = nullptr;
        const uint16_t* masks_ = nullptr;
        uint16_t mask_ = 0;
        // The table's change count when the pointers above were taken.
        uint64_t seen_ = 0;
        EntityTable* table_ = nullptr;
        // The table's change count, read on every step.
        const uint64_t* changes_ = &kNoChanges;
        Storages storages_{};
        // The list walked (null over the slots), its length then, and the
        // place in it.
        const uint32_t* listed_ = nullptr;
        uint32_t listed_count_ = 0;
        uint32_t cursor_ = 0;
        int listed_type_ = -1;
        // The slots walked: those below it.
        uint32_t slot_end_ = 0;
        // The shortest viewed storage's length, and each one's, capped at
        // slot_end_.
        uint32_t in_storages_ = 0;
        std::array<uint32_t, sizeof...(Ts)> sizes_{};
    };

    ComponentView(std::shared_ptr<EntityTable> table, uint16_t mask, StoragePtr<Ts>... storages)
        : table_(std::move(table)), mask_(mask), storages_(storages...) {}

    // A view of no scene, whose walks yield nothing.
    static ComponentView walking_nothing() {
        return ComponentView(nullptr, 0, static_cast<StoragePtr<Ts>>(nullptr)...);
    }

    // Each walk covers the entities there are when it begins.
    iterator begin() const { return iterator(*this); }
    sentinel end() const { return {}; }

  private:
    std::shared_ptr<EntityTable> table_;
    uint16_t mask_;
    Storages storages_;
};

// Logs the error of a view that a loop walks without checking it.
[[gnu::cold]] void log_unwalked_view(const Error& error);

// A result (std::expected or std::optional) holding a view. Taken out of a
// temporary, the view is a copy rather than a reference into the temporary,
// so that `for (auto [entity, health] : *scene.iterate<Health>())` walks a
// view that lives as long as the loop.
template <class Base>
class ViewHolder : public Base {
    using View = typename Base::value_type;

  public:
    using Base::Base;
    ViewHolder(Base base) : Base(std::move(base)) {}

    View& operator*() & { return Base::operator*(); }
    const View& operator*() const& { return Base::operator*(); }
    // A failed result gives a view that walks nothing; the error is logged.
    View operator*() && {
        if (!this->has_value()) [[unlikely]] {
            if constexpr (requires { this->error(); }) {
                log_unwalked_view(*this->error());
            }
            return View::walking_nothing();
        }
        return std::move(Base::operator*());
    }
    View& value() & { return Base::value(); }
    const View& value() const& { return Base::value(); }
    View value() && { return std::move(static_cast<Base&>(*this)).value(); }
};

template <class View>
using ViewResult = ViewHolder<Result<View>>;
template <class View>
using ViewOptional = ViewHolder<std::optional<View>>;

}  // namespace zunt
