/*
 * Builds the per-frame list of PBR draws. gather walks entity indices that have a transform and a
 * visible renderable, keeps the opaque or the translucent ones, drops those whose render key names
 * no stored mesh or material, and files a record under its material group and mesh batch.
 * sort_back_to_front can then order each batch farthest first. layout packs all batches into one
 * byte staging buffer and gives each its first instance. Warnings log once per entity index until
 * that entity draws again.
 */
#include "graphics/pbr_draw_list.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "error.hpp"
#include "graphics/camera_uniform.hpp"
#include "log.hpp"

namespace zunt {
namespace {

constexpr size_t kReservedGroups = 2000;
// Below this many records a batch is sorted by insertion.
constexpr size_t kInsertionSortLimit = 21;

glm::vec4 point(const glm::vec3& v) {
    return glm::vec4(v, 0.0f);
}

float squared_distance(const PerDraw& record, const glm::vec3& camera) {
    const glm::vec3 d = glm::vec3(record.position) - camera;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Sorts farthest first; the strict < stops at equal keys, so ties keep insertion order. The
// distances of placed records are recomputed on each comparison.
void insertion_sort(std::vector<PerDraw>& records, const glm::vec3& camera) {
    for (size_t i = 1; i < records.size(); ++i) {
        const PerDraw moving = records[i];
        const float key = squared_distance(moving, camera);
        size_t j = i;
        while (j > 0 && squared_distance(records[j - 1], camera) < key) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = moving;
    }
}

// Bottom-up and stable: of two equal keys the left one is taken first.
void merge_sort(std::vector<PerDraw>& records, std::vector<PerDraw>& scratch,
                const glm::vec3& camera) {
    // Passes alternate between records and scratch with run widths 1, 2, 4 and so on. For 5
    // records three passes run, the last writing into scratch, so the copy-back below runs; fewer
    // than 2 records run no pass.
    const size_t n = records.size();
    scratch.resize(n);
    PerDraw* from = records.data();
    PerDraw* to = scratch.data();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t middle = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t a = left;
            size_t b = middle;
            size_t out = left;
            while (a < middle && b < right) {
                // Takes the right run only when strictly farther, which orders farthest first and
                // keeps ties stable.
                if (squared_distance(from[b], camera) > squared_distance(from[a], camera)) {
                    to[out++] = from[b++];
                } else {
                    to[out++] = from[a++];
                }
            }
            while (a < middle) {
                to[out++] = from[a++];
            }
            while (b < right) {
                to[out++] = from[b++];
            }
        }
        std::swap(from, to);
    }
    if (from != records.data()) {
        std::copy(from, from + n, records.data());
    }
}

// A GPU resource that a render key names is stored (and not an empty slot).
template <class T>
bool is_stored(const ResourceStorage<T>* storage, typename T::Handle handle) {
    if (storage == nullptr) {
        return false;
    }
    const std::optional<T>* slot = storage->slot(handle);
    return slot != nullptr && slot->has_value();
}

// "mesh (version 1, index 2)" and/or "material (...)" for what is missing.
std::string missing_resources(bool mesh_stored, RendererMeshHandle mesh, bool material_stored,
                              RendererMaterialHandle material) {
    std::string text;
    if (!mesh_stored) {
        text = fmt::format("mesh (version {}, index {})", mesh.version, mesh.index);
    }
    if (!material_stored) {
        text += text.empty() ? "" : ", and ";
        text += fmt::format("material (version {}, index {})", material.version, material.index);
    }
    return text;
}

}  // namespace

// warned_ grows with zeros to cover index. This returns true only while the flag is clear, and
// gather clears it once the entity draws, so a later failure warns again.
bool PbrDrawList::first_warning(uint32_t index) {
    if (warned_.size() <= index) {
        warned_.resize(size_t{index} + 1, 0);
    }
    if (warned_[index] != 0) {
        return false;
    }
    warned_[index] = 1;
    return true;
}

void PbrDrawList::warn_undrawable(uint32_t index, const RenderKeyParts& key,
                                  std::string_view pass_name) {
    if (!first_warning(index)) {
        return;
    }
    // Version 0 in either half of the key means that handle was never set.
    const char* missing = key.mesh_version == 0 && key.material_version == 0
                              ? "no mesh and no material"
                          : key.mesh_version == 0 ? "no mesh"
                                                  : "no material";
    ZUNT_LOG_WARN("rendering",
                  "{}: the render key of entity index {} names {} (version 0): the entity is not "
                  "drawn until its renderable names both",
                  pass_name, index, missing);
}

PbrDrawList::PbrDrawList() {
    groups_.reserve(kReservedGroups);
    staging_.reserve(kPerDrawBufferSize);
}

void PbrDrawList::add(RendererMaterialHandle material, RendererMeshHandle mesh,
                      const PerDraw& record) {
    // Groups and batches are found by linear search, so an add costs the group count plus that
    // group's batch count; new ones append, keeping first-seen order.
    auto group = std::find_if(groups_.begin(), groups_.end(),
                              [&](const GroupCmd& g) { return g.material == material; });
    if (group == groups_.end()) {
        groups_.push_back(GroupCmd{{}, material, std::nullopt});
        group = groups_.end() - 1;
    }
    auto batch = std::find_if(group->batches.begin(), group->batches.end(),
                              [&](const BatchCmd& b) { return b.mesh == mesh; });
    if (batch == group->batches.end()) {
        group->batches.push_back(BatchCmd{{}, mesh, 0, 0});
        batch = group->batches.end() - 1;
    }
    batch->draws.push_back(record);
}

