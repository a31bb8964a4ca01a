// Scenes, entities, component storages and bits, the iterators, the scene
// manager, the global-component lookup and the render key.
#include "ecs/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ecs/component_storage.hpp"
#include "ecs/components/pbr_renderable_component.hpp"
#include "ecs/scene_manager.hpp"
#include "engine_test_support.hpp"

namespace zunt {

struct A {
    int value = 0;
};
struct B {
    float value = 0.0f;
};
struct C {};

namespace other {
// Same short name as zunt::A: a different component type all the same.
struct A {
    int value = 0;
};
}  // namespace other

namespace {

using testing::text_of;

class SceneTest : public ::testing::Test {
  protected:
    testing::NoColour no_colour_;
    Scene scene_{"level", 1000};

    void register_abc() { register_abc(scene_); }

  public:
    // Also for the walk helpers outside the fixture.
    static void register_abc(Scene& scene) {
        ASSERT_TRUE(scene.register_component<A>());
        ASSERT_TRUE(scene.register_component<B>());
        ASSERT_TRUE(scene.register_component<C>());
    }

  protected:
    std::vector<uint32_t> indices_with_a_and_b() const {
        std::vector<uint32_t> out;
        auto view = scene_.get_two_component_iterator<A, B>();
        EXPECT_TRUE(view);
        for (auto [entity, a, b] : *view) {
            EXPECT_EQ(static_cast<float>(a.value), b.value);
            out.push_back(entity.index);
        }
        return out;
    }
};

TEST_F(SceneTest, TwoComponentIterationYieldsEntitiesWithBoth) {
    register_abc();
    ASSERT_TRUE(scene_.spawn(A{1}));                // index 1: A
    ASSERT_TRUE(scene_.spawn(B{2.0f}));             // index 2: B
    ASSERT_TRUE(scene_.spawn(A{3}, B{3.0f}));       // index 3: A + B
    ASSERT_TRUE(scene_.spawn(A{4}, B{4.0f}, C{}));  // index 4: A + B + C
    ASSERT_TRUE(scene_.spawn(C{}, B{5.0f}, A{5}));  // index 5: any order of adding
    EXPECT_EQ(indices_with_a_and_b(), (std::vector<uint32_t>{3, 4, 5}));
}

TEST_F(SceneTest, IterationFollowsSlotIndicesAfterReuse) {
    register_abc();
    std::vector<EntityHandle> entities;
    for (int i = 1; i <= 4; ++i) {
        entities.push_back(*scene_.spawn(A{i}, B{static_cast<float>(i)}));
    }
    ASSERT_TRUE(scene_.remove_entity(entities[1]));  // frees slot 2
    EntityHandle reused = *scene_.spawn(A{9}, B{9.0f});
    EXPECT_EQ(reused.index, 2u);
    EXPECT_EQ(reused.version, 3u);
    EXPECT_EQ(indices_with_a_and_b(), (std::vector<uint32_t>{1, 2, 3, 4}));
    auto view = scene_.iterate<A>();
    std::vector<int> values;
    for (auto [entity, a] : *view) {
        values.push_back(a.value);
    }
    EXPECT_EQ(values, (std::vector<int>{1, 9, 3, 4}));
    // The old handle no longer names anything.
    EXPECT_FALSE(scene_.contains_entity(entities[1]));
    EXPECT_FALSE(scene_.get_component<A>(entities[1]));
}

TEST_F(SceneTest, MutableIterationWritesThrough) {
    register_abc();
    EntityHandle e = *scene_.spawn(A{1}, B{0.5f});
    auto view = scene_.iterate_mut<A, B>();
    ASSERT_TRUE(view);
    for (auto [entity, a, b] : *view) {
        a.value += 10;
        b.value *= 2.0f;
    }
    EXPECT_EQ((*scene_.get_component<A>(e))->value, 11);
    EXPECT_EQ((*scene_.get_component<B>(e))->value, 1.0f);
}

TEST_F(SceneTest, SeventeenthComponentTypeIsRefused) {
    // Sixteen distinct types fill the sixteen bits.
    auto fill = [this]<size_t... I>(std::index_sequence<I...>) {
        (scene_.register_component<std::integral_constant<size_t, I>>().value(), ...);
    };
    fill(std::make_index_sequence<16>{});
    EXPECT_EQ(scene_.component_type_count(), 16u);
    Status seventeenth = scene_.register_component<A>();
    ASSERT_FALSE(seventeenth);
    EXPECT_EQ(text_of(seventeenth.error()),
              "Engine error: Cannot register A in scene \"level\": a scene holds at most 16 "
              "component types");
    EXPECT_FALSE(scene_.is_component_registered<A>());
    // Bits are distinct and cover all sixteen.
    uint32_t all = 0;
    auto collect = [&]<size_t... I>(std::index_sequence<I...>) {
        ((all |= *scene_.get_component_bitmask<std::integral_constant<size_t, I>>()), ...);
    };
    collect(std::make_index_sequence<16>{});
    EXPECT_EQ(all, 0xFFFFu);
}

TEST_F(SceneTest, TypesAreToldApartByFullName) {
    ASSERT_TRUE(scene_.register_component<A>());
    ASSERT_TRUE(scene_.register_component<other::A>());
    EntityHandle e = *scene_.spawn(A{1}, other::A{2});
    EXPECT_EQ((*scene_.get_component<A>(e))->value, 1);
    EXPECT_EQ((*scene_.get_component<other::A>(e))->value, 2);
    EXPECT_NE(*scene_.get_component_bitmask<A>(), *scene_.get_component_bitmask<other::A>());
}

TEST_F(SceneTest, ComponentErrorsNameTypeAndScene) {
    ASSERT_TRUE(scene_.register_component<A>());
    EntityHandle e = *scene_.spawn(A{1});
    const std::string not_registered = EngineError::ComponentNotRegistered("B", "level").display();

    auto view = scene_.iterate<A, B>();
    ASSERT_FALSE(view);
    EXPECT_EQ(text_of(view.error()), not_registered);
    // The first missing type is the one named.
    auto both_missing = scene_.iterate<C, B>();
    EXPECT_EQ(text_of(both_missing.error()),
              EngineError::ComponentNotRegistered("C", "level").display());
    EXPECT_EQ(text_of(scene_.get_component_storage<B>().error()), not_registered);
    EXPECT_EQ(text_of(scene_.add_component(e, B{}).error()), not_registered);

    EXPECT_EQ(text_of(scene_.register_component<A>().error()),
              EngineError::ComponentAlreadyRegistered("A", "level").display());
    EXPECT_EQ(text_of(scene_.add_component(e, A{2}).error()),
              EngineError::ComponentAlreadyExists("A").display());
    EXPECT_EQ(text_of(scene_.add_component(EntityHandle{1, 99}, A{}).error()),
              EngineError::InvalidEntityHandle().display());
}

TEST_F(SceneTest, RemovingReleasesComponentsAndClearsBits) {
    register_abc();
    EntityHandle e = *scene_.spawn(A{7}, B{1.0f});
    Result<A> removed = scene_.remove_component<A>(e);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->value, 7);
    EXPECT_FALSE(scene_.has_component<A>(e));
    EXPECT_TRUE(scene_.has_component<B>(e));
    EXPECT_FALSE(scene_.remove_component<A>(e));
    EXPECT_TRUE(indices_with_a_and_b().empty());

