/*
 * Builds and records screen-space passes that draw one oversized triangle covering the whole
 * target. Each such pass needs a pipeline with a single bind group at index 0, uniform buffers
 * filled at creation, and a target view. Pipelines come either as a PipelineV2Desc for the
 * renderer or straight from the device through create_named_pipeline, which compiles both modules
 * before making any layout. Frame lookups read the camera and render state from the PassFrame.
 * depth_unpack turns the camera's mended lens into the constants that linearise depth. Recording
 * opens, draws in and ends one render pass per call.
 */
#include "graphics/fullscreen_pass.hpp"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "ecs/scene.hpp"
#include "graphics/pass_helpers.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::fullscreen {

// --- Shader and pipeline state -----------------------------------------------

const std::string_view kVertexWgsl = R"(
struct VsOut {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VsOut {
    var corners = array<vec2<f32>, 3>(
        vec2<f32>(-1.0, -3.0),
        vec2<f32>(3.0, 1.0),
        vec2<f32>(-1.0, 1.0),
    );
    let p = corners[index];
    var out: VsOut;
    out.position = vec4<f32>(p, 0.0, 1.0);
    out.uv = vec2<f32>(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    return out;
}
)";

// With source × 1 + destination × 0, the fragment output overwrites the target texel, ignoring
// what was there.
const WGPUBlendState kReplaceBlend{
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_Zero},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_Zero},
};

// The sample type must match how the shader reads the texture: a texture bound as unfilterable
// float cannot be sampled through a filtering sampler.
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, bool filterable) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.texture.sampleType =
        filterable ? WGPUTextureSampleType_Float : WGPUTextureSampleType_UnfilterableFloat;
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    entry.texture.multisampled = 0;
    return entry;
}

// A min_binding_size of 0 leaves the buffer size check to draw time. A nonzero value lets bind
// group creation reject a buffer that is too small.
WGPUBindGroupLayoutEntry uniform_entry(uint32_t binding, uint64_t min_binding_size) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.hasDynamicOffset = 0;
    entry.buffer.minBindingSize = min_binding_size;
    return entry;
}

WGPUBindGroupLayoutEntry filtering_sampler_entry(uint32_t binding) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.sampler.type = WGPUSamplerBindingType_Filtering;
    return entry;
}

// Culling is off, so the winding of a pass's own vertex stage never decides whether the triangle
// is drawn.
WGPUPrimitiveState triangle_list() {
    WGPUPrimitiveState primitive{};
    primitive.topology = WGPUPrimitiveTopology_TriangleList;
    primitive.frontFace = WGPUFrontFace_CCW;
    primitive.cullMode = WGPUCullMode_None;
    return primitive;
}

// The all-ones mask enables every sample; with a count of 1, only bit 0 matters.
WGPUMultisampleState single_sample() {
    WGPUMultisampleState multisample{};
    multisample.count = 1;
    multisample.mask = 0xFFFFFFFFu;
    multisample.alphaToCoverageEnabled = 0;
    return multisample;
}

// The entries become the only bind group layout, group 0, matching the index that record_triangle
// binds.
PipelineV2Desc pipeline_desc(std::string_view label, std::string_view fragment_wgsl,
                             WGPUTextureFormat format, const WGPUBlendState* blend,
                             std::vector<WGPUBindGroupLayoutEntry> entries) {
    PipelineV2Desc desc;
    desc.label = label;
    desc.vertex_wgsl = kVertexWgsl;
    desc.vertex_entry = "vs_main";
    desc.fragment_wgsl = fragment_wgsl;
    desc.fragment_entry = "fs_main";
    desc.color_targets.push_back(pass_helpers::color_target(format, blend));
    desc.primitive = triangle_list();
    desc.multisample = single_sample();
    desc.bind_group_layout_entries.push_back(std::move(entries));
    return desc;
}

