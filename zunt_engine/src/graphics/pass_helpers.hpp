// Small pieces that every render pass needs: bind-group layout entries and
// bind-group entries of the usual kinds, colour targets and attachments, a
// buffer write from plain bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::pass_helpers {

// Layout entries (no dynamic offset, no minimum size).
WGPUBindGroupLayoutEntry uniform_layout_entry(uint32_t binding, WGPUShaderStage visibility);
WGPUBindGroupLayoutEntry read_only_storage_layout_entry(uint32_t binding,
                                                        WGPUShaderStage visibility);
// A 2D, single-sampled, filterable float texture.
WGPUBindGroupLayoutEntry texture_layout_entry(uint32_t binding, WGPUShaderStage visibility);
// A filtering sampler.
WGPUBindGroupLayoutEntry sampler_layout_entry(uint32_t binding, WGPUShaderStage visibility);

// Bind-group entries; a buffer binding covers the whole buffer.
WGPUBindGroupEntry buffer_entry(uint32_t binding, const gpu::Buffer& buffer);
WGPUBindGroupEntry texture_entry(uint32_t binding, const gpu::TextureView& view);
WGPUBindGroupEntry sampler_entry(uint32_t binding, const gpu::Sampler& sampler);

gpu::BindGroup make_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                               std::span<const WGPUBindGroupEntry> entries, std::string_view label);

// Source one, destination zero, add, for colour and alpha.
const WGPUBlendState* replace_blend();
// A colour target of the format, blended by `blend` (null: no blending),
// with the write mask.
WGPUColorTargetState color_target(WGPUTextureFormat format,
                                  const WGPUBlendState* blend = replace_blend(),
                                  WGPUColorWriteMask mask = WGPUColorWriteMask_All);
// Colour: source alpha, one minus source alpha, add; alpha: one, one minus
// source alpha, add.
const WGPUBlendState* alpha_blend();

// A stored colour attachment that clears to `clear` or loads.
WGPURenderPassColorAttachment color_attachment(const gpu::TextureView& view, WGPULoadOp load,
                                               WGPUColor clear = WGPUColor{0.0, 0.0, 0.0, 1.0});

// The object's bytes written at offset 0 of the buffer through the queue.
void write_buffer_bytes(const gpu::Queue& queue, const gpu::Buffer& buffer,
                        std::span<const uint8_t> bytes);
template <class T>
requires std::is_trivially_copyable_v<T>
void write_buffer(const gpu::Queue& queue, const gpu::Buffer& buffer, const T& value) {
    write_buffer_bytes(
        queue, buffer,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
}

// A render pass's debug group and label text.
WGPUStringView label_of(std::string_view label);

}  // namespace zunt::pass_helpers
