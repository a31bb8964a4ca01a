/*
 * Composites screen-space ambient occlusion into the HDR image. init builds a fullscreen pipeline
 * over four textures and a uniform block. Each draw refills that block from the SSAO knobs, the
 * camera lens and the render state, binds the colour, ambient, half-size AO and depth targets, and
 * draws one triangle into the output. The shader upsamples AO with bilinear and depth weights and
 * subtracts the occluded share of the ambient term; draw stops fatally if init has not succeeded.
 */
#include "graphics/pass_ssao_apply.hpp"

#include <array>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/pass_ssao.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Each pixel maps uv to a colour texel, and the ambient and depth reads clamp it to their own
// sizes. Depths outside (0, 10000] count as background: white in debug mode 1, else the colour
// unchanged. hp subtracts 0.5 to align with AO texel centres: uv * width = 10.75 gives base 10 and
// t 0.25, weighting texel 10 by 0.75 and texel 11 by 0.25. Tap i steps x + 1 when bit 0 is set and
// y + 1 when i >= 2, matching the taps array order.
constexpr std::string_view kSsaoApplyFragmentWgsl = R"(
struct SsaoApplyParams {
    strength: f32,
    sigma_depth_rel: f32,
    depth_mul: f32,
    depth_add: f32,
    debug_mode: u32,
    _pad: vec3<f32>,
};

@group(0) @binding(0) var color_tex: texture_2d<f32>;
@group(0) @binding(1) var ambient_tex: texture_2d<f32>;
@group(0) @binding(2) var ssao_tex: texture_2d<f32>;
@group(0) @binding(3) var depth_tex: texture_2d<f32>;
@group(0) @binding(4) var<uniform> params: SsaoApplyParams;

fn texel_of(uv: vec2<f32>, size: vec2<i32>) -> vec2<i32> {
    return clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0), size - vec2<i32>(1));
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let fc = texel_of(uv, vec2<i32>(textureDimensions(color_tex)));
    let ambient_texel = min(fc, vec2<i32>(textureDimensions(ambient_tex)) - vec2<i32>(1));
    if (params.debug_mode == 2u) {
        return vec4<f32>(textureLoad(ambient_tex, ambient_texel, 0).rgb, 1.0);
    }
    let colour = textureLoad(color_tex, fc, 0);
    if (params.strength <= 0.0 && params.debug_mode == 0u) {
        return colour;
    }
    let depth_max = vec2<i32>(textureDimensions(depth_tex)) - vec2<i32>(1);
    let raw = textureLoad(depth_tex, min(fc, depth_max), 0).r;
    let z = params.depth_mul / (params.depth_add - raw);
    if (z <= 0.0 || z > 10000.0) {
        if (params.debug_mode == 1u) {
            return vec4<f32>(1.0);
        }
        return colour;
    }

    // Joint bilateral upsampling: bilinear weights of the four nearest AO
    // texels times their depth agreement with this pixel.
    let ao_size = vec2<i32>(textureDimensions(ssao_tex));
    let hp = uv * vec2<f32>(ao_size) - 0.5;
    let base_f = floor(hp);
    let t = hp - base_f;
    let base = vec2<i32>(base_f);
    let ao_max = ao_size - vec2<i32>(1);
    let taps = array<vec4<f32>, 4>(
        textureLoad(ssao_tex, clamp(base, vec2<i32>(0), ao_max), 0),
        textureLoad(ssao_tex, clamp(base + vec2<i32>(1, 0), vec2<i32>(0), ao_max), 0),
        textureLoad(ssao_tex, clamp(base + vec2<i32>(0, 1), vec2<i32>(0), ao_max), 0),
        textureLoad(ssao_tex, clamp(base + vec2<i32>(1, 1), vec2<i32>(0), ao_max), 0));
    // Four unoccluded taps average to 1 whatever their weights (the sum of
    // the weights over itself): most pixels skip the weights.
    var ao = 1.0;
    if (taps[0].r != 1.0 || taps[1].r != 1.0 || taps[2].r != 1.0 || taps[3].r != 1.0) {
        let sigma = max(params.sigma_depth_rel * z, 0.001);
        let ranged = 2.0 * sigma * sigma;
        var sum = 0.0;
        var weight_sum = 0.0;
        for (var i = 0; i < 4; i++) {
            let wx = select(1.0 - t.x, t.x, (i & 1) == 1);
            let wy = select(1.0 - t.y, t.y, i >= 2);
            let dz = taps[i].g - z;
            let weight = wx * wy * exp(-(dz * dz) / ranged);
            sum += taps[i].r * weight;
            weight_sum += weight;
        }
        if (weight_sum > 0.00001) {
            ao = sum / weight_sum;
        }
        ao = clamp(ao, 0.0, 1.0);
    }
    if (params.debug_mode == 1u) {
        return vec4<f32>(ao, ao, ao, 1.0);
    }
    let ao_effective = mix(1.0, ao, clamp(params.strength, 0.0, 1.0));
    // The ambient image is read only where it changes the result: most
    // pixels are unoccluded and keep their colour without that full-size load.
    var occluded = vec3<f32>(0.0);
    if (ao_effective != 1.0 || params.debug_mode == 3u) {
        occluded = textureLoad(ambient_tex, ambient_texel, 0).rgb * (1.0 - ao_effective);
    }
    if (params.debug_mode == 3u) {
        return vec4<f32>(occluded, 1.0);
    }
    return vec4<f32>(max(colour.rgb - occluded, vec3<f32>(0.0)), colour.a);
}
)";

}  // namespace

