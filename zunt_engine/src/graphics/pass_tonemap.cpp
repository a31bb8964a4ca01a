/*
 * Tone maps an HDR render target into a renderer target or the swapchain surface. tonemap_curve
 * solves b and c from the pass's shape fields, and params_block packs them with contrast and
 * shoulder. init builds the pipeline for the sRGB form of the format and a buffer holding the
 * current block. draw rewrites that block each frame before drawing one fullscreen triangle, and
 * stops fatally if init has not run.
 */
#include "graphics/pass_tonemap.hpp"

#include <array>
#include <cmath>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/state/surface_format.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// Nothing clamps the result: inputs above hdr_max map above 1.
constexpr std::string_view kTonemapFragmentWgsl = R"(
struct TonemapParams {
    contrast: f32,
    shoulder: f32,
    b: f32,
    c: f32,
};

@group(0) @binding(0) var t_hdr: texture_2d<f32>;
@group(0) @binding(1) var s_hdr: sampler;
@group(0) @binding(2) var<uniform> params: TonemapParams;

// x^contrast over (x^(contrast·shoulder)·b + c): both powers from one
// logarithm.
fn curve(channel: f32) -> f32 {
    let l = log2(max(channel, 0.0)) * params.contrast;
    let xa = exp2(l);
    return xa / (exp2(l * params.shoulder) * params.b + params.c);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let hdr = textureSampleLevel(t_hdr, s_hdr, uv, 0.0).rgb;
    return vec4<f32>(curve(hdr.r), curve(hdr.g), curve(hdr.b), 1.0);
}
)";

}  // namespace

// With f(x) = x^a / ((x^a)^d b + c), f(hdr_max) = 1 gives q b + c = p and f(mid_in) = mid_out
// gives s b + c = r / mid_out; subtracting solves b, and c = p - q b, which the second term
// equals. An hdr_max equal to mid_in, or a mid_out of 0, makes the denominator 0.
TonemapCurve tonemap_curve(float contrast, float shoulder, float hdr_max, float mid_in,
                           float mid_out) {
    const float p = std::pow(hdr_max, contrast);
    const float q = std::pow(p, shoulder);
    const float r = std::pow(mid_in, contrast);
    const float s = std::pow(r, shoulder);
    const float denominator = mid_out * (q - s);
    return {(p * mid_out - r) / denominator, (q * r - mid_out * p * s) / denominator};
}

WGPUTextureFormat srgb_form(WGPUTextureFormat format) {
    if (is_srgb_format(format)) {
        return format;
    }
    return srgb_twin(format).value_or(format);
}

gpu::TextureView surface_view_in_format(const gpu::Texture& surface_texture,
                                        WGPUTextureFormat format) {
    WGPUTextureViewDescriptor descriptor{};
    descriptor.format = format;
    descriptor.dimension = WGPUTextureViewDimension_2D;
    descriptor.baseMipLevel = 0;
    descriptor.mipLevelCount = 1;
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = 1;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::create_texture_view(surface_texture, &descriptor);
}

PassTonemap::PassTonemap(std::string label, RendererTextureHandle input, WGPUTextureFormat format)
    : input(input), format(format), label_(std::move(label)) {}

// b and c are recomputed from the fields on every call, so changing contrast, shoulder or either
// curve point needs no re-init.
TonemapParams PassTonemap::params_block() const {
    const TonemapCurve curve = tonemap_curve(contrast, shoulder, hdr_max, mid_in, mid_out);
    return {contrast, shoulder, curve.b, curve.c};
}

Status PassTonemap::init(ZuntRenderer& renderer) {
    // Stored only with the new state: a failed init keeps the earlier pair.
    const WGPUTextureFormat target_format = srgb_form(format);
    // The pipeline targets the sRGB form, so the store encodes linear output for 8-bit twins; the
    // texture entry pairs with the filtering sampler at binding 1.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, kTonemapFragmentWgsl, target_format, &fullscreen::kReplaceBlend,
        {fullscreen::texture_entry(0, true), fullscreen::filtering_sampler_entry(1),
         fullscreen::uniform_entry(2)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    const gpu::Device& device = renderer.get_device();
    Result<gpu::Buffer> params = fullscreen::create_uniform_buffer(
        device, "tonemap_params", TonemapParamsBuffer{params_block()});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    target_format_ = target_format;
    state_ = State{std::move(*pipeline), fullscreen::create_linear_clamp_sampler(device, ""),
                   std::move(*params)};
    return {};
}

Status PassTonemap::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                         const gpu::Texture& surface_texture, const gpu::TextureView&,
                         const PassFrame&) {
    if (!state_) {
        fatal_stop("PassTonemap: not initialized — call init() before draw()");
    }
    // Rewritten each frame from the current fields, so field edits show on the next draw.
    pass_helpers::write_buffer(renderer.get_queue(), state_->params,
                               TonemapParamsBuffer{params_block()});

    const gpu::TextureView* hdr = renderer.get_render_target_view(input);
    if (hdr == nullptr) {
        fatal_stop("PassTonemap: HDR render target missing");
    }
    // Made only when the pass draws into the surface.
    gpu::TextureView surface_target;
    const gpu::TextureView* target = nullptr;
    // An output handle sends the result to a render target. Otherwise a fresh view of the surface
    // is made in target_format_, matching the format the pipeline was built for; the passed-in
    // view is not used.
    if (output) {
        target = renderer.get_render_target_view(*output);
        if (target == nullptr) {
            fatal_stop("PassTonemap: output RT missing");
        }
    } else {
        // surface_target lives until after draw_triangle below, which keeps target valid.
        surface_target = surface_view_in_format(surface_texture, target_format_);
        target = &surface_target;
    }
    const std::array<WGPUBindGroupEntry, 3> entries{
        pass_helpers::texture_entry(0, *hdr),
        pass_helpers::sampler_entry(1, state_->sampler),
        pass_helpers::buffer_entry(2, state_->params),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts.front(), entries,
        "pass_tonemap_bind_group");
    fullscreen::draw_triangle(encoder, "pass_tonemap_render_pass", *target,
                              WGPUColor{0.0, 0.0, 0.0, 1.0}, state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
