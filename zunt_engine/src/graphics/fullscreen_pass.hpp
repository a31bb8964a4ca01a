// Pieces shared by the screen-space passes that draw one full-screen
// triangle: the vertex stage, pipeline state, uniform buffers, the linear
// clamp sampler, frame look-ups and the recording of the triangle. Bind-group
// entries, bind groups and buffer writes come from graphics/pass_helpers.hpp.
//
// Sections: shader and pipeline state; buffers and samplers; frame lookups;
// recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/render_state_component.hpp"
#include "error.hpp"
#include "graphics/camera_uniform.hpp"
#include "graphics/pass.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::fullscreen {

// --- Shader and pipeline state -----------------------------------------------

// Vertex stage "vs_main": vertices 0, 1, 2 at clip (-1, -3), (3, 1), (-1, 1),
// z 0, w 1; location 0 carries uv = (x·0.5 + 0.5, 0.5 − y·0.5).
extern const std::string_view kVertexWgsl;

// Source one, destination zero, add; for colour and alpha.
extern const WGPUBlendState kReplaceBlend;

// A 2D single-sampled texture visible to the fragment stage; float and
// filterable, or unfilterable float.
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, bool filterable);
// A uniform buffer without dynamic offset, visible to the fragment stage.
WGPUBindGroupLayoutEntry uniform_entry(uint32_t binding, uint64_t min_binding_size = 0);
WGPUBindGroupLayoutEntry filtering_sampler_entry(uint32_t binding);

// Triangle list, counter-clockwise front faces, no culling.
WGPUPrimitiveState triangle_list();
WGPUMultisampleState single_sample();

// The description for ZuntRenderer::create_pipeline_v2: the full-screen
// vertex stage, the fragment stage with "fs_main", one colour target, one
// bind group with `entries`, no depth.
PipelineV2Desc pipeline_desc(std::string_view label, std::string_view fragment_wgsl,
                             WGPUTextureFormat format, const WGPUBlendState* blend,
                             std::vector<WGPUBindGroupLayoutEntry> entries);

// The labels of the objects of a pipeline built directly on the device.
struct PipelineLabels {
    std::string_view bind_group_layout;
    std::string_view pipeline_layout;
    std::string_view vertex_module;
    std::string_view fragment_module;
    std::string_view pipeline;
};

// A pipeline with its one bind-group layout.
struct NamedPipeline {
    gpu::BindGroupLayout bind_group_layout;
    gpu::RenderPipeline pipeline;
};

// Builds the modules, the layouts and the pipeline with the given labels;
// fails with the compiler's messages or the GPU library's validation error.
// The vertex stage is "vs_main" of `vertex_wgsl`, the full-screen one unless
// a pass brings its own.
Result<NamedPipeline> create_named_pipeline(const gpu::Device& device, const PipelineLabels& labels,
                                            std::string_view fragment_wgsl,
                                            WGPUTextureFormat format, const WGPUBlendState* blend,
                                            std::span<const WGPUBindGroupLayoutEntry> entries,
                                            std::string_view vertex_wgsl = kVertexWgsl);

// --- Buffers and samplers ----------------------------------------------------

// A uniform buffer holding `contents`; copy-destination too unless the
// block is fixed for the buffer's life.
inline constexpr WGPUBufferUsage kRewrittenUniform =
    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
inline constexpr WGPUBufferUsage kFixedUniform = WGPUBufferUsage_Uniform;

Result<gpu::Buffer> create_uniform_buffer(const gpu::Device& device, std::string_view label,
                                          std::span<const std::byte> contents,
                                          WGPUBufferUsage usage = kRewrittenUniform);

template <class Block>
Result<gpu::Buffer> create_uniform_buffer(const gpu::Device& device, std::string_view label,
                                          const Block& block,
                                          WGPUBufferUsage usage = kRewrittenUniform) {
    const std::span<const std::byte> bytes = std::as_bytes(std::span<const Block>(&block, 1));
    return create_uniform_buffer(device, label, bytes, usage);
}

// Clamp-to-edge, linear magnification and minification, nearest mip filter,
// LOD 0 to 32, no comparison, anisotropy 1.
gpu::Sampler create_linear_clamp_sampler(const gpu::Device& device, std::string_view label);

// --- Frame lookups -----------------------------------------------------------

// Turns a raw depth value into a linear one: depth_mul / (depth_add − raw).
struct DepthUnpack {
    float depth_mul = 0.0f;
    float depth_add = 0.0f;
};

// From the lens values the projection was built with (camera_projection_
// settings: far beyond near, field of view and aspect in range), so that
// raw 0 gives near and raw 1 far, as the scene passes wrote them.
DepthUnpack depth_unpack(const CameraProjectionSettings& lens);

// The frame camera's CameraComponent; the scene's lookup error when the
// scene has no camera storage; a fatal stop naming `pass_type` when the
// camera entity has no CameraComponent.
Result<const CameraComponent*> frame_camera(const PassFrame& frame, std::string_view pass_type);

// The frame camera's lens values as the projection uses them; the one source
// of near, far, field of view and aspect for every pass that unpacks depth.
// Errors as frame_camera.
Result<CameraProjectionSettings> frame_lens(const PassFrame& frame, std::string_view pass_type);

// The frame's RenderStateComponent, or null when the global component is
// absent (the lookup error is dropped).
const RenderStateComponent* frame_render_state(const PassFrame& frame);

// --- Recording ---------------------------------------------------------------

// One render pass into `target`, cleared to `clear` and stored: the pipeline,
// bind group 0 and one triangle of three vertices.
void draw_triangle(const gpu::CommandEncoder& encoder, std::string_view label,
                   const gpu::TextureView& target, WGPUColor clear,
                   const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group);

// The same, keeping what `target` holds (load instead of clear).
void draw_triangle_over(const gpu::CommandEncoder& encoder, std::string_view label,
                        const gpu::TextureView& target, const gpu::RenderPipeline& pipeline,
                        const gpu::BindGroup& group);

}  // namespace zunt::fullscreen