    ASSERT_TRUE(scene_.remove_entity(e));
    EXPECT_FALSE((*scene_.get_component_storage<B>())->get(e.index));
    EXPECT_EQ(text_of(scene_.remove_entity(e).error()),
              EngineError::InvalidEntityHandle().display());
    EXPECT_EQ(scene_.entity_count(), 0u);
}

// What the game API promises about component pointers: storing components
// of other types and adding entities leave a T where it is.
TEST_F(SceneTest, AComponentStaysPutWhileOtherTypesAndEntitiesAreAdded) {
    register_abc();
    const EntityHandle first = *scene_.spawn(A{1});
    A* kept = *scene_.get_component_mut<A>(first);
    for (int i = 0; i < 200; ++i) {
        const EntityHandle entity = *scene_.add_entity();
        ASSERT_TRUE(scene_.add_component(entity, B{float(i)}));
        ASSERT_TRUE(scene_.add_component(entity, C{}));
    }
    ASSERT_TRUE(scene_.add_component(first, B{1.0f}));
    EXPECT_EQ(kept, *scene_.get_component_mut<A>(first));
    kept->value = 5;
    EXPECT_EQ((*scene_.get_component<A>(first))->value, 5);
}

TEST_F(SceneTest, EntityLimit) {
    Scene small("small", 2);
    ASSERT_TRUE(small.add_entity());
    EntityHandle second = *small.add_entity();
    Result<EntityHandle> third = small.add_entity();
    ASSERT_FALSE(third);
    EXPECT_EQ(text_of(third.error()),
              EngineError::EntityLimitReached("MAX_ENTITIES = 2, adding an entity to scene \"small\"")
                  .display());
    EXPECT_TRUE(text_of(third.error()).ends_with("Source: MAX_ENTITIES = 2, adding an entity to scene \"small\""))
        << text_of(third.error());
    ASSERT_TRUE(small.remove_entity(second));
    EXPECT_TRUE(small.add_entity());
}

TEST_F(SceneTest, FailedSpawnLeavesNoEntity) {
    ASSERT_TRUE(scene_.register_component<A>());
    Result<EntityHandle> spawned = scene_.spawn(A{1}, B{2.0f});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(scene_.entity_count(), 0u);
    EXPECT_FALSE((*scene_.get_component_storage<A>())->get(1));
}

TEST_F(SceneTest, BrokenMaskStopsIteration) {
    register_abc();
    EntityHandle e = *scene_.spawn(A{1}, B{1.0f});
    (*scene_.get_component_storage_mut<B>())->take(e.index);
    auto walk = [this] {
        auto view = scene_.iterate<A, B>();
        for (auto item : *view) {
            (void)item;
        }
    };
    EXPECT_EXIT(walk(), ::testing::ExitedWithCode(1),
                "Critical: entity \\(1, 1\\) has no B in its storage");
}

// A move-only component that counts its live objects: the storage must
// construct and destroy each T exactly once, through growth, replacement,
// removal, truncation and its own end.
struct Counted {
    static inline int live = 0;
    std::unique_ptr<int> value;

    explicit Counted(int v) : value(std::make_unique<int>(v)) { ++live; }
    Counted(Counted&& other) noexcept : value(std::move(other.value)) { ++live; }
    Counted& operator=(Counted&&) = delete;
    ~Counted() { --live; }
};

TEST(ComponentStorageTest, SlotsHoldEachComponentOnceThroughGrowthAndRemoval) {
    {
        ComponentStorage<Counted> storage;
        EXPECT_EQ(storage.size(), 0u);
        EXPECT_EQ(storage.get(0), nullptr);
        // Sparse indices, then enough to move the slots several times.
        storage.set(5, Counted(5));
        EXPECT_EQ(storage.size(), 6u);
        EXPECT_FALSE(storage.contains(4));
        for (int i = 6; i < 300; i += 3) {
            storage.set(static_cast<uint32_t>(i), Counted(i));
        }
        EXPECT_EQ(Counted::live, 99);
        EXPECT_EQ(*storage.get(5)->value, 5);
        EXPECT_EQ(*storage.get(297)->value, 297);
        EXPECT_EQ(storage.get(296), nullptr);

        storage.set(5, Counted(50));  // replaces
        EXPECT_EQ(*storage.get(5)->value, 50);
        EXPECT_EQ(Counted::live, 99);

        std::optional<Counted> taken = storage.take(9);
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken->value, 9);
        EXPECT_FALSE(storage.contains(9));
        EXPECT_FALSE(storage.take(9));
        EXPECT_FALSE(storage.take(1000));
        taken.reset();
        EXPECT_EQ(Counted::live, 98);

        // Truncation ends the slots and releases what lay beyond; a later
        // set past the end grows again with the slots between empty.
        storage.truncate(64);
        EXPECT_EQ(storage.size(), 64u);
        EXPECT_EQ(storage.get(66), nullptr);
        EXPECT_EQ(Counted::live, 20);
        storage.set(130, Counted(130));
        EXPECT_EQ(storage.size(), 131u);
        EXPECT_EQ(storage.get(66), nullptr);
        EXPECT_EQ(storage.get(129), nullptr);
        EXPECT_EQ(*storage.get(130)->value, 130);
        EXPECT_EQ(*storage.get(63)->value, 63);
    }
    EXPECT_EQ(Counted::live, 0);
}

// --- Iteration order ---------------------------------------------------------

// What a view must yield: the live entities whose mask holds every bit of
// the view's types, in slot order, read straight from the entity map.
template <class... Ts>
std::vector<EntityHandle> reference_walk(const Scene& scene) {
    const uint16_t mask = static_cast<uint16_t>((*scene.get_component_bitmask<Ts>() | ...));
    std::vector<EntityHandle> out;
    for (const auto& item : scene.entities()) {
        const Entity& entity = item.second;
        if ((entity.components & mask) == mask) {
            out.push_back(entity.handle);
        }
    }
    return out;
}

