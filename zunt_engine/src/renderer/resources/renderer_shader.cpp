/*
 * Builds a GPU shader by compiling the vertex and fragment WGSL into modules. Then, inside
 * `gpu::capture_errors`, it makes bind-group layouts for the material parameter and texture slots,
 * a pipeline layout from the groups in use, and the render pipeline. The two helper functions make
 * the layouts. The order in which `create` appends groups fixes the group numbers the WGSL must
 * declare. A compile failure returns before any layout or pipeline is made; every error carries
 * the shader's quoted name.
 */
#include "renderer/resources/renderer_shader.hpp"

#include <vector>

#include <fmt/format.h>

#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// The whole material block is one uniform buffer, so one entry at binding 0 serves any number of
// slots. minBindingSize stays 0, so the layout does not fix the block's size.
gpu::BindGroupLayout make_parameters_layout(const gpu::Device& device, const std::string& label) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    return gpu::create_bind_group_layout(device, descriptor);
}

// Adds two entries per slot: a float 2D texture at texture_binding and a filtering sampler at
// sampler_binding. Example: slots with bindings (0, 1) and (2, 3) give four entries. Binding
// numbers come from the slots as given; this function does not check that they are distinct.
gpu::BindGroupLayout make_textures_layout(const gpu::Device& device, const std::string& label,
                                          const ShaderTextureSlots& slots) {
    std::vector<WGPUBindGroupLayoutEntry> entries;
    entries.reserve(slots.size() * 2);
    for (const auto& [slot_name, slot] : slots) {
        WGPUBindGroupLayoutEntry texture{};
        texture.binding = slot.texture_binding;
        texture.visibility = WGPUShaderStage_Fragment;
        texture.texture.sampleType = WGPUTextureSampleType_Float;
        texture.texture.viewDimension = WGPUTextureViewDimension_2D;
        texture.texture.multisampled = 0;
        entries.push_back(texture);
        WGPUBindGroupLayoutEntry sampler{};
        sampler.binding = slot.sampler_binding;
        sampler.visibility = WGPUShaderStage_Fragment;
        sampler.sampler.type = WGPUSamplerBindingType_Filtering;
        entries.push_back(sampler);
    }
    WGPUBindGroupLayoutDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    return gpu::create_bind_group_layout(device, descriptor);
}

}  // namespace

