// What the PBR passes draw in a frame: the scene's renderables gathered into
// instanced batches, one group per GPU material and one batch per GPU mesh
// within it, laid out as one array of `PerDraw` records for the GPU.
//
// Groups and batches are kept from frame to frame (only appended; their
// record lists are emptied at each gathering, keeping their memory), and so
// are the previous transforms, indexed by entity index, which give the
// motion of each instance since it was last drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ecs/component_storage.hpp"
#include "ecs/components/pbr_renderable_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "handles.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "resources/resource_manager.hpp"

namespace zunt {

// One drawn instance (std430, 112 bytes). Rotations in radians.
struct PerDraw {
    glm::vec4 position{0.0f};       // (x, y, z, 0)
    glm::vec4 rotation{0.0f};       // (x, y, z, 0)
    glm::vec4 scale{0.0f};          // (x, y, z, 0)
    glm::vec4 opacity{0.0f};        // (opacity, 0, 0, 0)
    glm::vec4 prev_position{0.0f};  // the previous frame's, same forms
    glm::vec4 prev_rotation{0.0f};
    glm::vec4 prev_scale{0.0f};
};
static_assert(sizeof(PerDraw) == 112);

// The per-draw buffer holds this many records (11,200,000 bytes).
inline constexpr uint32_t kPerDrawCapacity = 100000;
inline constexpr uint64_t kPerDrawBufferSize = uint64_t{kPerDrawCapacity} * sizeof(PerDraw);

struct BatchCmd {
    std::vector<PerDraw> draws;  // this frame's instances
    RendererMeshHandle mesh;
    // The batch's first record in this frame's per-draw buffer.
    uint32_t first_instance = 0;
    // Of `draws`, the records that fit into the per-draw buffer.
    uint32_t drawn = 0;
};

struct GroupCmd {
    std::vector<BatchCmd> batches;
    RendererMaterialHandle material;
    // Whether the material's bind groups fit the PBR layout; checked once,
    // the first time the group has something to draw.
    std::optional<bool> fits_pbr_layout;
};

// What an entity looked like when it was last gathered (rotation in degrees,
// as the transform stores it).
struct PreviousTransform {
    uint32_t seen = 0;  // 1 once the entity has been gathered
    glm::vec4 position{0.0f};
    glm::vec4 rotation{0.0f};
    glm::vec4 scale{0.0f};
};

class PbrDrawList {
  public:
    enum class Selection {
        Opaque,       // opacity at least 1; a scale of exactly (0, 0, 0) is skipped
        Translucent,  // opacity below 1
    };

    // Room for 2000 groups and a full per-draw buffer of staging bytes.
    PbrDrawList();

    // Empties every batch's records and gathers the visible renderables of
    // `selection`, in entity-index order, up to the shorter of the two
    // storages. A renderable whose render key has a mesh or material version
    // of 0, or (given `resources`) names a GPU mesh or material that is not
    // stored (removed, or its storage registered again), is skipped, with one
    // warning under "rendering" (`pass_name` names the pass in it) until that
    // entity index is gathered again with a key that can be drawn.
    void gather(const ComponentStorage<TransformComponent>& transforms,
                const ComponentStorage<PbrRenderableComponent>& renderables, Selection selection,
                std::string_view pass_name, const ResourceManager* resources = nullptr);

    // Sorts each batch's records by their squared distance to `camera`,
    // farthest first; equal distances keep their gathering order.
    void sort_back_to_front(const glm::vec3& camera);

    // Sets each batch's first instance and drawn count and fills the staging
    // bytes, groups and batches in order, with at most kPerDrawCapacity
    // records (the rest are not drawn). Returns the number of records
    // gathered, which may exceed the capacity.
    uint32_t layout();

    std::span<const uint8_t> staging() const { return staging_; }
    std::vector<GroupCmd>& groups() { return groups_; }
    const std::vector<GroupCmd>& groups() const { return groups_; }
    const std::vector<PreviousTransform>& previous_transforms() const { return previous_; }

  private:
    void add(RendererMaterialHandle material, RendererMeshHandle mesh, const PerDraw& record);
    // Whether the warning for entity index `index` is still to be logged;
    // marks it logged.
    bool first_warning(uint32_t index);
    // The warning for a renderable that names no mesh or no material, once
    // per entity index.
    void warn_undrawable(uint32_t index, const RenderKeyParts& key, std::string_view pass_name);

    std::vector<GroupCmd> groups_;
    std::vector<uint8_t> staging_;
    std::vector<PreviousTransform> previous_;
    // Scratch space of the merge sort, kept to avoid allocating per frame.
    std::vector<PerDraw> sort_scratch_;
    // By entity index: 1 once the warning for a missing mesh or material was
    // logged, back to 0 when the entity is gathered with a whole render key.
    std::vector<uint8_t> warned_;
};

}  // namespace zunt