// The view's entities, checking that each item is the entity's own component.
template <class... Ts>
std::vector<EntityHandle> view_walk(const Scene& scene) {
    std::vector<EntityHandle> out;
    auto view = scene.iterate<Ts...>();
    EXPECT_TRUE(view);
    for (auto item : *view) {
        const EntityHandle entity = std::get<0>(item);
        auto expect_own = [&]<class T>(const T& component) {
            EXPECT_EQ(&component, *scene.get_component<T>(entity));
        };
        [&]<size_t... I>(std::index_sequence<I...>) {
            (expect_own(std::get<I + 1>(item)), ...);
        }
        (std::index_sequence_for<Ts...>{});
        out.push_back(entity);
    }
    return out;
}

std::vector<uint32_t> indices_of(const std::vector<EntityHandle>& entities) {
    std::vector<uint32_t> out;
    for (EntityHandle e : entities) {
        out.push_back(e.index);
    }
    return out;
}

// Compares every view the tests use with the reference walk.
void expect_views_match_reference(const Scene& scene, const std::string& when) {
    EXPECT_EQ(view_walk<A>(scene), reference_walk<A>(scene)) << when;
    EXPECT_EQ(view_walk<C>(scene), reference_walk<C>(scene)) << when;
    EXPECT_EQ((view_walk<A, B>(scene)), (reference_walk<A, B>(scene))) << when;
    EXPECT_EQ((view_walk<C, A>(scene)), (reference_walk<C, A>(scene))) << when;
    EXPECT_EQ((view_walk<A, B, C>(scene)), (reference_walk<A, B, C>(scene))) << when;
}