Result<RendererShader> RendererShader::create(
    std::string_view name, const gpu::Device& device, WGPUTextureFormat color_format,
    std::optional<WGPUTextureFormat> depth_format,
    std::span<const WGPUVertexBufferLayout> vertex_buffers, std::string_view vertex_wgsl,
    std::string_view fragment_wgsl, const ShaderParameterSlots& parameter_slots,
    const ShaderTextureSlots& texture_slots, const gpu::BindGroupLayout& engine_parameters_layout,
    const gpu::BindGroupLayout& camera_layout, bool pass_engine_parameters,
    bool pass_camera_parameters) {
    // The instance taken from the device is used both to compile the modules and to capture
    // errors.
    const gpu::Instance instance = gpu::instance_of(device);
    const std::string what = fmt::format("Shader \"{}\"", name);

    // The module labels are fixed and do not include the shader name.
    Result<gpu::ShaderModule> vertex =
        gpu::create_wgsl_module(instance, device, "master_vertex_shader", vertex_wgsl);
    // The vertex error returns at once, so the fragment source is not compiled in that case.
    if (!vertex) {
        return std::unexpected(with_context(std::move(vertex.error()), to_boxed_error(what)));
    }
    Result<gpu::ShaderModule> fragment =
        gpu::create_wgsl_module(instance, device, "master_fragment_shader", fragment_wgsl);
    if (!fragment) {
        return std::unexpected(with_context(std::move(fragment.error()), to_boxed_error(what)));
    }

    // Layout and pipeline creation run inside gpu::capture_errors; a validation failure here
    // becomes the Result's error instead of producing a shader.
    Result<RendererShader> made = gpu::capture_errors(instance, device, [&] {
        RendererShader shader;
        shader.name = std::string(name);
        shader.parameter_slots = parameter_slots;
        shader.texture_slots = texture_slots;
        shader.pass_engine_parameters = pass_engine_parameters;
        shader.pass_camera_parameters = pass_camera_parameters;
        // Layouts are made only for non-empty slot sets, so the shader's handles stay empty
        // otherwise; later code tests them to decide which groups exist.
        if (!parameter_slots.empty()) {
            shader.parameters_layout = make_parameters_layout(
                device, fmt::format("{}_parameters_bind_group_layout", name));
        }
        if (!texture_slots.empty()) {
            shader.textures_layout = make_textures_layout(
                device, fmt::format("{}_textures_bind_group_layout", name), texture_slots);
        }

        // The push order sets the group indices. Example: no engine parameters, with camera,
        // parameters and textures, gives camera 0, parameters 1 and textures 2. The WGSL @group
        // numbers must follow this order.
        std::vector<WGPUBindGroupLayout> groups;
        if (pass_engine_parameters) {
            groups.push_back(engine_parameters_layout.get());
        }
        if (pass_camera_parameters) {
            groups.push_back(camera_layout.get());
        }
        if (shader.parameters_layout) {
            groups.push_back(shader.parameters_layout.get());
        }
        if (shader.textures_layout) {
            groups.push_back(shader.textures_layout.get());
        }
        const std::string layout_label = fmt::format("{}_pipeline_layout", name);
        WGPUPipelineLayoutDescriptor layout_descriptor{};
        layout_descriptor.label = gpu::to_wgpu(layout_label);
        layout_descriptor.bindGroupLayoutCount = groups.size();
        layout_descriptor.bindGroupLayouts = groups.data();
        // The pipeline layout is local; the pipeline is created from its raw handle before this
        // scope ends.
        const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, layout_descriptor);

        // Replace: source One, destination Zero, Add.
        WGPUBlendState blend{};
        // One times source plus zero times destination writes the fragment output unchanged, for
        // colour and alpha alike.
        blend.color =
            WGPUBlendComponent{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero};
        blend.alpha = blend.color;
        WGPUColorTargetState target{};
        target.format = color_format;
        target.blend = &blend;
        target.writeMask = WGPUColorWriteMask_All;
        WGPUFragmentState fragment_state{};
        fragment_state.module = fragment->get();
        fragment_state.entryPoint = gpu::to_wgpu("fs_main");
        fragment_state.targetCount = 1;
        fragment_state.targets = &target;

        // The depth state is filled in only with a depth format. Otherwise depthStencil is null,
        // and the pipeline is usable only in passes without a depth attachment.
        WGPUDepthStencilState depth{};
        if (depth_format) {
            depth.format = *depth_format;
            depth.depthWriteEnabled = WGPUOptionalBool_True;
            depth.depthCompare = WGPUCompareFunction_Less;
            // Compare Always with Keep on every outcome, plus zero read and write masks, leaves
            // any stencil contents untouched.
            const WGPUStencilFaceState unused{WGPUCompareFunction_Always, WGPUStencilOperation_Keep,
                                              WGPUStencilOperation_Keep, WGPUStencilOperation_Keep};
            depth.stencilFront = unused;
            depth.stencilBack = unused;
            depth.stencilReadMask = 0;
            depth.stencilWriteMask = 0;
            depth.depthBias = 0;
            depth.depthBiasSlopeScale = 0.0f;
            depth.depthBiasClamp = 0.0f;
        }

        const std::string pipeline_label = fmt::format("{}_render_pipeline", name);
        WGPURenderPipelineDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu(pipeline_label);
        descriptor.layout = layout.get();
        descriptor.vertex.module = vertex->get();
        descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
        // The caller's vertex buffer layouts are passed by pointer; the span is still alive when
        // create_render_pipeline runs below.
        descriptor.vertex.bufferCount = vertex_buffers.size();
        descriptor.vertex.buffers = vertex_buffers.data();
        descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        descriptor.primitive.frontFace = WGPUFrontFace_CCW;
        // With counter-clockwise front faces, triangles that appear clockwise on screen are
        // culled, so meshes must wind their visible faces counter-clockwise.
        descriptor.primitive.cullMode = WGPUCullMode_Back;
        // Unclipped depth needs the device feature; without it depth is clipped.
        descriptor.primitive.unclippedDepth =
            device_has_feature(device, WGPUFeatureName_DepthClipControl) ? 1 : 0;
        descriptor.depthStencil = depth_format ? &depth : nullptr;
        // Single-sampled, with every sample bit enabled and no alpha-to-coverage.
        descriptor.multisample.count = 1;
        descriptor.multisample.mask = 0xFFFFFFFFu;
        descriptor.multisample.alphaToCoverageEnabled = 0;
        descriptor.fragment = &fragment_state;
        shader.pipeline = gpu::create_render_pipeline(device, descriptor);
        return shader;
    });
    // Pipeline and layout failures get the same quoted-name context as compile failures.
    return context(std::move(made), what);
}

}  // namespace zunt
