/*
 * Builds and caches the downsampling pipelines used to fill mip chains. The first get builds the
 * shared pieces through build_shared, and they are stored in shared_ only when all of them
 * succeed. Each new format then gets one render pipeline, built on the shared modules and pipeline
 * layout and appended to pipelines_. Later calls for a known format only search that list. The
 * returned Pipeline holds raw handles that the cache owns.
 */
#include "renderer/resources/mip_pipelines.hpp"

#include <algorithm>
#include <array>

#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// One triangle over the whole target from the vertex index alone; v grows
// downwards, so the visible square spans texture coordinates 0 to 1.
constexpr const char* kMipDownsampleVertex = R"(
struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    var corners = array<vec2<f32>, 3>(
        vec2<f32>(-1.0, -3.0),
        vec2<f32>(3.0, 1.0),
        vec2<f32>(-1.0, 1.0),
    );
    let p = corners[index];
    var out: VertexOutput;
    out.position = vec4<f32>(p, 0.0, 1.0);
    out.uv = vec2<f32>(p.x * 0.5 + 0.5, -p.y * 0.5 + 0.5);
    return out;
}
)";

// The linear-filtered source at the destination texel's centre: for even
// source sizes the mean of the 2 x 2 texels under it (in linear space for
// sRGB formats, which are decoded on sampling and encoded on writing).
constexpr const char* kMipDownsampleFragment = R"(
@group(0) @binding(0) var source_level: texture_2d<f32>;
@group(0) @binding(1) var source_sampler: sampler;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    return textureSample(source_level, source_sampler, uv);
}
)";

}  // namespace

// The vertex and fragment modules are compiled first and outside capture_errors, so a WGSL failure
// returns the module's own error and nothing else is created.
Status MipPipelines::build_shared(const gpu::Instance& instance, const gpu::Device& device) {
    Result<gpu::ShaderModule> vertex =
        gpu::create_wgsl_module(instance, device, "mip_downsample_vs", kMipDownsampleVertex);
    if (!vertex) {
        return std::unexpected(std::move(vertex.error()));
    }
    Result<gpu::ShaderModule> fragment =
        gpu::create_wgsl_module(instance, device, "mip_downsample_fs", kMipDownsampleFragment);
    if (!fragment) {
        return std::unexpected(std::move(fragment.error()));
    }

    Result<Shared> shared = gpu::capture_errors(instance, device, [&] {
        // Binding 0 is a filterable float 2D texture and binding 1 is a filtering sampler, the
        // pair the fragment shader samples.
        std::array<WGPUBindGroupLayoutEntry, 2> entries{};
        entries[0].binding = 0;
        entries[0].visibility = WGPUShaderStage_Fragment;
        entries[0].texture.sampleType = WGPUTextureSampleType_Float;
        entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
        entries[0].texture.multisampled = 0;
        entries[1].binding = 1;
        entries[1].visibility = WGPUShaderStage_Fragment;
        entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
        WGPUBindGroupLayoutDescriptor layout_descriptor{};
        layout_descriptor.label = gpu::to_wgpu("mip_downsample_bgl");
        layout_descriptor.entryCount = entries.size();
        layout_descriptor.entries = entries.data();
        gpu::BindGroupLayout bind_group_layout =
            gpu::create_bind_group_layout(device, layout_descriptor);

        // The layout is copied to a local so its address can serve as the one-element layout array
        // while the descriptor is in use.
        const WGPUBindGroupLayout raw_layout = bind_group_layout.get();
        WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
        pipeline_layout_descriptor.label = gpu::to_wgpu("mip_downsample_pipeline_layout");
        pipeline_layout_descriptor.bindGroupLayoutCount = 1;
        pipeline_layout_descriptor.bindGroupLayouts = &raw_layout;
        gpu::PipelineLayout pipeline_layout =
            gpu::create_pipeline_layout(device, pipeline_layout_descriptor);

        // Linear min and mag filters average the 2 x 2 source texels under each destination texel
        // centre. Clamping keeps edge texels from blending with the opposite edge.
        WGPUSamplerDescriptor sampler_descriptor{};
        sampler_descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
        sampler_descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
        sampler_descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
        sampler_descriptor.magFilter = WGPUFilterMode_Linear;
        sampler_descriptor.minFilter = WGPUFilterMode_Linear;
        sampler_descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        sampler_descriptor.lodMinClamp = 0.0f;
        sampler_descriptor.lodMaxClamp = 32.0f;
        sampler_descriptor.maxAnisotropy = 1;
        gpu::Sampler sampler = gpu::create_sampler(device, sampler_descriptor);
        // The modules are moved out of the outer Results. If capture_errors reports an error,
        // these values are discarded with it and shared_ stays empty, so the next get rebuilds
        // everything.
        return Shared{std::move(*vertex), std::move(*fragment), std::move(bind_group_layout),
                      std::move(pipeline_layout), std::move(sampler)};
    });
    if (!shared) {
        return std::unexpected(std::move(shared.error()));
    }
    shared_.emplace(std::move(*shared));
    return {};
}

