// A GPU material: the uniform buffer of a CPU-side Material's parameter
// values, packed in its shader's slot order, and the bind groups of those
// parameters and of its textures (default textures where it names none).
//
// The parameter block: one 16-byte cell per parameter slot of the shader,
// in slot order (std140, every member aligned to 16 bytes):
//   Scalar  f32, 0, 0, 0
//   Bool    u32 1 or 0, 0, 0, 0
//   Color   r, g, b f32, 0.0
//   Vec4    x, y, z, w f32
// A slot the material gives no value for, or a value of another kind, gets
// 16 zero bytes.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "handles.hpp"
#include "resources/material.hpp"
#include "resources/shader.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

class ResourceManager;

using MaterialTextureHandles = std::unordered_map<std::string, RendererTextureHandle>;
using MaterialParameters = std::unordered_map<std::string, MaterialParameter>;

struct RendererMaterial {
    using Handle = RendererMaterialHandle;

    std::string name{};
    RendererShaderHandle shader{};
    // Empty when the shader has no parameter slot
    // ("{name}_material_parameters_bind_group").
    gpu::BindGroup parameters_bind_group{};
    // Empty when the shader has no texture slot ("{name}_textures").
    gpu::BindGroup textures_bind_group{};
    // Empty when the shader has no parameter slot
    // ("{name}_material_parameters_buffer", UNIFORM and COPY_DST).
    gpu::Buffer parameters_buffer{};

    // Fails with RendererError::RendererResourceNotFound when the shader, a
    // texture or a needed default texture is not in the resource manager,
    // and with the GPU library's error for anything it rejects.
    static Result<RendererMaterial> create(const gpu::Device& device, const gpu::Queue& queue,
                                           const ResourceManager& resources, std::string_view name,
                                           RendererShaderHandle shader,
                                           const MaterialTextureHandles& textures,
                                           const MaterialParameters& parameters);

    // The parameter block (16 bytes per slot).
    static std::vector<uint8_t> pack_parameters(const ShaderParameterSlots& slots,
                                                const MaterialParameters& parameters);

    // Packs the block and writes it at offset 0 of the buffer (nothing for
    // no slot).
    static void write_parameters_to_buffer(const gpu::Queue& queue, const gpu::Buffer& buffer,
                                           const ShaderParameterSlots& slots,
                                           const MaterialParameters& parameters);

    // For each texture slot: the material's texture of that name, else the
    // default texture of the slot's TextureType
    // ("zunt_engine_default_color", "zunt_engine_default_normal",
    // "zunt_engine_default_metallic_roughness", "zunt_engine_default_emissive");
    // its view at the slot's texture binding and its sampler at its sampler
    // binding.
    static Result<gpu::BindGroup> create_textures_bind_group(
        const gpu::Device& device, const ResourceManager& resources,
        const gpu::BindGroupLayout& layout, std::string_view label, const ShaderTextureSlots& slots,
        const MaterialTextureHandles& textures);
};

}  // namespace zunt