// Views over one and three types, after gaps and reused slots. C is the rare
// type of the larger scenes (one entity in eight or fewer), which views walk
// through its own list of entities rather than over every slot.
TEST_F(SceneTest, IterationOrderOverGapsAndReuse) {
    struct Case {
        const char* name;
        // Fills the scene; `e` holds the entities in spawning order.
        void (*build)(Scene& scene, std::vector<EntityHandle>& e);
        std::vector<uint32_t> with_a;
        std::vector<uint32_t> with_c;
        std::vector<uint32_t> with_abc;
    };
    const Case cases[] = {
        {"gaps left by removed entities",
         [](Scene& s, std::vector<EntityHandle>& e) {
             for (int i = 1; i <= 6; ++i) {
                 e.push_back(*s.spawn(A{i}, B{}, C{}));
             }
             ASSERT_TRUE(s.remove_entity(e[1]));
             ASSERT_TRUE(s.remove_entity(e[3]));
             ASSERT_TRUE(s.remove_entity(e[5]));  // the last slot
         },
         {1, 3, 5},
         {1, 3, 5},
         {1, 3, 5}},
        {"reused slots keep their place, the latest freed first",
         [](Scene& s, std::vector<EntityHandle>& e) {
             for (int i = 1; i <= 5; ++i) {
                 e.push_back(*s.spawn(A{i}));
             }
             ASSERT_TRUE(s.remove_entity(e[3]));
             ASSERT_TRUE(s.remove_entity(e[1]));
             ASSERT_EQ(s.spawn(A{}, B{}, C{})->index, 2u);
             ASSERT_EQ(s.spawn(C{})->index, 4u);
         },
         {1, 2, 3, 5},
         {2, 4},
         {2}},
        {"removed components leave the entity out",
         [](Scene& s, std::vector<EntityHandle>& e) {
             for (int i = 1; i <= 4; ++i) {
                 e.push_back(*s.spawn(A{i}, B{}, C{}));
             }
             ASSERT_TRUE(s.remove_component<A>(e[0]));
             ASSERT_TRUE(s.remove_component<C>(e[2]));
             ASSERT_TRUE(s.add_component(e[0], A{9}));
         },
         {1, 2, 3, 4},
         {1, 2, 4},
         {1, 2, 4}},
        {"a rare type added out of order comes in slot order",
         [](Scene& s, std::vector<EntityHandle>& e) {
             for (int i = 1; i <= 100; ++i) {
                 e.push_back(*s.spawn(A{i}));
             }
             ASSERT_TRUE(s.add_component(e[89], C{}));
             ASSERT_EQ(indices_of(view_walk<C>(s)), (std::vector<uint32_t>{90}));
             ASSERT_TRUE(s.add_component(e[9], C{}));
             ASSERT_TRUE(s.add_component(e[49], C{}));
             ASSERT_TRUE(s.add_component(e[49], B{}));
         },
         {},  // not compared: 1 to 100
         {10, 50, 90},
         {50}},
        {"a rare type on reused slots",
         [](Scene& s, std::vector<EntityHandle>& e) {
             for (int i = 1; i <= 100; ++i) {
                 e.push_back(*s.spawn(A{i}, B{}));
             }
             ASSERT_TRUE(s.add_component(e[19], C{}));
             ASSERT_TRUE(s.add_component(e[59], C{}));
             ASSERT_EQ(indices_of(view_walk<C>(s)), (std::vector<uint32_t>{20, 60}));
             // Slot 20 comes back without C, slot 30 with it.
             ASSERT_TRUE(s.remove_entity(e[19]));
             ASSERT_TRUE(s.remove_entity(e[29]));
             ASSERT_EQ(s.spawn(A{}, B{}, C{})->index, 30u);
             ASSERT_EQ(s.spawn(A{}, B{})->index, 20u);
             ASSERT_TRUE(s.remove_component<C>(e[59]));
             ASSERT_TRUE(s.add_component(e[59], C{}));
         },
         {},
         {30, 60},
         {30, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("level", 1000);
        ASSERT_NO_FATAL_FAILURE(register_abc(scene));
        std::vector<EntityHandle> entities;
        c.build(scene, entities);
        if (!c.with_a.empty()) {
            EXPECT_EQ(indices_of(view_walk<A>(scene)), c.with_a);
        }
        EXPECT_EQ(indices_of(view_walk<C>(scene)), c.with_c);
        EXPECT_EQ(indices_of((view_walk<A, B, C>(scene))), c.with_abc);
        expect_views_match_reference(scene, c.name);
    }
}

// Entities and components coming and going at random (a fixed sequence),
// each view checked against the entity map after every step.
TEST_F(SceneTest, ViewsFollowTheEntityMapThroughChanges) {
    register_abc();
    std::mt19937 random(19);
    std::vector<EntityHandle> live;
    auto pick = [&] { return live[random() % live.size()]; };
    for (int step = 0; step < 1500; ++step) {
        const uint32_t roll = random() % 100;
        if (live.size() < 20 || roll < 40) {
            // Mostly A and B; C on about one in twelve, so that C is now
            // rarer, now commoner than one entity in eight.
            const uint32_t kind = random() % 24;
            Result<EntityHandle> e = kind == 0   ? scene_.spawn(A{step}, B{}, C{})
                                     : kind == 1 ? scene_.spawn(C{})
                                     : kind < 13 ? scene_.spawn(A{step}, B{})
                                                 : scene_.spawn(A{step});
            ASSERT_TRUE(e);
            live.push_back(*e);
        } else if (roll < 70) {
            const size_t at = random() % live.size();
            ASSERT_TRUE(scene_.remove_entity(live[at]));
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (roll < 78) {
            const EntityHandle e = pick();
            if (!scene_.has_component<C>(e)) {
                ASSERT_TRUE(scene_.add_component(e, C{}));
            }
        } else {
            const EntityHandle e = pick();
            if (scene_.has_component<C>(e)) {
                ASSERT_TRUE(scene_.remove_component<C>(e));
            } else if (scene_.has_component<A>(e)) {
                ASSERT_TRUE(scene_.remove_component<A>(e));
            }
        }
        expect_views_match_reference(scene_, "step " + std::to_string(step));
        if (HasFailure()) {
            return;
        }
    }
}

// A rare type with many members: one added in the middle of a long list,
// most of them removed, then more added.
TEST_F(SceneTest, ViewsOfARareTypeWithManyMembers) {
    Scene scene("big", 5000);
    ASSERT_NO_FATAL_FAILURE(register_abc(scene));
    std::vector<EntityHandle> entities;
    for (int i = 0; i < 3000; ++i) {
        entities.push_back(*scene.spawn(A{i}));
    }
    for (size_t i = 0; i < entities.size(); i += 10) {
        ASSERT_TRUE(scene.add_component(entities[i], C{}));
    }
    expect_views_match_reference(scene, "300 with C");
    ASSERT_TRUE(scene.add_component(entities[15], C{}));
    expect_views_match_reference(scene, "one added among them");
    for (size_t i = 0; i < 2900; i += 10) {
        ASSERT_TRUE(scene.remove_component<C>(entities[i]));
    }
    expect_views_match_reference(scene, "most removed");
    ASSERT_TRUE(scene.add_component(entities[2999], C{}));
    ASSERT_TRUE(scene.add_component(entities[7], C{}));
    expect_views_match_reference(scene, "added again");
    EXPECT_EQ(indices_of(view_walk<C>(scene)),
              (std::vector<uint32_t>{8, 16, 2901, 2911, 2921, 2931, 2941, 2951, 2961, 2971, 2981,
                                     2991, 3000}));
}

// The checks of a view hold on both of its walks: over every slot, and over
// the list of a rare type's entities.
TEST_F(SceneTest, BrokenMaskStopsIterationOnEitherWalk) {
    register_abc();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(scene_.spawn(A{i}, B{}));
    }
    const EntityHandle e = *scene_.spawn(A{1}, B{1.0f}, C{});
    (*scene_.get_component_storage_mut<C>())->take(e.index);
    auto walk_rare = [this] {
        auto view = scene_.iterate<A, C>();
        for (auto item : *view) {
            (void)item;
        }
    };
    EXPECT_EXIT(walk_rare(), ::testing::ExitedWithCode(1),
                "Critical: entity \\(1, 101\\) has no C in its storage");
    // A storage that ends before an entity that claims the component.
    (*scene_.get_component_storage_mut<B>())->truncate(50);
    auto walk_dense = [this] {
        auto view = scene_.iterate<A, B>();
        for (auto item : *view) {
            (void)item;
        }
    };
    EXPECT_EXIT(walk_dense(), ::testing::ExitedWithCode(1),
                "Critical: entity \\(1, 50\\) has no B in its storage");
}

// Views over a long scene whose gaps, reused slots and a component type
// held by half the entities fall on and beside the edges of 64-entity
// presence words and of the runs a view checks ahead (1,024 entities).
TEST_F(SceneTest, IterationOrderOverGapsAtWordAndRunEdges) {
    Scene scene("long", 5000);
    ASSERT_NO_FATAL_FAILURE(register_abc(scene));
    std::vector<EntityHandle> entities;
    for (int i = 1; i <= 3100; ++i) {
        entities.push_back(*scene.spawn(A{i}, B{static_cast<float>(i)}));
        if (i % 2 == 0) {
            ASSERT_TRUE(scene.add_component(entities.back(), C{}));
        }
    }
    expect_views_match_reference(scene, "no gaps");
    const uint32_t edges[] = {1,    63,   64,   65,   127,  128,  1023,
                              1024, 1025, 1026, 2047, 2048, 2049, 3100};
    for (uint32_t index : edges) {
        ASSERT_TRUE(scene.remove_entity(entities[index - 1]));
    }
    expect_views_match_reference(scene, "gaps at the edges");
    // Reused latest freed first, with fewer components than before.
    for (uint32_t index : {3100u, 2049u, 2048u, 2047u, 1026u}) {
        EntityHandle reused = *scene.spawn(A{-1});
        ASSERT_EQ(reused.index, index);
    }
    ASSERT_EQ(scene.spawn(B{}, A{-2}, C{})->index, 1025u);
    expect_views_match_reference(scene, "reused slots");
    std::vector<uint32_t> with_a_b = indices_of(view_walk<A, B>(scene));
    EXPECT_EQ(with_a_b.size(), 3100u - std::size(edges) + 1);
    EXPECT_TRUE(std::ranges::is_sorted(with_a_b));
}

// Registers A and B and spawns 2000 entities with both, each A holding its
// entity's index.
std::vector<EntityHandle> spawn_numbered(Scene& scene) {
    EXPECT_TRUE(scene.register_component<A>());
    EXPECT_TRUE(scene.register_component<B>());
    std::vector<EntityHandle> entities;
    for (int i = 1; i <= 2000; ++i) {
        entities.push_back(*scene.spawn(A{i}, B{}));
    }
    return entities;
}

// A broken entity in the middle of a long run: every entity before it is
// yielded first, then the program stops where the component would be read.
TEST_F(SceneTest, BrokenMaskInALongRunStopsAfterTheEntitiesBeforeIt) {
    Scene scene("long", 5000);
    spawn_numbered(scene);
    (*scene.get_component_storage_mut<A>())->take(700);
    auto walk = [&] {
        int yielded = 0;
        auto view = scene.iterate<B, A>();
        for (auto [entity, b, a] : *view) {
            (void)b;
            if (a.value != ++yielded) {
                std::abort();
            }
        }
        fprintf(stderr, "walked past it\n");
    };
    auto counted = [&] {
        int yielded = 0;
        auto view = scene.iterate<B, A>();
        for (auto item : *view) {
            (void)item;
            fprintf(stderr, "%d ", ++yielded);
        }
    };
    EXPECT_EXIT(walk(), ::testing::ExitedWithCode(1),
                "Critical: entity \\(1, 700\\) has no A in its storage");
    EXPECT_EXIT(counted(), ::testing::ExitedWithCode(1),
                " 698 699 Critical: entity \\(1, 700\\) has no A");
}

// A walk takes the runs that an earlier walk of the same types checked, but
// not once an entity or a component has left since: neither one removed
// through the scene nor one taken from its storage directly is yielded.
TEST_F(SceneTest, AWalkChecksAgainWhatLeftSinceTheLastWalk) {
    Scene scene("again", 5000);
    const std::vector<EntityHandle> entities = spawn_numbered(scene);
    auto walked = [&] {
        std::vector<uint32_t> indices;
        for (auto [entity, b, a] : *scene.iterate<B, A>()) {
            (void)b;
            EXPECT_EQ(a.value, static_cast<int>(entity.index));
            indices.push_back(entity.index);
        }
        return indices;
    };
    ASSERT_EQ(walked().size(), 2000u);
    ASSERT_TRUE(scene.remove_component<A>(entities[299]));
    ASSERT_TRUE(scene.remove_entity(entities[1499]));
    std::vector<uint32_t> indices = walked();
    EXPECT_EQ(indices.size(), 1998u);
    EXPECT_EQ(std::ranges::count(indices, 300u) + std::ranges::count(indices, 1500u), 0);

    (*scene.get_component_storage_mut<A>())->take(700);
    EXPECT_EXIT(walked(), ::testing::ExitedWithCode(1),
                "Critical: entity \\(1, 700\\) has no A in its storage");
}

// --- Changes during a walk ----------------------------------------------------

// A scene of `count` entities with A and B; every `spawner_every`-th one also
// has C. With one in ten, C is rare and views of it follow its list of
// entities; with every one, they walk the slots.
std::vector<EntityHandle> fill_with_spawners(Scene& scene, int count, int spawner_every) {
    std::vector<EntityHandle> entities;
    for (int i = 0; i < count; ++i) {
        entities.push_back(i % spawner_every == 0 ? *scene.spawn(A{i}, B{}, C{})
                                                  : *scene.spawn(A{i}, B{}));
    }
    return entities;
}

struct WalkKind {
    const char* name;
    int count;
    int spawner_every;
};
constexpr WalkKind kWalkKinds[] = {{"over every slot", 12, 1},
                                   {"over a rare type's list", 200, 10}};

// Walks C and A over spawners on both walk kinds, calling `spawn` from the
// loop body; each item must be the entity's own A, and the walk must yield
// exactly the spawners that were there when it began.
template <typename Spawn>
void walk_while_spawning(Spawn spawn, size_t spawned_per_item) {
    for (const WalkKind& kind : kWalkKinds) {
        SCOPED_TRACE(kind.name);
        Scene scene("level", 100000);
        ASSERT_NO_FATAL_FAILURE(SceneTest::register_abc(scene));
        fill_with_spawners(scene, kind.count, kind.spawner_every);
        const std::vector<EntityHandle> spawners = reference_walk<C>(scene);
        std::vector<EntityHandle> walked;
        auto view = scene.iterate_mut<C, A>();
        ASSERT_TRUE(view);
        for (auto [entity, c, a] : *view) {
            walked.push_back(entity);
            EXPECT_EQ(&a, *scene.get_component<A>(entity));
            ASSERT_NO_FATAL_FAILURE(spawn(scene));
        }
        EXPECT_EQ(walked, spawners);
        EXPECT_EQ(scene.entity_count(), kind.count + spawners.size() * spawned_per_item);
    }
}

// A system that walks its spawners and spawns entities of another type from
// each: the scene's entity arrays grow and move under the walk, which still
// yields each spawner once, and only those that were there when it began.
TEST_F(SceneTest, AWalkYieldsEachEntityOnceWhileItsBodySpawnsMore) {
    walk_while_spawning(
        [](Scene& scene) {
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(scene.spawn(B{-1.0f}));
            }
        },
        40);
}

// Adding components of the viewed types while walking them is not meant
// (the component just yielded may move), but the walk stays sound: the
// storages it reads grow and move, and each later item is still the
// entity's own component.
TEST_F(SceneTest, AWalkStaysSoundWhenItsBodyAddsComponentsOfItsOwnTypes) {
    walk_while_spawning(
        [](Scene& scene) {
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(scene.spawn(A{-1}, B{}));
            }
            ASSERT_TRUE(scene.spawn(A{-2}, C{}));
        },
        21);
}