// Each module is compiled first and returns its own error, so a WGSL fault is reported before any
// layout is made. The layouts and the pipeline are then created inside capture_errors, so a
// validation error from any of them ends up in the returned Result.
Result<NamedPipeline> create_named_pipeline(const gpu::Device& device, const PipelineLabels& labels,
                                            std::string_view fragment_wgsl,
                                            WGPUTextureFormat format, const WGPUBlendState* blend,
                                            std::span<const WGPUBindGroupLayoutEntry> entries,
                                            std::string_view vertex_wgsl) {
    const gpu::Instance instance = gpu::instance_of(device);
    Result<gpu::ShaderModule> vertex =
        gpu::create_wgsl_module(instance, device, labels.vertex_module, vertex_wgsl);
    if (!vertex) {
        return std::unexpected(std::move(vertex.error()));
    }
    Result<gpu::ShaderModule> fragment =
        gpu::create_wgsl_module(instance, device, labels.fragment_module, fragment_wgsl);
    if (!fragment) {
        return std::unexpected(std::move(fragment.error()));
    }
    Result<NamedPipeline> made = gpu::capture_errors(instance, device, [&] {
        NamedPipeline result;
        WGPUBindGroupLayoutDescriptor layout_descriptor{};
        layout_descriptor.label = gpu::to_wgpu(labels.bind_group_layout);
        layout_descriptor.entryCount = entries.size();
        layout_descriptor.entries = entries.data();
        result.bind_group_layout = gpu::create_bind_group_layout(device, layout_descriptor);

        // The handle is copied into a local because bindGroupLayouts takes the address of an
        // array. The pipeline layout is a local of the lambda; only the bind group layout and the
        // pipeline leave it inside result.
        const WGPUBindGroupLayout raw_layout = result.bind_group_layout.get();
        WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
        pipeline_layout_descriptor.label = gpu::to_wgpu(labels.pipeline_layout);
        pipeline_layout_descriptor.bindGroupLayoutCount = 1;
        pipeline_layout_descriptor.bindGroupLayouts = &raw_layout;
        const gpu::PipelineLayout pipeline_layout =
            gpu::create_pipeline_layout(device, pipeline_layout_descriptor);

        // The target and fragment_state are locals that the descriptor points to, so they must
        // stay in scope until create_render_pipeline below has run.
        const WGPUColorTargetState target = pass_helpers::color_target(format, blend);
        WGPUFragmentState fragment_state{};
        fragment_state.module = fragment->get();
        fragment_state.entryPoint = gpu::to_wgpu("fs_main");
        fragment_state.targetCount = 1;
        fragment_state.targets = &target;
        WGPURenderPipelineDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu(labels.pipeline);
        descriptor.layout = pipeline_layout.get();
        descriptor.vertex.module = vertex->get();
        descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
        descriptor.primitive = triangle_list();
        descriptor.multisample = single_sample();
        descriptor.fragment = &fragment_state;
        result.pipeline = gpu::create_render_pipeline(device, descriptor);
        return result;
    });
    // The pipeline label is formatted into the context attached to the result, so an error names
    // the pipeline that failed.
    return context(std::move(made), fmt::format("Pipeline \"{}\"", labels.pipeline));
}

// --- Buffers and samplers ----------------------------------------------------

Result<gpu::Buffer> create_uniform_buffer(const gpu::Device& device, std::string_view label,
                                          std::span<const std::byte> contents,
                                          WGPUBufferUsage usage) {
    // The buffer is mapped at creation so its initial bytes can be copied in directly, without a
    // queue write. Its size is exactly contents.size(), and it must be unmapped before it can be
    // bound.
    WGPUBufferDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.usage = usage;
    descriptor.size = contents.size();
    descriptor.mappedAtCreation = 1;
    gpu::Buffer buffer = gpu::create_buffer(device, descriptor);
    void* mapped = wgpuBufferGetMappedRange(buffer.get(), 0, contents.size());
    // When no range can be mapped, an error naming the label is returned instead of the buffer.
    if (mapped == nullptr) {
        return fail(fmt::format("Could not create the uniform buffer \"{}\"", label));
    }
    std::memcpy(mapped, contents.data(), contents.size());
    wgpuBufferUnmap(buffer.get());
    return buffer;
}

