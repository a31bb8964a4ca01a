/*
 * Turns a PipelineV2Desc into a render pipeline. Both WGSL modules are compiled first. Then, under
 * gpu::capture_errors, it creates one bind-group layout per entry list, a pipeline layout over
 * them, the colour targets and the pipeline itself. Every error comes back prefixed with the
 * pipeline's label, or with "Unlabelled pipeline". The owning layout handles go into the result,
 * while the pipeline layout and the modules are locals.
 */
#include "renderer/pipeline_v2.hpp"

#include <fmt/format.h>

#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// An absent text becomes a null view with WGPU_STRLEN, which webgpu.h treats as no value, distinct
// from an empty string.
WGPUStringView optional_text(std::optional<std::string_view> text) {
    if (!text) {
        return WGPUStringView{nullptr, WGPU_STRLEN};
    }
    return gpu::to_wgpu(*text);
}

}  // namespace

bool device_has_feature(const gpu::Device& device, WGPUFeatureName feature) {
    return wgpuDeviceHasFeature(device.get(), feature) != 0;
}

Result<PipelineV2> build_pipeline_v2(const gpu::Instance& instance, const gpu::Device& device,
                                     const PipelineV2Desc& desc) {
    const std::string what = desc.label ? fmt::format("Pipeline \"{}\"", *desc.label)
                                        : std::string("Unlabelled pipeline");
    // The modules are compiled before and outside capture_errors, and a failure returns at once
    // with the label context. As a result, no layout is made for a pipeline whose shaders do not
    // compile.
    Result<gpu::ShaderModule> vertex =
        gpu::create_wgsl_module(instance, device, desc.vertex_entry.value_or(""), desc.vertex_wgsl);
    if (!vertex) {
        return std::unexpected(with_context(std::move(vertex.error()), to_boxed_error(what)));
    }
    Result<gpu::ShaderModule> fragment = gpu::create_wgsl_module(
        instance, device, desc.fragment_entry.value_or(""), desc.fragment_wgsl);
    if (!fragment) {
        return std::unexpected(with_context(std::move(fragment.error()), to_boxed_error(what)));
    }

    Result<PipelineV2> built = gpu::capture_errors(instance, device, [&] {
        PipelineV2 result;
        // These are raw handles for the pipeline layout descriptor. Ownership stays with
        // result.bind_group_layouts, which keeps them alive.
        std::vector<WGPUBindGroupLayout> raw_layouts;
        for (const std::vector<WGPUBindGroupLayoutEntry>& entries :
             desc.bind_group_layout_entries) {
            WGPUBindGroupLayoutDescriptor layout_descriptor{};
            layout_descriptor.entryCount = entries.size();
            layout_descriptor.entries = entries.data();
            result.bind_group_layouts.push_back(
                gpu::create_bind_group_layout(device, layout_descriptor));
            raw_layouts.push_back(result.bind_group_layouts.back().get());
        }
        WGPUPipelineLayoutDescriptor layout_descriptor{};
        layout_descriptor.label = optional_text(desc.label);
        layout_descriptor.bindGroupLayoutCount = raw_layouts.size();
        layout_descriptor.bindGroupLayouts = raw_layouts.data();
        const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, layout_descriptor);

        // fragment_state points into targets, so targets must stay in scope until the pipeline is
        // created.
        std::vector<WGPUColorTargetState> targets;
        targets.reserve(desc.color_targets.size());
        for (const std::optional<WGPUColorTargetState>& target : desc.color_targets) {
            // An unused slot is a target of undefined format.
            targets.push_back(target.value_or(WGPUColorTargetState{}));
        }
        WGPUFragmentState fragment_state{};
        fragment_state.module = fragment->get();
        fragment_state.entryPoint = optional_text(desc.fragment_entry);
        fragment_state.targetCount = targets.size();
        fragment_state.targets = targets.data();

        WGPURenderPipelineDescriptor descriptor{};
        descriptor.label = optional_text(desc.label);
        descriptor.layout = layout.get();
        descriptor.vertex.module = vertex->get();
        descriptor.vertex.entryPoint = optional_text(desc.vertex_entry);
        descriptor.vertex.bufferCount = desc.vertex_buffers.size();
        descriptor.vertex.buffers = desc.vertex_buffers.data();
        descriptor.primitive = desc.primitive;
        // Example: a description asking for unclippedDepth on a device without DepthClipControl
        // gets a pipeline with depth clipping rather than a validation error.
        if (descriptor.primitive.unclippedDepth != 0 &&
            !device_has_feature(device, WGPUFeatureName_DepthClipControl)) {
            descriptor.primitive.unclippedDepth = 0;
        }
        // This points into desc, which the caller keeps alive for the call.
        descriptor.depthStencil = desc.depth_stencil ? &*desc.depth_stencil : nullptr;
        descriptor.multisample = desc.multisample;
        descriptor.fragment = &fragment_state;
        result.pipeline = gpu::create_render_pipeline(device, descriptor);
        return result;
    });
    // A GPU error, if any, gets the same label context as the shader failures.
    return context(std::move(built), what);
}

}  // namespace zunt