// The loop body removes entities and components further on: what it removed
// is never yielded, on either walk, and what is yielded is the entity's own.
TEST_F(SceneTest, AWalkNeverYieldsWhatItsBodyRemoved) {
    for (const WalkKind& kind : kWalkKinds) {
        SCOPED_TRACE(kind.name);
        Scene scene("level", 100000);
        ASSERT_NO_FATAL_FAILURE(register_abc(scene));
        fill_with_spawners(scene, kind.count, kind.spawner_every);
        const std::vector<EntityHandle> spawners = reference_walk<C>(scene);
        // The body removes the next spawner and takes B from the one after:
        // every third is left to walk.
        std::vector<EntityHandle> expected;
        for (size_t i = 0; i < spawners.size(); i += 3) {
            expected.push_back(spawners[i]);
        }
        std::vector<EntityHandle> walked;
        auto view = scene.iterate_mut<C, A, B>();
        ASSERT_TRUE(view);
        for (auto [entity, c, a, b] : *view) {
            walked.push_back(entity);
            ASSERT_TRUE(scene.contains_entity(entity));
            ASSERT_TRUE(scene.has_component<B>(entity));
            EXPECT_EQ(&a, *scene.get_component<A>(entity));
            EXPECT_EQ(&b, *scene.get_component<B>(entity));
            const auto place =
                static_cast<size_t>(std::ranges::find(spawners, entity) - spawners.begin());
            ASSERT_LT(place, spawners.size());
            if (place + 1 < spawners.size()) {
                ASSERT_TRUE(scene.remove_entity(spawners[place + 1]));
            }
            if (place + 2 < spawners.size()) {
                ASSERT_TRUE(scene.remove_component<B>(spawners[place + 2]));
            }
            // The walked entity itself goes every fourth time.
            if (walked.size() % 4 == 0) {
                ASSERT_TRUE(scene.remove_entity(entity));
            }
        }
        EXPECT_EQ(walked, expected);
        expect_views_match_reference(scene, "after the walk");
    }
}

