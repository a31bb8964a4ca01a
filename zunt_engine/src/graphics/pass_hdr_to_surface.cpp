/*
 * Copies an HDR render target to the surface with one full-screen triangle. init builds a pipeline
 * for the surface format, with a texture and a filtering sampler visible to the fragment stage,
 * plus a clamped linear sampler. draw looks up the input's current view, binds it with that
 * sampler and draws three vertices into the cleared surface. draw requires init to have succeeded
 * first; otherwise it stops the program.
 */
#include "graphics/pass_hdr_to_surface.hpp"

#include <array>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// The corners (-1,-3), (3,1) and (-1,1) form one triangle whose part inside clip space covers the
// whole screen. uv maps x from [-1,1] to [0,1] and flips y, so clip y = 1 becomes v = 0. For
// example, the corner (3,1) gets uv (2,0), yet every visible pixel interpolates to a uv inside
// [0,1]. The alpha output is forced to 1.
constexpr std::string_view kCopyWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;
@group(0) @binding(1) var source_sampler: sampler;

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOut {
    var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0),
                                      vec2<f32>(-1.0, 1.0));
    let xy = corners[index];
    var out: VertexOut;
    out.clip = vec4<f32>(xy, 0.0, 1.0);
    out.uv = vec2<f32>(xy.x * 0.5 + 0.5, -xy.y * 0.5 + 0.5);
    return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    let color = textureSampleLevel(source, source_sampler, in.uv, 0.0).rgb;
    return vec4<f32>(color, 1.0);
}
)";

}  // namespace

// The bind group label is kept as a member, so the string view that draw passes stays valid
// without rebuilding the string every frame.
PassHdrToSurface::PassHdrToSurface(std::string label, RendererTextureHandle input,
                                   WGPUTextureFormat surface_format)
    : label_(std::move(label)),
      bind_group_label_(label_ + "_bind_group"),
      input_(input),
      surface_format_(surface_format) {}

Status PassHdrToSurface::init(ZuntRenderer& renderer) {
    PipelineV2Desc desc;
    const std::string pipeline_label = label_ + "_pipeline";
    desc.label = pipeline_label;
    desc.vertex_wgsl = kCopyWgsl;
    desc.vertex_entry = "vs_main";
    desc.fragment_wgsl = kCopyWgsl;
    desc.fragment_entry = "fs_main";
    // color_target drops its default replace blend, so the copy writes with no blend state at all.
    desc.color_targets = {pass_helpers::color_target(surface_format_)};
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    // No culling, so the triangle's winding order does not matter.
    desc.primitive.cullMode = WGPUCullMode_None;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.bind_group_layout_entries = {{
        pass_helpers::texture_layout_entry(0, WGPUShaderStage_Fragment),
        pass_helpers::sampler_layout_entry(1, WGPUShaderStage_Fragment),
    }};
    // On failure the error is returned and state_ is left unset or unchanged; a draw with state_
    // unset stops the program.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(desc);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    WGPUSamplerDescriptor sampler{};
    sampler.addressModeU = WGPUAddressMode_ClampToEdge;
    sampler.addressModeV = WGPUAddressMode_ClampToEdge;
    sampler.addressModeW = WGPUAddressMode_ClampToEdge;
    sampler.magFilter = WGPUFilterMode_Linear;
    sampler.minFilter = WGPUFilterMode_Linear;
    // The shader samples level 0 explicitly, so the mip settings have no effect on the copy.
    sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sampler.lodMaxClamp = 32.0f;
    sampler.maxAnisotropy = 1;
    // state_ is assigned only after the pipeline exists, so a half-built state is never kept.
    state_ = State{std::move(*pipeline), gpu::create_sampler(renderer.get_device(), sampler)};
    return {};
}

Status PassHdrToSurface::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                              const gpu::Texture&, const gpu::TextureView& surface_view,
                              const PassFrame&) {
    if (!state_) {
        fatal_stop("PassHdrToSurface: not initialized");
    }
    // The view is looked up every frame, because the handle's target can be replaced between
    // frames.
    const gpu::TextureView* input = renderer.get_render_target_view(input_);
    if (input == nullptr) {
        fatal_stop("PassHdrToSurface: input missing");
    }
    // Rebuilt every frame: the input is re-created on resize.
    const std::array<WGPUBindGroupEntry, 2> entries = {
        pass_helpers::texture_entry(0, *input),
        pass_helpers::sampler_entry(1, state_->sampler),
    };
    // Layout 0 is the one built from the two layout entries given in init, matching bindings 0 and
    // 1 here.
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts[0], entries,
        bind_group_label_);
    // Clear rather than load, because the triangle covers every pixel and nothing already in the
    // surface is kept.
    const WGPURenderPassColorAttachment attachment =
        pass_helpers::color_attachment(surface_view, WGPULoadOp_Clear);
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = pass_helpers::label_of(label_);
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), state_->pipeline.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // Three vertices and one instance; vs_main picks each corner from vertex_index.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    return {};
}

}  // namespace zunt
