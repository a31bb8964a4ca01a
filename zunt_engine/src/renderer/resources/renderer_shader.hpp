// A GPU shader: the render pipeline of a CPU-side Shader, with bind-group
// layouts derived from its parameter and texture slots. Made through the
// renderer's create_shader_struct; stored by its owner as a resource.
//
// The pipeline's groups, in order, each only when present: the engine
// parameters (pass_engine_parameters), the camera (pass_camera_parameters),
// the material parameters (any parameter slot), the material textures (any
// texture slot). With all four: 0 engine, 1 camera, 2 parameters, 3 textures.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "handles.hpp"
#include "resources/shader.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

struct RendererShader {
    using Handle = RendererShaderHandle;

    std::string name{};
    // In declaration order: the packing order of the material block.
    ShaderParameterSlots parameter_slots{};
    gpu::RenderPipeline pipeline{};
    ShaderTextureSlots texture_slots{};
    // Empty when the shader has no parameter slot ("{name}_parameters_bind_group_layout").
    gpu::BindGroupLayout parameters_layout{};
    // Empty when the shader has no texture slot ("{name}_textures_bind_group_layout").
    gpu::BindGroupLayout textures_layout{};
    bool pass_engine_parameters = false;
    bool pass_camera_parameters = false;

    // Vertex entry "vs_main", fragment entry "fs_main"; one colour target in
    // `color_format` written without blending; triangle list, counter-clockwise
    // front faces, back faces culled, unclipped depth where the device has
    // DepthClipControl (clipped otherwise); with a depth format, depth writes
    // and compare Less. Fails with the compiler's messages or the GPU
    // library's validation error.
    static Result<RendererShader> create(std::string_view name, const gpu::Device& device,
                                         WGPUTextureFormat color_format,
                                         std::optional<WGPUTextureFormat> depth_format,
                                         std::span<const WGPUVertexBufferLayout> vertex_buffers,
                                         std::string_view vertex_wgsl,
                                         std::string_view fragment_wgsl,
                                         const ShaderParameterSlots& parameter_slots,
                                         const ShaderTextureSlots& texture_slots,
                                         const gpu::BindGroupLayout& engine_parameters_layout,
                                         const gpu::BindGroupLayout& camera_layout,
                                         bool pass_engine_parameters, bool pass_camera_parameters);
};

}  // namespace zunt
