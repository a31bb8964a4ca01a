/*
 * Fills in the WebGPU descriptor structs that passes need. Each function zero-initialises a struct
 * and sets only the fields of its kind, leaving the rest at zero. make_bind_group ties a layout to
 * a span of entries and creates the group through the gpu wrapper. color_target drops a blend that
 * only replaces the target. The two blend getters return pointers to function-local statics that
 * stay valid for the whole program.
 */
#include "graphics/pass_helpers.hpp"

#include "webgpu/gpu.hpp"

namespace zunt::pass_helpers {

WGPUBindGroupLayoutEntry uniform_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = visibility;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.hasDynamicOffset = 0;
    // A minimum size of 0 leaves the buffer size check to the time the binding is used.
    entry.buffer.minBindingSize = 0;
    return entry;
}

WGPUBindGroupLayoutEntry read_only_storage_layout_entry(uint32_t binding,
                                                        WGPUShaderStage visibility) {
    // This starts from the uniform entry, so binding, visibility and the zero offset and size
    // settings are shared, and only the buffer type changes.
    WGPUBindGroupLayoutEntry entry = uniform_layout_entry(binding, visibility);
    entry.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    return entry;
}

WGPUBindGroupLayoutEntry texture_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = visibility;
    // The float sample type is filterable, so it pairs with the filtering sampler that
    // sampler_layout_entry describes.
    entry.texture.sampleType = WGPUTextureSampleType_Float;
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    entry.texture.multisampled = 0;
    return entry;
}

WGPUBindGroupLayoutEntry sampler_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = visibility;
    entry.sampler.type = WGPUSamplerBindingType_Filtering;
    return entry;
}

WGPUBindGroupEntry buffer_entry(uint32_t binding, const gpu::Buffer& buffer) {
    WGPUBindGroupEntry entry{};
    entry.binding = binding;
    entry.buffer = buffer.get();
    entry.offset = 0;
    // Offset 0 with whole size binds the buffer from its start to its end, whatever its length.
    entry.size = WGPU_WHOLE_SIZE;
    return entry;
}

WGPUBindGroupEntry texture_entry(uint32_t binding, const gpu::TextureView& view) {
    WGPUBindGroupEntry entry{};
    entry.binding = binding;
    entry.textureView = view.get();
    return entry;
}

WGPUBindGroupEntry sampler_entry(uint32_t binding, const gpu::Sampler& sampler) {
    WGPUBindGroupEntry entry{};
    entry.binding = binding;
    entry.sampler = sampler.get();
    return entry;
}

gpu::BindGroup make_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                               std::span<const WGPUBindGroupEntry> entries,
                               std::string_view label) {
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.layout = layout.get();
    // The descriptor points into the caller's span and label, so both must stay alive until
    // create_bind_group returns.
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    return gpu::create_bind_group(device, descriptor);
}

namespace {

// This is true only for source × 1 + destination × 0, which writes the source value unchanged.
bool replaces(const WGPUBlendComponent& component) {
    return component.operation == WGPUBlendOperation_Add &&
           component.srcFactor == WGPUBlendFactor_One &&
           component.dstFactor == WGPUBlendFactor_Zero;
}

}  // namespace

WGPUColorTargetState color_target(WGPUTextureFormat format, const WGPUBlendState* blend,
                                  WGPUColorWriteMask mask) {
    WGPUColorTargetState target{};
    target.format = format;
    // A blend that replaces the target is left out: written without one, the
    // colour is the same, but a blend state of any kind makes the software
    // rasteriser clear and read back every tile that the draw then covers.
    target.blend = blend != nullptr && replaces(blend->color) && replaces(blend->alpha) ? nullptr
                                                                                        : blend;
    target.writeMask = mask;
    return target;
}

const WGPUBlendState* replace_blend() {
    // The state is built on the first call only. Because it is static, the returned pointer can be
    // kept in descriptors that outlive the call.
    static const WGPUBlendState blend = [] {
        WGPUBlendState state{};
        state.color.operation = WGPUBlendOperation_Add;
        state.color.srcFactor = WGPUBlendFactor_One;
        state.color.dstFactor = WGPUBlendFactor_Zero;
        // Alpha uses the same operation and factors as colour.
        state.alpha = state.color;
        return state;
    }();
    return &blend;
}

const WGPUBlendState* alpha_blend() {
    static const WGPUBlendState blend = [] {
        WGPUBlendState state{};
        state.color.operation = WGPUBlendOperation_Add;
        // Colour blends by source alpha; for example, a source alpha of 0.25 gives 0.25 × source +
        // 0.75 × destination.
        state.color.srcFactor = WGPUBlendFactor_SrcAlpha;
        state.color.dstFactor = WGPUBlendFactor_OneMinusSrcAlpha;
        state.alpha.operation = WGPUBlendOperation_Add;
        // Alpha accumulates coverage: 1 × source alpha + (1 − source alpha) × destination alpha.
        // For example, 0.25 over 0.5 gives 0.625.
        state.alpha.srcFactor = WGPUBlendFactor_One;
        state.alpha.dstFactor = WGPUBlendFactor_OneMinusSrcAlpha;
        return state;
    }();
    return &blend;
}

WGPURenderPassColorAttachment color_attachment(const gpu::TextureView& view, WGPULoadOp load,
                                               WGPUColor clear) {
    WGPURenderPassColorAttachment attachment{};
    attachment.view = view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = load;
    attachment.storeOp = WGPUStoreOp_Store;
    // The clear value is used only when load is WGPULoadOp_Clear; with Load it is ignored.
    attachment.clearValue = clear;
    return attachment;
}

void write_buffer_bytes(const gpu::Queue& queue, const gpu::Buffer& buffer,
                        std::span<const uint8_t> bytes) {
    // An empty span writes nothing, so no zero-size write is sent to the queue.
    if (!bytes.empty()) {
        wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, bytes.data(), bytes.size());
    }
}

WGPUStringView label_of(std::string_view label) {
    return gpu::to_wgpu(label);
}

}  // namespace zunt::pass_helpers