// A walk that ended because its body removed the rest of its run stays at the
// end however often it is asked: a loop written by hand may test again.
TEST_F(SceneTest, AWalkEndedByARemovalStaysEnded) {
    register_abc();
    std::vector<EntityHandle> entities;
    for (int i = 0; i < 4; ++i) {
        entities.push_back(*scene_.spawn(A{i}));
    }
    auto view = scene_.iterate<A>();
    ASSERT_TRUE(view);
    auto it = view->begin();
    ASSERT_TRUE(it != view->end());
    EXPECT_EQ(std::get<0>(*it), entities[0]);
    for (size_t i = 1; i < entities.size(); ++i) {
        ASSERT_TRUE(scene_.remove_entity(entities[i]));
    }
    ++it;
    EXPECT_FALSE(it != view->end());
    EXPECT_FALSE(it != view->end());
}

// A view kept from before its types had entities, or from when one of them
// was rare or common, walks the entities there are when its walk begins.
TEST_F(SceneTest, AKeptViewWalksTheEntitiesThereAreWhenItsWalkBegins) {
    register_abc();
    auto of_a = scene_.iterate<A>();
    auto of_c_and_a = scene_.iterate<C, A>();
    ASSERT_TRUE(of_a && of_c_and_a);
    auto walk = [](const auto& view) {
        std::vector<EntityHandle> out;
        for (auto item : view) {
            out.push_back(std::get<0>(item));
        }
        return out;
    };
    EXPECT_TRUE(walk(*of_a).empty());
    EXPECT_TRUE(walk(*of_c_and_a).empty());
    auto expect_both = [&](const char* when, size_t with_c) {
        EXPECT_EQ(walk(*of_a), reference_walk<A>(scene_)) << when;
        EXPECT_EQ(walk(*of_c_and_a), (reference_walk<C, A>(scene_))) << when;
        EXPECT_EQ(walk(*of_c_and_a).size(), with_c) << when;
    };
    // C on one entity in twenty (walked through its list), then on every
    // other one (over the slots), then on none.
    std::vector<EntityHandle> entities;
    for (int i = 0; i < 100; ++i) {
        entities.push_back(i % 20 == 0 ? *scene_.spawn(A{i}, C{}) : *scene_.spawn(A{i}));
    }
    expect_both("C rare", 5);
    for (size_t i = 0; i < entities.size(); i += 2) {
        if (!scene_.has_component<C>(entities[i])) {
            ASSERT_TRUE(scene_.add_component(entities[i], C{}));
        }
    }
    expect_both("C common", 50);
    for (size_t i = 0; i < entities.size(); i += 2) {
        ASSERT_TRUE(scene_.remove_component<C>(entities[i]));
    }
    expect_both("C gone", 0);
}

// The one-line loop over a view straight from the scene walks a view that
// lives as long as the loop (under AddressSanitizer, a view gone before its
// walk is a use after scope).
TEST_F(SceneTest, AOneLineLoopOverAViewFromTheScene) {
    register_abc();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(scene_.spawn(A{i}, B{}));
    }
    int sum = 0;
    for (auto [entity, a] : *scene_.iterate<A>()) {
        sum += a.value;
    }
    for (auto [entity, a, b] : *scene_.iterate_mut<A, B>()) {
        b.value = static_cast<float>(a.value);
    }
    for (auto [entity, a] : *scene_.iterate_mut_if_registered<A>()) {
        sum += a.value;
    }
    for (auto [entity, a, b] : scene_.get_two_component_iterator<A, B>().value()) {
        sum += static_cast<int>(b.value);
    }
    EXPECT_EQ(sum, 18);
    EXPECT_EQ(indices_with_a_and_b(), (std::vector<uint32_t>{1, 2, 3}));
    // A type the scene lacks: the loop walks nothing.
    for (auto item : *scene_.iterate<other::A>()) {
        ADD_FAILURE() << "yielded entity " << std::get<0>(item).index;
    }
    for (auto item : *scene_.iterate_if_registered<A, other::A>()) {
        ADD_FAILURE() << "yielded entity " << std::get<0>(item).index;
    }
}

// --- Scene manager ---------------------------------------------------------

TEST(SceneManagerTest, ActiveSceneLifecycle) {
    testing::NoColour no_colour;
    SceneManager manager(10);
    EXPECT_EQ(text_of(manager.get_active_scene().error()), EngineError::NoActiveScene().display());

    SceneHandle first = *manager.create_scene("first");
    EXPECT_EQ(text_of(manager.create_scene("first").error()),
              EngineError::SceneAlreadyExists("first").display());
    ASSERT_TRUE(manager.set_active_scene(first));
    EXPECT_EQ((*manager.get_active_scene())->name(), "first");
    EXPECT_EQ((*manager.get_active_scene())->entity_limit(), 10u);
    EXPECT_EQ(*manager.get_scene_handle("first"), first);
    EXPECT_EQ(text_of(manager.get_scene_handle("nope").error()),
              EngineError::InvalidSceneName("nope").display());

    // Removed: the active handle stays and no longer matches, also once the
    // slot is reused by a new scene.
    ASSERT_TRUE(manager.remove_scene(first));
    const std::string gone =
        "The active scene \"first\" was removed: " + EngineError::InvalidSceneHandle().display();
    EXPECT_EQ(text_of(manager.get_active_scene().error()), gone);
    EXPECT_EQ(text_of(manager.get_active_scene_mut().error()), gone);
    SceneHandle second = *manager.create_scene("first");
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(text_of(manager.get_active_scene().error()), gone);
    EXPECT_EQ(text_of(manager.set_active_scene(first).error()),
              EngineError::InvalidSceneHandle().display());
}