Result<MipPipelines::Pipeline> MipPipelines::get(const gpu::Instance& instance,
                                                 const gpu::Device& device,
                                                 WGPUTextureFormat format) {
    if (!shared_) {
        if (Status built = build_shared(instance, device); !built) {
            return std::unexpected(std::move(built.error()));
        }
    }
    // A linear search is enough for the handful of formats ever asked for.
    auto found = std::find_if(pipelines_.begin(), pipelines_.end(),
                              [&](const auto& entry) { return entry.first == format; });
    if (found == pipelines_.end()) {
        Result<gpu::RenderPipeline> pipeline = gpu::capture_errors(instance, device, [&] {
            // Blending is off, so each destination texel is overwritten with the sampled value.
            WGPUColorTargetState target{};
            target.format = format;
            target.blend = nullptr;
            target.writeMask = WGPUColorWriteMask_All;
            WGPUFragmentState fragment_state{};
            fragment_state.module = shared_->fragment.get();
            fragment_state.entryPoint = gpu::to_wgpu("fs_main");
            fragment_state.targetCount = 1;
            fragment_state.targets = &target;
            WGPURenderPipelineDescriptor descriptor{};
            descriptor.label = gpu::to_wgpu("mip_downsample_pipeline");
            descriptor.layout = shared_->pipeline_layout.get();
            // vs_main draws three vertices with no vertex buffer. The corners (-1,-3), (3,1) and
            // (-1,1) get uv (0,2), (2,0) and (0,0), so the clip square -1..1 maps to uv 0..1 with
            // v = 0 at the top.
            descriptor.vertex.module = shared_->vertex.get();
            descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
            descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
            descriptor.primitive.frontFace = WGPUFrontFace_CCW;
            descriptor.primitive.cullMode = WGPUCullMode_None;
            // The pipeline is single-sampled with all sample bits on, no depth-stencil and one
            // colour target. A pass using it must have one colour attachment of this format and no
            // depth-stencil attachment.
            descriptor.multisample.count = 1;
            descriptor.multisample.mask = 0xFFFFFFFFu;
            descriptor.fragment = &fragment_state;
            return gpu::create_render_pipeline(device, descriptor);
        });
        // On failure nothing is appended, so a later call for the same format tries again.
        if (!pipeline) {
            return std::unexpected(std::move(pipeline.error()));
        }
        pipelines_.emplace_back(format, std::move(*pipeline));
        // emplace_back may reallocate and invalidate the old iterator, so found is pointed at the
        // new last element.
        found = pipelines_.end() - 1;
    }
    return Pipeline{found->second.get(), shared_->bind_group_layout.get(), shared_->sampler.get()};
}

}  // namespace zunt
