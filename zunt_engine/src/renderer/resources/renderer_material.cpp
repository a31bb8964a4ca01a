/*
 * Creates a material's GPU side from a shader record: a uniform buffer of 16-byte parameter cells
 * with its bind group, and a bind group of texture views and samplers. Only the groups the shader
 * declares slots for are made. Parameters are packed by walking the shader's slots rather than the
 * given values, so missing or mistyped values become zero cells and extra values are ignored. A
 * texture slot with no given handle falls back to the default texture for the slot's texture type,
 * looked up by name in the ResourceManager.
 */
#include "renderer/resources/renderer_material.hpp"

#include <array>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/default_resources.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

using Cell = std::array<uint8_t, 16>;

// Each parameter occupies one 16-byte cell, whatever its type. A value is used only when its
// variant index equals the numeric slot type, so the enum order must match the variant's
// alternative order. Otherwise, or when there is no value, the cell stays zero.
Cell pack_cell(ShaderParameterType type, const MaterialParameter* value) {
    Cell cell{};
    if (value == nullptr || value->index() != static_cast<size_t>(type)) {
        return cell;
    }
    std::array<float, 4> floats{};
    switch (type) {
        case ShaderParameterType::Scalar:
            floats[0] = std::get<float>(*value);
            break;
        // A bool is written as a 32-bit 1 or 0 in the first four bytes, with the rest of the cell
        // zero. It returns early to skip the float copy.
        case ShaderParameterType::Bool: {
            const uint32_t flag = std::get<bool>(*value) ? 1u : 0u;
            std::memcpy(cell.data(), &flag, sizeof(flag));
            return cell;
        }
        // Example: colour (0.2, 0.4, 0.6) fills bytes 0 to 11 with those floats and bytes 12 to 15
        // with zero.
        case ShaderParameterType::Color: {
            const glm::vec3& color = std::get<glm::vec3>(*value);
            floats = {color.r, color.g, color.b, 0.0f};
            break;
        }
        case ShaderParameterType::Vec4: {
            const glm::vec4& v = std::get<glm::vec4>(*value);
            floats = {v.x, v.y, v.z, v.w};
            break;
        }
    }
    // For Scalar only the first float is set, so bytes 4 to 15 stay zero.
    std::memcpy(cell.data(), floats.data(), cell.size());
    return cell;
}

// The shader's record, or RendererResourceNotFound for a stale handle or an
// empty slot, naming the shader handle and the material.
Result<const RendererShader*> find_shader(const ResourceManager& resources,
                                          RendererShaderHandle handle,
                                          std::string_view material_name) {
    Result<const std::optional<RendererShader>*> slot =
        resources.get_resource_slot<RendererShader>(handle);
    // This fails both when the lookup errors on a stale handle and when the slot exists but is
    // empty.
    if (!slot || !**slot) {
        return fail(RendererError::RendererResourceNotFound(
            fmt::format("RendererShader (version {}, index {}) of material \"{}\"", handle.version,
                        handle.index, material_name)));
    }
    // Unwraps the Result, the pointer and the optional in turn to reach the shader record.
    return &***slot;
}

// The texture's record, or RendererResourceNotFound naming the handle and the
// slot it was meant for.
Result<const RendererTexture*> find_texture(const ResourceManager& resources,
                                            RendererTextureHandle handle,
                                            std::string_view slot_name) {
    Result<const std::optional<RendererTexture>*> slot =
        resources.get_resource_slot<RendererTexture>(handle);
    if (!slot || !**slot) {
        return fail(RendererError::RendererResourceNotFound(
            fmt::format("RendererTexture (version {}, index {}) for texture slot \"{}\"",
                        handle.version, handle.index, slot_name)));
    }
    return &***slot;
}

}  // namespace

std::vector<uint8_t> RendererMaterial::pack_parameters(const ShaderParameterSlots& slots,
                                                       const MaterialParameters& parameters) {
    // Cell k, in the slot container's iteration order, lands at byte 16 k. For example, three
    // slots give a 48-byte block, which must match the buffer size set in create.
    std::vector<uint8_t> block;
    block.reserve(slots.size() * sizeof(Cell));
    for (const auto& [slot_name, slot] : slots) {
        auto found = parameters.find(slot_name);
        const Cell cell =
            pack_cell(slot.type, found == parameters.end() ? nullptr : &found->second);
        block.insert(block.end(), cell.begin(), cell.end());
    }
    return block;
}

void RendererMaterial::write_parameters_to_buffer(const gpu::Queue& queue,
                                                  const gpu::Buffer& buffer,
                                                  const ShaderParameterSlots& slots,
                                                  const MaterialParameters& parameters) {
    const std::vector<uint8_t> block = pack_parameters(slots, parameters);
    // With no slots the block is empty and no write is issued.
    if (!block.empty()) {
        wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, block.data(), block.size());
    }
}

