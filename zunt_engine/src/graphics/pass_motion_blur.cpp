/*
 * Combines the depth-of-field composite with the beauty image and blurs the result along each
 * pixel's velocity, using one full-screen triangle. params_block turns the public fields, or a
 * render state's velocity scale, into the uniform block. init builds the pipeline, a buffer seeded
 * with that block and a linear clamping sampler. draw rewrites the block for the frame, binds the
 * four inputs and draws into output; it requires init first and stops the program on any missing
 * target.
 */
#include "graphics/pass_motion_blur.hpp"

#include <array>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// The velocity target holds normalised device coordinates (x right, y up,
// spanning 2); texture coordinates run with y down and span 1, so the offset
// in texture space is (0.5·vx, −0.5·vy).
//
// Every sample inside the branch and the loop uses an explicit level: the
// control flow there is not uniform.
constexpr std::string_view kMotionBlurFragmentWgsl = R"(
struct MotionBlurParams {
    velocity_scale: f32,
    min_speed: f32,
    depth_softness: f32,
    enabled: u32,
    max_samples: u32,
    debug_velocity: u32,
    _pad: vec2<u32>,
};

@group(0) @binding(0) var t_color: texture_2d<f32>;
@group(0) @binding(1) var t_velocity: texture_2d<f32>;
@group(0) @binding(2) var t_depth: texture_2d<f32>;
@group(0) @binding(3) var<uniform> params: MotionBlurParams;
@group(0) @binding(4) var s_linear: sampler;
@group(0) @binding(5) var t_beauty: texture_2d<f32>;

// The depth-of-field composite over the beauty image at p.
fn composite(p: vec2<f32>) -> vec3<f32> {
    let color = textureSampleLevel(t_color, s_linear, p, 0.0);
    let beauty = textureSampleLevel(t_beauty, s_linear, p, 0.0).rgb;
    return mix(beauty, color.rgb, color.a);
}

// Linear depth of the texel under p, unfiltered, clamped to the texture.
fn depth_at(p: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(t_depth));
    let texel = clamp(vec2<i32>(p * vec2<f32>(size)), vec2<i32>(0), size - vec2<i32>(1));
    return textureLoad(t_depth, texel, 0).r;
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let texel = 1.0 / vec2<f32>(textureDimensions(t_color));
    let ndc_velocity = textureSampleLevel(t_velocity, s_linear, uv, 0.0).xy;
    let vel = vec2<f32>(0.5 * ndc_velocity.x, -0.5 * ndc_velocity.y) * params.velocity_scale;
    let center_speed = length(vel / texel);
    let centre = composite(uv);
    if (params.enabled == 0u || center_speed < params.min_speed) {
        return vec4<f32>(centre, 1.0);
    }

    let d0 = depth_at(uv);
    let limit = min(params.max_samples, 64u);
    let n = clamp(u32(center_speed), 1u, max(1u, limit));
    // The centre sample stands in for t = -0.5; the others run from
    // 1 / (n - 1) - 0.5 up to +0.5.
    var acc = centre;
    var weight_sum = 1.0;
    for (var i = 1u; i < n; i = i + 1u) {
        let t = f32(i) / f32(n - 1u) - 0.5;
        let p = uv + vel * t;
        let weight = 1.0 / (1.0 + abs(depth_at(p) - d0) * params.depth_softness);
        acc = acc + composite(p) * weight;
        weight_sum = weight_sum + weight;
    }
    return vec4<f32>(acc / weight_sum, 1.0);
}
)";

}  // namespace

// Copies the fields into the block. Only velocity_scale can come from the render state, and it is
// taken as it is with no clamping; debug_velocity keeps its default.
MotionBlurParams PassMotionBlur::params_block(const RenderStateComponent* render_state) const {
    MotionBlurParams block;
    block.velocity_scale =
        render_state != nullptr ? render_state->motion_blur_velocity_scale : velocity_scale;
    block.min_speed = min_speed;
    block.depth_softness = depth_softness;
    block.enabled = enabled ? 1u : 0u;
    // The shader's tap count is the pixel's speed in texels, capped by min(max_samples, 64). A
    // velocity of 0.01 in device units on a 1920-wide input with scale 1 moves 0.005 in uv, which
    // is 9.6 texels, so 9 taps: the centre plus t = i/8 − 0.5 for i = 1..8. A speed below 2 gives
    // only the centre.
    block.max_samples = max_samples;
    return block;
}

Status PassMotionBlur::init(ZuntRenderer& renderer) {
    const gpu::Device& device = renderer.get_device();
    // Binding 2, the depth, is declared with false unlike the other textures; the shader reads it
    // only with textureLoad, never through the sampler.
    const std::array<WGPUBindGroupLayoutEntry, 6> entries{
        fullscreen::texture_entry(0, true),     fullscreen::texture_entry(1, true),
        fullscreen::texture_entry(2, false),    fullscreen::uniform_entry(3),
        fullscreen::filtering_sampler_entry(4), fullscreen::texture_entry(5, true),
    };
    Result<fullscreen::NamedPipeline> pipeline = fullscreen::create_named_pipeline(
        device, {"mb_bgl", "mb_pl", "mb_vs", "mb_fs", "mb_pipeline"}, kMotionBlurFragmentWgsl, format,
        &fullscreen::kReplaceBlend, entries);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // The buffer is seeded with the pass's own fields (no render state) and then rewritten by
    // every draw.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(device, "mb_params", params_block(nullptr));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params),
                   fullscreen::create_linear_clamp_sampler(device, "")};
    return {};
}

Status PassMotionBlur::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                            const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassMotionBlur: not initialized");
    }
    // The block is written before the bind group and the draw are recorded. When the frame has no
    // render state, velocity_scale is used.
    pass_helpers::write_buffer(renderer.get_queue(), state_->params,
                               params_block(fullscreen::frame_render_state(frame)));

    const gpu::TextureView* color = renderer.get_render_target_view(input_color);
    if (color == nullptr) {
        fatal_stop("PassMotionBlur: input_color missing");
    }
    const gpu::TextureView* beauty = renderer.get_render_target_view(input_beauty);
    if (beauty == nullptr) {
        fatal_stop("PassMotionBlur: input_beauty missing");
    }
    const gpu::TextureView* velocity = renderer.get_render_target_view(input_velocity);
    if (velocity == nullptr) {
        fatal_stop("PassMotionBlur: input_velocity missing");
    }
    const gpu::TextureView* depth = renderer.get_render_target_view(input_depth);
    if (depth == nullptr) {
        fatal_stop("PassMotionBlur: input_depth missing");
    }
    // Binding numbers must match the shader: colour 0, velocity 1, depth 2, parameters 3, sampler
    // 4, beauty 5. Beauty comes last although it is fetched second.
    const std::array<WGPUBindGroupEntry, 6> entries{
        pass_helpers::texture_entry(0, *color),
        pass_helpers::texture_entry(1, *velocity),
        pass_helpers::texture_entry(2, *depth),
        pass_helpers::buffer_entry(3, state_->params),
        pass_helpers::sampler_entry(4, state_->sampler),
        pass_helpers::texture_entry(5, *beauty),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layout, entries, "mb_bg");
    const gpu::TextureView* target = renderer.get_render_target_view(output);
    if (target == nullptr) {
        fatal_stop("PassMotionBlur: output missing");
    }
    // The shader returns alpha 1 on both of its paths, so written pixels never keep the
    // transparent clear colour.
    fullscreen::draw_triangle(encoder, label, *target, WGPUColor{0.0, 0.0, 0.0, 0.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
