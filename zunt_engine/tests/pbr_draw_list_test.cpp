// The PBR passes' draw list: which renderables each pass gathers, how they
// group into instanced batches, the previous transforms, the layout of the
// per-draw records and its capacity, and the back-to-front order.
#include "graphics/pbr_draw_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.hpp"
#include "graphics/camera_uniform.hpp"
#include "resources/resource_manager.hpp"

namespace zunt {
namespace {

using Selection = PbrDrawList::Selection;

constexpr RendererMeshHandle kCube{1, 1};
constexpr RendererMeshHandle kPlane{1, 2};
constexpr RendererMaterialHandle kRed{1, 1};
constexpr RendererMaterialHandle kBlue{3, 2};

// Transform and renderable storages filled entity by entity.
struct SceneStorages {
    ComponentStorage<TransformComponent> transforms;
    ComponentStorage<PbrRenderableComponent> renderables;

    void add(uint32_t index, glm::vec3 position, RendererMeshHandle mesh,
             RendererMaterialHandle material, float opacity = 1.0f,
             glm::vec3 scale = glm::vec3(1.0f), bool visible = true) {
        TransformComponent transform;
        transform.position = position;
        transform.scale = scale;
        transforms.set(index, transform);
        PbrRenderableComponent renderable =
            *PbrRenderableComponent::create(mesh, material, opacity);
        renderable.visible = visible;
        renderables.set(index, renderable);
    }
};

std::vector<float> xs_of(const BatchCmd& batch) {
    std::vector<float> xs;
    for (const PerDraw& record : batch.draws) {
        xs.push_back(record.position.x);
    }
    return xs;
}

TEST(PbrDrawListTest, EachPassGathersItsOwnRenderablesInEntityOrder) {
    SceneStorages scene;
    scene.add(0, {0, 0, 0}, kCube, kRed);                                // opaque
    scene.add(1, {1, 0, 0}, kCube, kRed, 0.999f);                        // translucent
    scene.add(2, {2, 0, 0}, kCube, kRed, 1.0f, glm::vec3(0.0f));         // zero scale
    scene.add(3, {3, 0, 0}, kCube, kRed, 0.5f, glm::vec3(0.0f));         // zero scale, translucent
    scene.add(4, {4, 0, 0}, kCube, kRed, 1.0f, glm::vec3(1.0f), false);  // hidden
    scene.add(5, {5, 0, 0}, kPlane, kRed, 2.0f);                         // opaque, another mesh
    scene.add(6, {6, 0, 0}, kCube, kBlue);                               // another material
    scene.add(7, {7, 0, 0}, kCube, kRed);
    // A transform without renderable, and a renderable past the transforms.
    scene.transforms.set(8, TransformComponent{});
    scene.renderables.set(12, *PbrRenderableComponent::create(kCube, kRed));

    PbrDrawList opaque;
    opaque.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    ASSERT_EQ(opaque.groups().size(), 2u);
    const GroupCmd& red = opaque.groups()[0];
    EXPECT_EQ(red.material, kRed);
    ASSERT_EQ(red.batches.size(), 2u);
    EXPECT_EQ(red.batches[0].mesh, kCube);
    EXPECT_EQ(xs_of(red.batches[0]), (std::vector<float>{0, 7}));
    EXPECT_EQ(red.batches[1].mesh, kPlane);
    EXPECT_EQ(xs_of(red.batches[1]), (std::vector<float>{5}));
    EXPECT_EQ(opaque.groups()[1].material, kBlue);
    EXPECT_EQ(xs_of(opaque.groups()[1].batches[0]), (std::vector<float>{6}));

    PbrDrawList translucent;
    translucent.gather(scene.transforms, scene.renderables, Selection::Translucent, "test");
    ASSERT_EQ(translucent.groups().size(), 1u);
    EXPECT_EQ(xs_of(translucent.groups()[0].batches[0]), (std::vector<float>{1, 3}));
    EXPECT_EQ(translucent.groups()[0].batches[0].draws[0].opacity,
              glm::vec4(0.999f, 0.0f, 0.0f, 0.0f));

    // The layout follows groups and batches in order.
    EXPECT_EQ(opaque.layout(), 4u);
    EXPECT_EQ(red.batches[0].first_instance, 0u);
    EXPECT_EQ(red.batches[1].first_instance, 2u);
    EXPECT_EQ(opaque.groups()[1].batches[0].first_instance, 3u);
    ASSERT_EQ(opaque.staging().size(), 4 * sizeof(PerDraw));
    PerDraw third;
    std::memcpy(&third, opaque.staging().data() + 2 * sizeof(PerDraw), sizeof(PerDraw));
    EXPECT_EQ(third.position, glm::vec4(5, 0, 0, 0));
}

TEST(PbrDrawListTest, RecordsCarryRadiansAndThePreviousTransform) {
    SceneStorages scene;
    scene.add(0, {1, 2, 3}, kCube, kRed);
    scene.transforms.get_mut(0)->rotation = {90.0f, 0.0f, 180.0f};
    PbrDrawList list;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    const PerDraw first = list.groups()[0].batches[0].draws[0];
    // The first frame: the previous transform is the current one.
    EXPECT_EQ(first.prev_position, first.position);
    EXPECT_EQ(first.prev_rotation, first.rotation);
    EXPECT_FLOAT_EQ(first.rotation.x, 90.0f * kDegreesToRadians);
    EXPECT_FLOAT_EQ(first.rotation.z, 180.0f * kDegreesToRadians);
    EXPECT_EQ(first.scale, glm::vec4(1, 1, 1, 0));

    scene.transforms.get_mut(0)->position = {4, 5, 6};
    scene.transforms.get_mut(0)->scale = {2, 2, 2};
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    ASSERT_EQ(list.groups()[0].batches[0].draws.size(), 1u);  // emptied, not appended
    const PerDraw second = list.groups()[0].batches[0].draws[0];
    EXPECT_EQ(second.position, glm::vec4(4, 5, 6, 0));
    EXPECT_EQ(second.prev_position, glm::vec4(1, 2, 3, 0));
    EXPECT_EQ(second.prev_scale, glm::vec4(1, 1, 1, 0));

    // Hidden for a frame: it comes back moving from where it was last drawn.
    scene.renderables.get_mut(0)->visible = false;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    scene.transforms.get_mut(0)->position = {7, 8, 9};
    scene.renderables.get_mut(0)->visible = true;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    EXPECT_EQ(list.groups()[0].batches[0].draws[0].prev_position, glm::vec4(4, 5, 6, 0));
    EXPECT_EQ(list.previous_transforms().size(), 1u);
}

TEST(PbrDrawListTest, BeyondTheCapacityOnlyTheFirstRecordsAreLaidOut) {
    SceneStorages scene;
    const uint32_t count = kPerDrawCapacity + 5;
    for (uint32_t i = 0; i < count; ++i) {
        scene.add(i, {float(i), 0, 0}, i < 10 ? kPlane : kCube, kRed);
    }
    PbrDrawList list;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "test");
    EXPECT_EQ(list.layout(), count);
    const GroupCmd& group = list.groups()[0];
    EXPECT_EQ(group.batches[0].drawn, 10u);
    EXPECT_EQ(group.batches[1].first_instance, 10u);
    EXPECT_EQ(group.batches[1].drawn, kPerDrawCapacity - 10);
    EXPECT_EQ(list.staging().size(), kPerDrawBufferSize);
}

TEST(PbrDrawListTest, TranslucentBatchesAreSortedFarthestFirstKeepingTies) {
    // Below 21 records a batch is sorted by insertion, from 21 on by merging:
    // both give the same stable order.
    for (const uint32_t count : {5u, 20u, 21u, 64u}) {
        SCOPED_TRACE(count);
        SceneStorages scene;
        for (uint32_t i = 0; i < count; ++i) {
            // Distances 1, 3, 2 repeating; the rotation names the entity.
            const float distance = float(1 + (i * 2) % 3);
            scene.add(i, {0, 0, distance}, kCube, kRed, 0.5f);
            scene.transforms.get_mut(i)->rotation.x = float(i);
        }
        PbrDrawList list;
        list.gather(scene.transforms, scene.renderables, Selection::Translucent, "test");
        list.sort_back_to_front({0.0f, 0.0f, 0.0f});

        std::vector<std::pair<float, uint32_t>> expected;  // (distance, entity)
        for (const float distance : {3.0f, 2.0f, 1.0f}) {
            for (uint32_t i = 0; i < count; ++i) {
                if (float(1 + (i * 2) % 3) == distance) {
                    expected.emplace_back(distance, i);
                }
            }
        }
        std::vector<std::pair<float, uint32_t>> sorted;
        for (const PerDraw& record : list.groups()[0].batches[0].draws) {
            sorted.emplace_back(record.position.z,
                                uint32_t(std::lround(record.rotation.x / kDegreesToRadians)));
        }
        EXPECT_EQ(sorted, expected);
    }
}

// A renderable whose render key names no mesh or no material is not drawn;
// its entity is named in one warning, not in one per frame, and is warned
// about again only after it was drawable in between.
TEST(PbrDrawListTest, ARenderableWithoutMeshOrMaterialIsSkippedWithOneWarning) {
    testing::LogCapture log;
    SceneStorages scene;
    scene.add(0, {0, 0, 0}, kCube, kRed);
    // Render keys hold the mesh version in bits 11 to 18, its index in 19 to
    // 26, the material version in 27 to 34 and its index in 35 to 42.
    scene.add(1, {1, 0, 0}, kCube, kRed);
    scene.renderables.get_mut(1)->render_key = (uint64_t{1} << 27) | (uint64_t{1} << 35);
    scene.add(2, {2, 0, 0}, kCube, kRed);
    scene.renderables.get_mut(2)->render_key = (uint64_t{1} << 11) | (uint64_t{1} << 19);
    scene.add(3, {3, 0, 0}, kPlane, kRed);
    scene.renderables.get_mut(3)->render_key = 0;
    scene.add(4, {4, 0, 0}, kPlane, kBlue);
    PbrDrawList list;
    for (int frame = 0; frame < 3; ++frame) {
        list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque");
    }
    ASSERT_EQ(list.groups().size(), 2u);
    EXPECT_EQ(xs_of(list.groups()[0].batches[0]), (std::vector<float>{0}));
    EXPECT_EQ(xs_of(list.groups()[1].batches[0]), (std::vector<float>{4}));
    EXPECT_EQ(list.layout(), 2u);

    // Warnings under "rendering", the level's sign before the target.
    EXPECT_EQ(log.count("rendering"), log.lines.size());
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines) {
        EXPECT_NE(line.find("\u26A0"), std::string::npos) << line;
        warnings.push_back(line.substr(line.find("PassPBROpaque")));
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "PassPBROpaque: the render key of entity index 1 names no mesh (version 0): the "
                  "entity is not drawn until its renderable names both\n",
                  "PassPBROpaque: the render key of entity index 2 names no material (version 0): "
                  "the entity is not drawn until its renderable names both\n",
                  "PassPBROpaque: the render key of entity index 3 names no mesh and no material "
                  "(version 0): the entity is not drawn until its renderable names both\n"}));

    // Mended, then broken again: one more warning.
    const size_t before = log.lines.size();
    scene.renderables.get_mut(1)->render_key =
        PbrRenderableComponent::create(kCube, kRed, 1.0f)->render_key;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque");
    EXPECT_EQ(list.layout(), 3u);
    EXPECT_EQ(log.lines.size(), before);
    scene.renderables.get_mut(1)->render_key = 0;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque");
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque");
    ASSERT_EQ(log.lines.size(), before + 1);
    EXPECT_NE(log.lines.back().find("entity index 1 names no mesh and no material"),
              std::string::npos);
}