Result<gpu::BindGroup> RendererMaterial::create_textures_bind_group(
    const gpu::Device& device, const ResourceManager& resources, const gpu::BindGroupLayout& layout,
    std::string_view label, const ShaderTextureSlots& slots,
    const MaterialTextureHandles& textures) {
    std::vector<WGPUBindGroupEntry> entries;
    // Each slot takes two entries: the view at texture_binding and the sampler at sampler_binding.
    entries.reserve(slots.size() * 2);
    for (const auto& [slot_name, slot] : slots) {
        RendererTextureHandle handle;
        if (auto given = textures.find(slot_name); given != textures.end()) {
            handle = given->second;
        } else {
            // A missing handle is replaced by the default texture named for the slot's texture
            // type. If that default is not registered, creation fails with an error naming both.
            const std::string_view fallback_name =
                default_resources::default_texture_name(slot.texture_type);
            Result<RendererTextureHandle> fallback =
                resources.get_resource_handle<RendererTexture>(fallback_name);
            if (!fallback) {
                return fail(RendererError::RendererResourceNotFound(
                    fmt::format("RendererTexture \"{}\", the default for texture slot \"{}\"",
                                fallback_name, slot_name)));
            }
            handle = *fallback;
        }
        // Given and fallback handles are both checked here, so a stale given handle fails with the
        // slot named.
        Result<const RendererTexture*> texture = find_texture(resources, handle, slot_name);
        if (!texture) {
            return std::unexpected(std::move(texture.error()));
        }
        WGPUBindGroupEntry view{};
        view.binding = slot.texture_binding;
        view.textureView = (*texture)->view.get();
        entries.push_back(view);
        WGPUBindGroupEntry sampler{};
        sampler.binding = slot.sampler_binding;
        sampler.sampler = (*texture)->sampler.get();
        entries.push_back(sampler);
    }
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.layout = layout.get();
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    // Only bind group creation runs under capture_errors. A layout that disagrees with the slot
    // bindings shows up as its error.
    const gpu::Instance instance = gpu::instance_of(device);
    return gpu::capture_errors(instance, device,
                               [&] { return gpu::create_bind_group(device, descriptor); });
}

Result<RendererMaterial> RendererMaterial::create(
    const gpu::Device& device, const gpu::Queue& queue, const ResourceManager& resources,
    std::string_view name, RendererShaderHandle shader_handle,
    const MaterialTextureHandles& textures, const MaterialParameters& parameters) {
    // An unknown shader fails before anything is allocated.
    Result<const RendererShader*> found = find_shader(resources, shader_handle, name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    const RendererShader& shader = **found;

    RendererMaterial material;
    material.name = std::string(name);
    material.shader = shader_handle;
    if (!shader.parameter_slots.empty()) {
        // A shader with parameter slots but no layout is treated as a broken invariant of the
        // shader record, so the program stops instead of returning an error.
        if (!shader.parameters_layout) {
            fatal_stop(
                fmt::format("Critical: RendererShader \"{}\" has parameter slots but no "
                            "parameters layout",
                            shader.name));
        }
        const gpu::Instance instance = gpu::instance_of(device);
        Status made = gpu::capture_errors(instance, device, [&] {
            const std::string buffer_label = fmt::format("{}_material_parameters_buffer", name);
            WGPUBufferDescriptor descriptor{};
            descriptor.label = gpu::to_wgpu(buffer_label);
            descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
            // The buffer holds one 16-byte cell per slot, the same size pack_parameters produces.
            descriptor.size = 16 * uint64_t{shader.parameter_slots.size()};
            descriptor.mappedAtCreation = 0;
            material.parameters_buffer = gpu::create_buffer(device, descriptor);
            // The initial values are queued right after creation. Since the buffer was not mapped,
            // it holds zeros until that write executes.
            write_parameters_to_buffer(queue, material.parameters_buffer, shader.parameter_slots,
                                       parameters);
            WGPUBindGroupEntry entry{};
            entry.binding = 0;
            entry.buffer = material.parameters_buffer.get();
            entry.offset = 0;
            // WGPU_WHOLE_SIZE binds the entire buffer, which holds 16 bytes per slot.
            entry.size = WGPU_WHOLE_SIZE;
            const std::string group_label = fmt::format("{}_material_parameters_bind_group", name);
            WGPUBindGroupDescriptor group{};
            group.label = gpu::to_wgpu(group_label);
            group.layout = shader.parameters_layout.get();
            group.entryCount = 1;
            group.entries = &entry;
            material.parameters_bind_group = gpu::create_bind_group(device, group);
        });
        // On failure the partly built material is dropped, along with any buffer already made.
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
    }
    if (!shader.texture_slots.empty()) {
        if (!shader.textures_layout) {
            fatal_stop(fmt::format(
                "Critical: RendererShader \"{}\" has texture slots but no textures layout",
                shader.name));
        }
        Result<gpu::BindGroup> group = create_textures_bind_group(
            device, resources, shader.textures_layout, fmt::format("{}_textures", name),
            shader.texture_slots, textures);
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        material.textures_bind_group = std::move(*group);
    }
    return material;
}

}  // namespace zunt
