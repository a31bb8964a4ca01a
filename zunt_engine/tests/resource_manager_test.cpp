// Resource storages: limits, names, handles and registration.
#include "resources/resource_manager.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine_test_support.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/shader.hpp"
#include "resources/sound.hpp"
#include "resources/texture.hpp"

namespace zunt {

// A test-only resource type that borrows MeshHandle as its handle; its name is what the storage
// indexes and checks for duplicates.
struct Gadget {
    using Handle = MeshHandle;
    std::string name;
    int value = 0;
};

namespace {

using testing::text_of;

// Each test starts with a fresh manager in which no resource type is registered.
class ResourceManagerTest : public ::testing::Test {
  protected:
    testing::NoColour no_colour_;
    ResourceManager manager_;
};

TEST_F(ResourceManagerTest, LimitIsReachedAtTheMaximum) {
    // Registering again on each pass empties the storage (see RegisteringAgainEmptiesTheStorage),
    // so every maximum is counted from zero; with 0 the very first add fails.
    for (uint64_t maximum : {0u, 1u, 4u}) {
        ASSERT_TRUE(manager_.register_resource_type<Gadget>(maximum));
        for (uint64_t i = 0; i < maximum; ++i) {
            ASSERT_TRUE(manager_.add_resource(Gadget{"g" + std::to_string(i)})) << i;
        }
        auto over = manager_.add_resource(Gadget{"one too many"});
        ASSERT_FALSE(over) << maximum;
        EXPECT_EQ(text_of(over.error()),
                  EngineError::ResourceLimitReached("Gadget", "adding \"one too many\"").display());
        EXPECT_EQ((*manager_.get_resource_storage<Gadget>())->len(), maximum);
    }
}

TEST_F(ResourceManagerTest, DuplicateNamesAndTheLimitFirst) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(2));
    // add_resource returns the new handle together with a pointer to the stored resource.
    auto [first, stored] = *manager_.add_resource(Gadget{"wood", 1});
    auto duplicate = manager_.add_resource(Gadget{"wood", 2});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(text_of(duplicate.error()),
              EngineError::ResourceAlreadyExists("Gadget", "wood").display());
    // The first stays reachable by name and handle.
    EXPECT_EQ(*manager_.get_resource_handle<Gadget>("wood"), first);
    EXPECT_EQ((*manager_.get_resource<Gadget>(first))->value, 1);
    // Full: the limit is reported even for a duplicate name.
    ASSERT_TRUE(manager_.add_resource(Gadget{"stone"}));
    // With the storage full, the limit is checked before the name, so the duplicate "wood" reports
    // the limit.
    EXPECT_EQ(text_of(manager_.add_resource(Gadget{"wood"}).error()),
              EngineError::ResourceLimitReached("Gadget", "adding \"wood\"").display());
}

TEST_F(ResourceManagerTest, SameNameInTwoStorages) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(1));
    ASSERT_TRUE(manager_.register_resource_type<RendererTexture>(1));
    EXPECT_TRUE(manager_.add_resource(Gadget{"wood"}));
    // Storages are separate per type, so a name may be used once in each.
    EXPECT_TRUE(manager_.add_resource(RendererTexture{"wood"}));
}

TEST_F(ResourceManagerTest, HandlesAreHandedOutInOrderAndCheckedStrictly) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(4));
    // Handles read as {version, index}: index 0 is held back as the sentinel, so the first add
    // gets index 1 at version 1.
    EXPECT_EQ(manager_.add_resource(Gadget{"a"})->first, (MeshHandle{1, 1}));
    EXPECT_EQ(manager_.add_resource(Gadget{"b"})->first, (MeshHandle{1, 2}));
    const std::string invalid = EngineError::InvalidResourceHandle("Gadget").display();
    // Never-used slot, the sentinel with any version (the null handle matches
    // the sentinel's version 0 under a versions-only test), a wrong version.
    for (MeshHandle stale : {MeshHandle{1, 3}, MeshHandle{1, 0}, MeshHandle{0, 0}, MeshHandle{3, 1},
                             MeshHandle{2, 1}}) {
        EXPECT_EQ(text_of(manager_.get_resource<Gadget>(stale).error()), invalid)
            << stale.version << "," << stale.index;
        // The slot lookup applies the same strict check as the resource lookup.
        EXPECT_EQ(text_of(manager_.get_resource_slot<Gadget>(stale).error()), invalid);
    }
}