void PbrDrawList::gather(const ComponentStorage<TransformComponent>& transforms,
                         const ComponentStorage<PbrRenderableComponent>& renderables,
                         Selection selection, std::string_view pass_name,
                         const ResourceManager* resources) {
    // Only the records are cleared: groups and batches from earlier frames keep their capacity and
    // order and may stay empty.
    for (GroupCmd& group : groups_) {
        for (BatchCmd& batch : group.batches) {
            batch.draws.clear();
        }
    }
    // previous_ is indexed by entity index and only grows.
    if (previous_.size() < transforms.size()) {
        previous_.resize(transforms.size());
    }

    const ResourceStorage<RendererMesh>* meshes = nullptr;
    const ResourceStorage<RendererMaterial>* materials = nullptr;
    if (resources != nullptr) {
        meshes = resources->get_resource_storage<RendererMesh>().value_or(nullptr);
        materials = resources->get_resource_storage<RendererMaterial>().value_or(nullptr);
    }

    // Only indices present in both storages are visited.
    const uint32_t count = std::min(transforms.size(), renderables.size());
    for (uint32_t i = 0; i < count; ++i) {
        const TransformComponent* transform = transforms.get(i);
        const PbrRenderableComponent* renderable = renderables.get(i);
        if (!transform || !renderable || !renderable->visible) {
            continue;
        }
        // A NaN opacity is neither opaque nor translucent, so neither selection draws it; opaque
        // draws also skip an all-zero scale.
        const bool opaque = renderable->opacity >= 1.0f;
        const bool translucent = renderable->opacity < 1.0f;
        if (selection == Selection::Opaque) {
            if (!opaque || transform->scale == glm::vec3(0.0f)) {
                continue;
            }
        } else if (!translucent) {
            continue;
        }

        const RenderKeyParts key = unpack_render_key(renderable->render_key);
        if (key.mesh_version == 0 || key.material_version == 0) {
            warn_undrawable(i, key, pass_name);
            continue;
        }
        const RendererMeshHandle mesh{key.mesh_version, key.mesh_index};
        const RendererMaterialHandle material{key.material_version, key.material_index};
        // Without a resource manager the stored check is skipped and any handles with nonzero
        // versions are drawn.
        if (resources != nullptr) {
            const bool mesh_stored = is_stored(meshes, mesh);
            const bool material_stored = is_stored(materials, material);
            if (!mesh_stored || !material_stored) {
                if (first_warning(i)) {
                    ZUNT_LOG_WARN("rendering",
                                  "{}: the render key of entity index {} names {}, which is "
                                  "not stored (removed, or its type registered again): the "
                                  "entity is not drawn until its renderable names stored ones",
                                  pass_name, i,
                                  missing_resources(mesh_stored, mesh, material_stored, material));
                }
                continue;
            }
        }
        if (i < warned_.size()) {
            warned_[i] = 0;
        }

        PreviousTransform& previous = previous_[i];
        const glm::vec4 position = point(transform->position);
        const glm::vec4 rotation = point(transform->rotation);
        const glm::vec4 scale = point(transform->scale);
        // On the first gather of an index the previous transform equals the current one, so the
        // record shows no motion.
        const glm::vec4 prev_position = previous.seen != 0 ? previous.position : position;
        const glm::vec4 prev_rotation = previous.seen != 0 ? previous.rotation : rotation;
        const glm::vec4 prev_scale = previous.seen != 0 ? previous.scale : scale;
        // Kept in degrees; both current and previous rotations become radians only in the record.
        previous = PreviousTransform{1, position, rotation, scale};

        PerDraw record;
        record.position = position;
        record.rotation = rotation * kDegreesToRadians;
        record.scale = scale;
        record.opacity = glm::vec4(renderable->opacity, 0.0f, 0.0f, 0.0f);
        record.prev_position = prev_position;
        record.prev_rotation = prev_rotation * kDegreesToRadians;
        record.prev_scale = prev_scale;
        add(material, mesh, record);
    }
}

void PbrDrawList::sort_back_to_front(const glm::vec3& camera) {
    for (GroupCmd& group : groups_) {
        for (BatchCmd& batch : group.batches) {
            // Batches under 21 records use insertion sort, larger ones the merge sort with the
            // shared scratch; only the order within a batch changes.
            if (batch.draws.size() < kInsertionSortLimit) {
                insertion_sort(batch.draws, camera);
            } else {
                merge_sort(batch.draws, sort_scratch_, camera);
            }
        }
    }
}

uint32_t PbrDrawList::layout() {
    staging_.clear();
    uint64_t total = 0;
    uint32_t placed = 0;
    for (GroupCmd& group : groups_) {
        for (BatchCmd& batch : group.batches) {
            total += batch.draws.size();
            batch.first_instance = placed;
            // placed never exceeds kPerDrawCapacity, so room cannot wrap. Records past it are
            // dropped from the end of the batch that reaches the limit, and later batches draw 0
            // with first_instance at the capacity.
            const size_t room = kPerDrawCapacity - placed;
            batch.drawn = static_cast<uint32_t>(std::min(batch.draws.size(), room));
            if (batch.drawn > 0) {
                // Records are copied as raw bytes in batch order, so a batch starts at byte
                // first_instance * sizeof(PerDraw) of staging_.
                const auto* bytes = reinterpret_cast<const uint8_t*>(batch.draws.data());
                staging_.insert(staging_.end(), bytes,
                                bytes + size_t{batch.drawn} * sizeof(PerDraw));
                placed += batch.drawn;
            }
        }
    }
    // Returns the count requested, not placed, capped at the 32-bit maximum, so a result above
    // kPerDrawCapacity shows dropped draws. Were the capacity 1000, batches of 600 and 700 would
    // get first instances 0 and 600, draw 600 and 400, and return 1300.
    return static_cast<uint32_t>(std::min<uint64_t>(total, 4294967295u));
}

}  // namespace zunt