// The game API's own example keeps a scene reference while it creates more
// scenes (run under AddressSanitizer, a moved scene is a use after free).
TEST(SceneManagerTest, AKeptSceneReferenceSurvivesOtherScenesComingAndGoing) {
    testing::NoColour no_colour;
    SceneManager manager(10);
    const SceneHandle first = *manager.create_scene("first");
    Scene& kept = **manager.get_scene_mut(first);
    ASSERT_TRUE(kept.register_component<A>());
    const EntityHandle entity = *kept.spawn(A{7});
    for (int i = 0; i < 100; ++i) {
        const SceneHandle other = *manager.create_scene("other " + std::to_string(i));
        if (i % 3 == 0) {
            ASSERT_TRUE(manager.remove_scene(other));
        }
    }
    EXPECT_EQ(&kept, *manager.get_scene_mut(first));
    EXPECT_EQ(kept.name(), "first");
    EXPECT_EQ((*kept.get_component<A>(entity))->value, 7);
    ASSERT_TRUE(kept.spawn(A{8}));
    EXPECT_EQ(kept.entity_count(), 2u);
}

// A handle kept across a level restart (the scene removed and made again)
// names nothing in the new scene, nor in one made while the old one lived.
TEST(SceneManagerTest, AnEntityHandleOfAnEarlierSceneNamesNothingInALaterOne) {
    testing::NoColour no_colour;
    SceneManager manager(100);
    const SceneHandle first = *manager.create_scene("level");
    Scene& level = **manager.get_scene_mut(first);
    ASSERT_TRUE(level.register_component<A>());
    const EntityHandle player = *level.spawn(A{1});
    const EntityHandle gone = *level.spawn(A{2});
    ASSERT_TRUE(level.remove_entity(gone));
    const EntityHandle reused = *level.spawn(A{3});  // version 3 of slot 2

    Scene& beside = **manager.get_scene_mut(*manager.create_scene("beside"));
    ASSERT_TRUE(beside.register_component<A>());
    ASSERT_TRUE(manager.remove_scene(first));
    Scene& again = **manager.get_scene_mut(*manager.create_scene("level"));
    ASSERT_TRUE(again.register_component<A>());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(beside.spawn(A{10 + i}));
        ASSERT_TRUE(again.spawn(A{20 + i}));
    }
    for (Scene* later : {&beside, &again}) {
        SCOPED_TRACE(later->name());
        for (EntityHandle old : {player, gone, reused}) {
            EXPECT_FALSE(later->contains_entity(old));
            EXPECT_FALSE(later->has_component<A>(old));
            Result<const A*> found = later->get_component<A>(old);
            ASSERT_FALSE(found);
            EXPECT_EQ(text_of(found.error()), EngineError::InvalidEntityHandle().display());
            EXPECT_FALSE(later->remove_entity(old));
        }
        // Its own handles work as ever, with odd versions, and its views
        // yield them.
        auto view = later->iterate<A>();
        int seen = 0;
        for (auto [entity, a] : *view) {
            EXPECT_EQ(entity.version % 2, 1u);
            EXPECT_EQ((*later->get_component<A>(entity))->value, a.value);
            ++seen;
        }
        EXPECT_EQ(seen, 4);
    }
}