// A renderable whose mesh or material the resource manager no longer holds
// (removed, or its storage registered again) is left out with one warning
// naming the entity and the handle, like one that names none; the others are
// drawn, and an entity that names stored ones again is drawn again.
TEST(PbrDrawListTest, ARenderableOfAResourceNoLongerStoredIsSkippedWithOneWarning) {
    ResourceManager resources;
    ASSERT_TRUE(resources.register_resource_type<RendererMesh>(4));
    ASSERT_TRUE(resources.register_resource_type<RendererMaterial>(4));
    const RendererMeshHandle cube = resources.add_resource(RendererMesh{.name = "cube"})->first;
    const RendererMaterialHandle red =
        resources.add_resource(RendererMaterial{.name = "red"})->first;
    const RendererMeshHandle never_added{1, 3};
    testing::LogCapture log;
    SceneStorages scene;
    scene.add(0, {0, 0, 0}, cube, red);
    scene.add(1, {1, 0, 0}, never_added, red);
    scene.add(2, {2, 0, 0}, cube, red);
    PbrDrawList list;
    for (int frame = 0; frame < 3; ++frame) {
        list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque",
                    &resources);
    }
    EXPECT_EQ(list.layout(), 2u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.count("rendering"), 1u);
    EXPECT_NE(log.lines[0].find("PassPBROpaque: the render key of entity index 1 names mesh "
                                "(version 1, index 3), which is not stored (removed, or its type "
                                "registered again): the entity is not drawn until its renderable "
                                "names stored ones"),
              std::string::npos)
        << log.lines[0];

    // The materials dropped: every entity is left out, each warned about once.
    ASSERT_TRUE(resources.register_resource_type<RendererMaterial>(4));
    for (int frame = 0; frame < 2; ++frame) {
        list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque",
                    &resources);
    }
    EXPECT_EQ(list.layout(), 0u);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[1].find("entity index 0 names material (version 1, index 1), which"),
              std::string::npos)
        << log.lines[1];
    EXPECT_NE(log.lines[2].find("entity index 2 names material (version 1, index 1), which"),
              std::string::npos)
        << log.lines[2];

    // A material added again under a new handle and named by entity 0.
    const RendererMaterialHandle blue =
        resources.add_resource(RendererMaterial{.name = "blue"})->first;
    EXPECT_NE(blue, red);
    scene.renderables.get_mut(0)->render_key =
        PbrRenderableComponent::create(cube, blue, 1.0f)->render_key;
    list.gather(scene.transforms, scene.renderables, Selection::Opaque, "PassPBROpaque",
                &resources);
    EXPECT_EQ(list.layout(), 1u);
    EXPECT_EQ(log.lines.size(), 3u);
}

}  // namespace
}  // namespace zunt