TEST_F(ResourceManagerTest, UnregisteredTypesAndUnknownNames) {
    const std::string not_registered = EngineError::ResourceNotRegistered("Gadget").display();
    // Until the type is registered, every call reports that first, even for a name that could
    // never be found.
    EXPECT_EQ(text_of(manager_.add_resource(Gadget{"a"}).error()), not_registered);
    EXPECT_EQ(text_of(manager_.get_resource<Gadget>(MeshHandle{1, 1}).error()), not_registered);
    EXPECT_EQ(text_of(manager_.get_resource_handle<Gadget>("a").error()), not_registered);
    EXPECT_EQ(text_of(manager_.get_resource_storage<Gadget>().error()), not_registered);
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(1));
    // Once registered, an unknown name gets its own error naming both the name and the type.
    EXPECT_EQ(text_of(manager_.get_resource_handle<Gadget>("a").error()),
              EngineError::InvalidResourceName("a", "Gadget").display());
}

TEST_F(ResourceManagerTest, RegisteringAgainEmptiesTheStorage) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(2));
    MeshHandle old = manager_.add_resource(Gadget{"a"})->first;
    // Registering again drops every entry and sets the new maximum.
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(3));
    EXPECT_EQ((*manager_.get_resource_storage<Gadget>())->len(), 0u);
    EXPECT_EQ((*manager_.get_resource_storage<Gadget>())->maximum(), 3u);
    EXPECT_FALSE(manager_.get_resource_handle<Gadget>("a"));
    EXPECT_FALSE(manager_.get_resource<Gadget>(old));
    // A resource added afterwards is not named by the dropped one's handle.
    ASSERT_TRUE(manager_.add_resource(Gadget{"b"}));
    // The old handle stays invalid even after another resource is stored.
    EXPECT_FALSE(manager_.get_resource<Gadget>(old));
}

// The engine's own resources (its defaults) stay, with their handles, names
// and addresses; the game's go, and the new maximum holds.
TEST_F(ResourceManagerTest, RegisteringAgainKeepsTheEnginesOwnResources) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(4));
    auto [kept_handle, kept] = *manager_.add_resource(Gadget{"engine's", 1});
    // Marks every resource stored so far as kept across later re-registrations.
    manager_.keep_present_resources();
    MeshHandle game = manager_.add_resource(Gadget{"game's", 2})->first;
    // The new maximum of 2 counts the kept resource, so there is room for exactly one more.
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(2));
    EXPECT_EQ(*manager_.get_resource<Gadget>(kept_handle), kept);
    EXPECT_EQ(*manager_.get_resource_handle<Gadget>("engine's"), kept_handle);
    EXPECT_FALSE(manager_.get_resource<Gadget>(game));
    EXPECT_FALSE(manager_.get_resource_handle<Gadget>("game's"));
    // With the kept resource and this one, the storage is at its maximum of 2, so the next add
    // fails.
    EXPECT_TRUE(manager_.add_resource(Gadget{"game's", 3}));
    EXPECT_FALSE(manager_.add_resource(Gadget{"one too many", 4}));
    // The dropped handle stays invalid though a new resource took its place.
    EXPECT_FALSE(manager_.get_resource<Gadget>(game));
}

TEST_F(ResourceManagerTest, HugeMaximumIsAcceptedWithoutReservingIt) {
    // UINT64_MAX is accepted as a limit, and adding still works, so registration does not try to
    // allocate room for that many.
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(UINT64_MAX));
    EXPECT_TRUE(manager_.add_resource(Gadget{"a"}));
}

// A resource pointer handed out by add stays valid however far the storage
// grows: past the room it reserved for a huge maximum (run under
// AddressSanitizer, a moved resource is a use after free).
TEST_F(ResourceManagerTest, AddedResourcesNeverMove) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(UINT64_MAX));
    auto [handle, first] = *manager_.add_resource(Gadget{"first", 7});
    // kMaxResources + 10 additions go past the storage's reserved room, making the storage grow
    // while `first` is held.
    constexpr int kMoreThanReserved = int(config_limits::kMaxResources) + 10;
    for (int i = 0; i < kMoreThanReserved; ++i) {
        ASSERT_TRUE(manager_.add_resource(Gadget{std::to_string(i), i}));
    }
    // The pointer from add must still equal the one the storage hands out now.
    EXPECT_EQ(first, *manager_.get_resource_mut<Gadget>(handle));
    EXPECT_EQ(first->name, "first");
    EXPECT_EQ(first->value, 7);
}

TEST_F(ResourceManagerTest, EmptySlotIsHandedBackOrStops) {
    ASSERT_TRUE(manager_.register_resource_type<Gadget>(1));
    MeshHandle handle = manager_.add_resource(Gadget{"a"})->first;
    (*manager_.get_resource_storage_mut<Gadget>())->slot_mut(handle)->reset();
    auto slot = manager_.get_resource_slot<Gadget>(handle);
    ASSERT_TRUE(slot);
    // The slot lookup succeeds but yields an empty slot.
    EXPECT_FALSE(**slot);
    // Reading an empty slot through get_resource ends the process with exit code 1 and a critical
    // message, checked as a death test.
    EXPECT_EXIT((void)manager_.get_resource<Gadget>(handle), ::testing::ExitedWithCode(1),
                "Critical: Resource is None");
}