// A "world" scene and a "hud" made after it: the world removes an entity
// and spawns a bullet, which must not name the hud's button. Then scenes
// spawn, remove and come and go at random: no handle is ever handed out
// twice, and none names an entity of another scene.
TEST(SceneManagerTest, NoEntityHandleOfOneSceneNamesAnEntityOfAnother) {
    testing::NoColour no_colour;
    SceneManager manager(1000);
    auto make = [&](const std::string& name) {
        const SceneHandle handle = *manager.create_scene(name);
        Scene& scene = **manager.get_scene_mut(handle);
        EXPECT_TRUE(scene.register_component<A>());
        return handle;
    };
    const SceneHandle world_handle = make("world");
    Scene& world = **manager.get_scene_mut(world_handle);
    const EntityHandle enemy = *world.spawn(A{1});
    Scene& hud = **manager.get_scene_mut(make("hud"));
    const EntityHandle button = *hud.spawn(A{100});
    ASSERT_TRUE(world.remove_entity(enemy));
    const EntityHandle bullet = *world.spawn(A{2});
    EXPECT_NE(bullet, button);
    Result<const A*> found = hud.get_component<A>(bullet);
    ASSERT_FALSE(found);
    EXPECT_EQ(text_of(found.error()), EngineError::InvalidEntityHandle().display());
    EXPECT_FALSE(hud.remove_entity(bullet));
    EXPECT_EQ((*hud.get_component<A>(button))->value, 100);
    EXPECT_EQ((*world.get_component<A>(bullet))->value, 2);

    // Every handle handed out, with its scene; the scenes that live.
    std::vector<std::pair<EntityHandle, SceneHandle>> handed_out = {
        {enemy, world_handle}, {button, *manager.get_scene_handle("hud")}, {bullet, world_handle}};
    std::vector<std::pair<SceneHandle, std::vector<EntityHandle>>> scenes = {
        {world_handle, {bullet}}, {*manager.get_scene_handle("hud"), {button}}};
    std::mt19937 random(41);
    int made = 0;
    for (int step = 0; step < 600; ++step) {
        const uint32_t roll = random() % 100;
        if (roll < 3 && scenes.size() > 1) {
            const size_t at = 1 + random() % (scenes.size() - 1);
            ASSERT_TRUE(manager.remove_scene(scenes[at].first));
            scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (roll < 6) {
            scenes.push_back({make("level " + std::to_string(made++)), {}});
        } else {
            auto& [handle, live] = scenes[random() % scenes.size()];
            Scene& scene = **manager.get_scene_mut(handle);
            if (live.empty() || roll < 55) {
                const EntityHandle entity = *scene.spawn(A{step});
                handed_out.push_back({entity, handle});
                live.push_back(entity);
            } else {
                const size_t at = random() % live.size();
                ASSERT_TRUE(scene.remove_entity(live[at]));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    std::vector<EntityHandle> all;
    for (const auto& [entity, owner] : handed_out) {
        all.push_back(entity);
    }
    std::ranges::sort(all, {}, [](EntityHandle e) { return std::pair(e.index, e.version); });
    EXPECT_EQ(std::ranges::adjacent_find(all), all.end()) << "a handle was handed out twice";
    for (const auto& [handle, live] : scenes) {
        const Scene& scene = **manager.get_scene(handle);
        SCOPED_TRACE(scene.name());
        for (const auto& [entity, owner] : handed_out) {
            const bool its_own_live = owner == handle && std::ranges::count(live, entity) == 1;
            EXPECT_EQ(scene.contains_entity(entity), its_own_live);
        }
        EXPECT_EQ(scene.entity_count(), live.size());
    }
}

// A loop body that removes the scene it walks ("restart the level when the
// player dies") and keeps looping: the walks over the scene, nested or not,
// end, yielding nothing more, however the scene goes; a view kept past its
// scene walks nothing.
TEST(SceneManagerTest, AWalkWhoseBodyRemovesItsSceneEnds) {
    testing::NoColour no_colour;
    struct Way {
        const char* name;
        void (*remove)(std::optional<SceneManager>& manager, SceneHandle scene);
    };
    const Way ways[] = {
        {"remove_scene",
         [](std::optional<SceneManager>& m, SceneHandle s) { ASSERT_TRUE(m->remove_scene(s)); }},
        {"clear", [](std::optional<SceneManager>& m, SceneHandle) { m->clear(); }},
        {"the manager going", [](std::optional<SceneManager>& m, SceneHandle) { m.reset(); }},
    };
    for (const Way& way : ways) {
        for (const WalkKind& kind : kWalkKinds) {
            SCOPED_TRACE(std::string(way.name) + ", " + kind.name);
            std::optional<SceneManager> manager(std::in_place, 100000);
            const SceneHandle handle = *manager->create_scene("level");
            Scene& scene = **manager->get_scene_mut(handle);
            ASSERT_NO_FATAL_FAILURE(SceneTest::register_abc(scene));
            fill_with_spawners(scene, kind.count, kind.spawner_every);
            auto outer = scene.iterate<A>();
            auto inner = scene.iterate_mut<C, A>();
            ASSERT_TRUE(outer && inner);
            int outer_items = 0;
            int inner_items = 0;
            for (auto item : *outer) {
                (void)item;
                ++outer_items;
                for (auto [spawner, c, its_a] : *inner) {
                    its_a.value = -1;
                    if (++inner_items == 2) {
                        ASSERT_NO_FATAL_FAILURE(way.remove(manager, handle));
                    }
                }
            }
            EXPECT_EQ(outer_items, 1);
            EXPECT_EQ(inner_items, 2);
            int later = 0;
            for (auto item : *inner) {
                (void)item;
                ++later;
            }
            EXPECT_EQ(later, 0);
        }
    }
}

TEST(SceneManagerTest, TwoComponentIteratorOfAScene) {
    testing::NoColour no_colour;
    SceneManager manager(10);
    SceneHandle handle = *manager.create_scene("s");
    Scene& scene = **manager.get_scene_mut(handle);
    ASSERT_TRUE(scene.register_component<A>());
    ASSERT_TRUE(scene.register_component<B>());
    ASSERT_TRUE(scene.spawn(A{2}, B{2.0f}));
    auto view = manager.get_two_component_iterator<A, B>(handle);
    ASSERT_TRUE(view);
    int seen = 0;
    for (auto [entity, a, b] : *view) {
        seen += a.value;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(text_of(manager.get_two_component_iterator<A, B>(SceneHandle{1, 7}).error()),
              EngineError::InvalidSceneHandle().display());
}

// --- Global components -------------------------------------------------------

TEST(GlobalComponentLookup, AbsentOtherTypeOrEmpty) {
    testing::NoColour no_colour;
    GlobalComponents components;
    const std::string not_found = EngineError::GlobalComponentNotFound("A").display();
    EXPECT_EQ(text_of(component_storage::get_global_component_from<A>(components).error()),
              not_found);
    // An entry under A's identity that holds a B storage.
    components.emplace(std::string(type_key<A>()),
                       std::make_unique<GlobalComponentStorage<B>>(B{1.0f}));
    EXPECT_EQ(text_of(component_storage::get_global_component_from<A>(components).error()),
              not_found);
    components.clear();
    ASSERT_TRUE(component_storage::add_global_component_to(components, A{5}));
    EXPECT_EQ((*component_storage::get_global_component_from<A>(components))->value, 5);
    EXPECT_EQ(text_of(component_storage::add_global_component_to(components, A{6}).error()),
              EngineError::GlobalComponentAlreadyExists("A").display());
    static_cast<GlobalComponentStorage<A>&>(*components.begin()->second).component.reset();
    EXPECT_EQ(text_of(component_storage::get_global_component_from<A>(components).error()),
              not_found);
}

// --- Render key ------------------------------------------------------------------

TEST(RenderKey, PacksTheExampleAndUnpacksIt) {
    Result<uint64_t> key = pack_render_key(RendererMeshHandle{3, 2}, RendererMaterialHandle{1, 1});
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, 3ull * (1ull << 11) + 2ull * (1ull << 19) + (1ull << 27) + (1ull << 35));
    const RenderKeyParts parts = unpack_render_key(*key);
    EXPECT_EQ(parts.mesh_version, 3u);
    EXPECT_EQ(parts.mesh_index, 2u);
    EXPECT_EQ(parts.material_version, 1u);
    EXPECT_EQ(parts.material_index, 1u);

    const RenderKeyParts largest = unpack_render_key(
        *pack_render_key(RendererMeshHandle{255, 255}, RendererMaterialHandle{255, 255}));
    EXPECT_EQ(largest.mesh_version + largest.mesh_index + largest.material_version +
                  largest.material_index,
              4u * 255u);
}

TEST(RenderKey, RefusesHandlesThatDoNotFit) {
    testing::NoColour no_colour;
    struct Case {
        RendererMeshHandle mesh;
        RendererMaterialHandle material;
        const char* named;
    };
    const Case cases[] = {
        {{1, 256}, {1, 1}, "RendererMesh handle (version 1, index 256)"},
        {{257, 1}, {1, 1}, "RendererMesh handle (version 257, index 1)"},
        {{0, 0}, {1, 1}, "RendererMesh handle (version 0, index 0)"},
        {{1, 1}, {1, 300}, "RendererMaterial handle (version 1, index 300)"},
        {{1, 1}, {0, 3}, "RendererMaterial handle (version 0, index 3)"},
    };
    for (const Case& c : cases) {
        Result<uint64_t> key = pack_render_key(c.mesh, c.material);
        ASSERT_FALSE(key) << c.named;
        EXPECT_NE(text_of(key.error()).find(c.named), std::string::npos) << text_of(key.error());
        EXPECT_FALSE(PbrRenderableComponent::create(c.mesh, c.material));
    }
    Result<PbrRenderableComponent> ok = PbrRenderableComponent::create(
        RendererMeshHandle{3, 2}, RendererMaterialHandle{1, 1}, 0.5f);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->visible);
    EXPECT_EQ(ok->opacity, 0.5f);
    EXPECT_EQ(unpack_render_key(ok->render_key).mesh_index, 2u);
}

}  // namespace
}  // namespace zunt