// state_ is assigned only after both the pipeline and the buffer succeed, so a failed init returns
// its error and leaves state_ as it was.
Status PassSsaoApply::init(ZuntRenderer& renderer) {
    // The shader reads every texture with textureLoad, so no sampler is bound; binding 4 is the
    // uniform block.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label, kSsaoApplyFragmentWgsl, format, &fullscreen::kReplaceBlend,
        {fullscreen::texture_entry(0, false), fullscreen::texture_entry(1, false),
         fullscreen::texture_entry(2, false), fullscreen::texture_entry(3, false),
         fullscreen::uniform_entry(4)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    Result<gpu::Buffer> params = fullscreen::create_uniform_buffer(
        renderer.get_device(), "ssao_apply_params", SsaoApplyParamsBlock{});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params)};
    return {};
}

// The block is recomputed every frame, so strength, lens and debug mode changes apply without
// re-init; the surface texture and view go unused because the output is a renderer texture.
Status PassSsaoApply::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                           const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassSsaoApply: not initialized");
    }
    Result<CameraProjectionSettings> lens = fullscreen::frame_lens(frame, "PassSsaoApply");
    if (!lens) {
        return std::unexpected(std::move(lens.error()));
    }
    const SsaoKnobs knobs = ssao_knobs(frame.global_components);
    const RenderStateComponent* render_state = fullscreen::frame_render_state(frame);
    // The shader linearises raw depth with these two factors, so they must come from the
    // projection that wrote input_depth.
    const fullscreen::DepthUnpack unpack = fullscreen::depth_unpack(*lens);
    // Fields not set below keep their defaults, so sigma_depth_rel stays 0.01 and the padding
    // zero; a pixel at depth 50 then gets sigma 0.5, and an AO tap at depth 51 weighs exp(-1 /
    // 0.5), about 0.135.
    SsaoApplyParamsBlock block;
    // The shader clamps strength to [0, 1] and blends AO toward 1 by it: strength 0.5 with AO 0.6
    // gives 0.8, removing 20% of the ambient term; strength 0 or less returns the colour unless a
    // debug mode is set.
    block.strength = knobs.strength;
    block.depth_mul = unpack.depth_mul;
    block.depth_add = unpack.depth_add;
    // Without a render state component the debug mode is 0, the normal composite.
    block.debug_mode = render_state != nullptr ? render_state->ssao_debug_mode : 0;
    pass_helpers::write_buffer(renderer.get_queue(), state_->params, block);

    // Each input must resolve to a view; a missing one stops the program rather than leaving a
    // hole in the bind group.
    const gpu::TextureView* color = renderer.get_render_target_view(input_color);
    if (color == nullptr) {
        fatal_stop("PassSsaoApply: input_color missing");
    }
    const gpu::TextureView* ambient = renderer.get_render_target_view(input_ambient);
    if (ambient == nullptr) {
        fatal_stop("PassSsaoApply: input_ambient missing");
    }
    const gpu::TextureView* ssao = renderer.get_render_target_view(input_ssao);
    if (ssao == nullptr) {
        fatal_stop("PassSsaoApply: input_ssao missing");
    }
    const gpu::TextureView* depth = renderer.get_render_target_view(input_depth);
    if (depth == nullptr) {
        fatal_stop("PassSsaoApply: input_depth missing");
    }
    const std::optional<gpu::TextureView> target = renderer.get_texture_view(output);
    if (!target) {
        fatal_stop("PassSsaoApply: output missing");
    }
    const std::array<WGPUBindGroupEntry, 5> entries{
        pass_helpers::texture_entry(0, *color),        pass_helpers::texture_entry(1, *ambient),
        pass_helpers::texture_entry(2, *ssao),         pass_helpers::texture_entry(3, *depth),
        pass_helpers::buffer_entry(4, state_->params),
    };
    // Built at each draw, so it binds the views current at this frame.
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts[0], entries, "ssao_apply_bg");
    fullscreen::draw_triangle(encoder, label, *target, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