// --- Adding through the engine ---------------------------------------------------

// A 1x1 cooked texture.
ResourceLoader one_pixel() {
    return ResourceLoader::from_bytes(
        {'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 255});
}

TEST(AddResourceInternal, StoresShadersAndMaterialsWithTheirOwnHandles) {
    testing::NoColour no_colour;
    testing::EngineBuild build = testing::make_engine();
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    Engine& engine = *build.engine;
    // After the two default shaders, four textures and two materials.
    Result<ShaderHandle> shader = engine.add_resource_internal(Shader::create(
        "lit", ResourceLoader::from_bytes({}), ResourceLoader::from_bytes({}), {}, {}, true, true));
    ASSERT_TRUE(shader);
    // The two default shaders take indices 1 and 2, so the first added shader gets index 3.
    EXPECT_EQ(*shader, (ShaderHandle{1, 3}));
    EXPECT_EQ((*engine.resource_manager().get_resource<Shader>(*shader))->handle, *shader);
    // Adding a Shader also stores a RendererShader under the same name.
    EXPECT_TRUE(engine.resource_manager().get_resource_handle<RendererShader>("lit"));

    Result<MaterialHandle> material = engine.add_resource_internal(
        Material::create("brick").vec4_parameter("p", 1, 2, 3, 4).build());
    ASSERT_TRUE(material);
    EXPECT_EQ(*material, (MaterialHandle{1, 3}));
    const Material* stored = *engine.resource_manager().get_resource<Material>(*material);
    EXPECT_EQ(stored->handle, *material);
    // A material built without a shader is given the first default shader, at index 1.
    EXPECT_EQ(stored->shader, (ShaderHandle{1, 1}));
    EXPECT_TRUE(stored->deferred_update_queue);

    Result<TextureHandle> texture =
        engine.add_resource_internal(Texture::create("wood", TextureType::Color, one_pixel()));
    ASSERT_TRUE(texture);
    // Four default textures take indices 1 to 4, so this one gets index 5.
    EXPECT_EQ(*texture, (TextureHandle{1, 5}));
}

TEST(AddResourceInternal, FailedInitialisationIsWrappedAndNothingIsStored) {
    testing::NoColour no_colour;
    // The four default textures plus "a" fill MAX_TEXTURES = 5 exactly.
    testing::EngineBuild build = testing::make_engine(testing::config_from("MAX_TEXTURES=5"));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    Engine& engine = *build.engine;
    ASSERT_TRUE(
        engine.add_resource_internal(Texture::create("a", TextureType::Color, one_pixel())));
    // The GPU-side storage is full: the twin cannot be added.
    Result<TextureHandle> second =
        engine.add_resource_internal(Texture::create("b", TextureType::Color, one_pixel()));
    ASSERT_FALSE(second);
    // The error from the RendererTexture storage is wrapped with the Texture type that failed, and
    // names the config key and its value.
    EXPECT_EQ(text_of(second.error()),
              "Adding Resource Texture failed: " +
                  EngineError::ResourceLimitReached(
                      "RendererTexture", "MAX_TEXTURES = 5 (set in config.ini), adding \"b\"")
                      .display());
    // The storage still holds 5 textures: the failed "b" was not left behind.
    EXPECT_EQ((*engine.resource_manager().get_resource_storage<Texture>())->len(), 5u);
}

TEST(DefaultResources, LimitsAreReadAndKeptWithinTheRenderKey) {
    testing::NoColour no_colour;
    testing::EngineBuild build = testing::make_engine(testing::config_from(
        "MAX_MESHES=1000\nMAX_MATERIALS=-3\nMAX_TEXTURES=5\nMAX_SHADERS=nope\nMAX_SOUNDS=2"));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    const ResourceManager& resources = build.engine->resource_manager();
    // MAX_MESHES=1000 is cut to 255 for both mesh storages.
    EXPECT_EQ((*resources.get_resource_storage<RendererMesh>())->maximum(), 255u);
    EXPECT_EQ((*resources.get_resource_storage<Mesh>())->maximum(), 255u);
    // The negative MAX_MATERIALS and the non-numeric MAX_SHADERS leave their storages at 10, and
    // PBRMaterial is at 10 as well.
    EXPECT_EQ((*resources.get_resource_storage<Material>())->maximum(), 10u);
    EXPECT_EQ((*resources.get_resource_storage<PBRMaterial>())->maximum(), 10u);
    // Valid values within range, MAX_TEXTURES=5 and MAX_SOUNDS=2, are used as given.
    EXPECT_EQ((*resources.get_resource_storage<Texture>())->maximum(), 5u);
    EXPECT_EQ((*resources.get_resource_storage<Shader>())->maximum(), 10u);
    EXPECT_EQ((*resources.get_resource_storage<Sound>())->maximum(), 2u);
}

}  // namespace
}  // namespace zunt