gpu::Sampler create_linear_clamp_sampler(const gpu::Device& device, std::string_view label) {
    WGPUSamplerDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    // Clamp-to-edge makes taps past the border, such as the outer taps of the near blur, read edge
    // texels instead of wrapping to the far side.
    descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = WGPUFilterMode_Linear;
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.compare = WGPUCompareFunction_Undefined;
    descriptor.maxAnisotropy = 1;
    return gpu::create_sampler(device, descriptor);
}

// --- Frame lookups -----------------------------------------------------------

DepthUnpack depth_unpack(const CameraProjectionSettings& lens) {
    // Example with positive near below far: k = far/(near − far) is negative and depth_mul is
    // positive, so depth_add = −k = far/(far − near). Then raw 0 gives depth_mul/depth_add = near
    // and raw 1 gives far. With near 0.1 and far 1000: depth_mul ≈ 0.10001 and depth_add ≈ 1.0001,
    // so raw 1 gives 0.10001/0.0001 = 1000.
    const float near = lens.near;
    const float far = lens.far;
    const float depth_mul = -(far * near) / (near - far);
    const float k = far / (near - far);
    const float depth_add = k * depth_mul < 0.0f ? -k : k;
    return {depth_mul, depth_add};
}

Result<const CameraComponent*> frame_camera(const PassFrame& frame, std::string_view pass_type) {
    Result<const ComponentStorage<CameraComponent>*> cameras =
        frame.scene.get_component_storage<CameraComponent>();
    if (!cameras) {
        return std::unexpected(std::move(cameras.error()));
    }
    // frame.camera.index selects the camera entity's entry within the CameraComponent storage.
    const CameraComponent* camera = (*cameras)->get(frame.camera.index);
    if (camera == nullptr) {
        fatal_stop(fmt::format("{}: the camera entity has no CameraComponent", pass_type));
    }
    return camera;
}

// Going through camera_projection_settings gives the same mended lens that
// camera_projection_matrix used. For example, a far at or below near is moved just beyond near
// here too, so depth_unpack inverts exactly the projection the scene passes wrote.
Result<CameraProjectionSettings> frame_lens(const PassFrame& frame, std::string_view pass_type) {
    Result<const CameraComponent*> camera = frame_camera(frame, pass_type);
    if (!camera) {
        return std::unexpected(std::move(camera.error()));
    }
    return camera_projection_settings(**camera);
}

const RenderStateComponent* frame_render_state(const PassFrame& frame) {
    Result<const RenderStateComponent*> state =
        component_storage::get_global_component_from<RenderStateComponent>(frame.global_components);
    // Any lookup error becomes null, which dof_near_params takes as "use the pass's own settings
    // with focus 6.0 and scale 3.0".
    return state ? *state : nullptr;
}

// --- Recording ---------------------------------------------------------------

namespace {

// Clears to `clear` when given, else keeps what the target holds.
void record_triangle(const gpu::CommandEncoder& encoder, std::string_view label,
                     const gpu::TextureView& target, std::optional<WGPUColor> clear,
                     const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
    WGPURenderPassColorAttachment attachment{};
    attachment.view = target.get();
    // A 2D target needs the undefined depth slice. The clear value is read only under the clear
    // load op, so the zero colour filled in for the load case goes unused.
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = clear.value_or(WGPUColor{});
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // Three vertices and no vertex buffer: vs_main builds the triangle from vertex_index alone.
    // The pass is ended before returning, leaving the encoder free for the next pass.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace

void draw_triangle(const gpu::CommandEncoder& encoder, std::string_view label,
                   const gpu::TextureView& target, WGPUColor clear,
                   const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
    record_triangle(encoder, label, target, clear, pipeline, group);
}

// Loading lets a pass draw over an earlier result, with the pipeline's blend state deciding how
// colours combine. Under kReplaceBlend, the triangle still overwrites every texel, because it
// covers the whole target.
void draw_triangle_over(const gpu::CommandEncoder& encoder, std::string_view label,
                        const gpu::TextureView& target, const gpu::RenderPipeline& pipeline,
                        const gpu::BindGroup& group) {
    record_triangle(encoder, label, target, std::nullopt, pipeline, group);
}

}  // namespace zunt::fullscreen
