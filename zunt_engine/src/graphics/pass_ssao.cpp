/*
 * Computes ambient visibility at half the depth buffer's resolution. ssao_knobs reads the render
 * state's tunables and makes them safe. init builds the full-screen pipeline and a params uniform
 * buffer. draw derives depth-unpack factors and frustum tangents from the camera lens, uploads
 * them with the knobs, and binds the depth view and buffer in a new bind group. It then draws one
 * full-screen triangle into the output, cleared to white. Each texel gets visibility in r and the
 * linear depth used in g; where the depth marks no geometry, r is 1.
 */
#include "graphics/pass_ssao.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Sections: depth reads, view positions, the normal, the spiral gather.
constexpr std::string_view kSsaoFragmentWgsl = R"(
struct SsaoParams {
    depth_mul: f32,
    depth_add: f32,
    tan_half_x: f32,
    tan_half_y: f32,
    radius: f32,
    intensity: f32,
    power: f32,
    _pad: f32,
};

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: SsaoParams;

const TAU: f32 = 6.28318530718;
const NO_GEOMETRY: f32 = 10000.0;

fn linear_depth_at(p: vec2<i32>, maxc: vec2<i32>) -> f32 {
    let raw = textureLoad(depth_tex, clamp(p, vec2<i32>(0), maxc), 0).r;
    return params.depth_mul / (params.depth_add - raw);
}

// The 2x2 footprint of a half-resolution texel, reduced to the linear depth
// closest to the footprint's mean (the earlier one on a tie).
fn half_depth(q: vec2<i32>) -> f32 {
    let maxc = vec2<i32>(textureDimensions(depth_tex)) - vec2<i32>(1);
    let base = q * 2;
    let z0 = linear_depth_at(base, maxc);
    let z1 = linear_depth_at(base + vec2<i32>(1, 0), maxc);
    let z2 = linear_depth_at(base + vec2<i32>(0, 1), maxc);
    let z3 = linear_depth_at(base + vec2<i32>(1, 1), maxc);
    let mean = (z0 + z1 + z2 + z3) * 0.25;
    var best = z0;
    var best_distance = abs(z0 - mean);
    if (abs(z1 - mean) < best_distance) {
        best = z1;
        best_distance = abs(z1 - mean);
    }
    if (abs(z2 - mean) < best_distance) {
        best = z2;
        best_distance = abs(z2 - mean);
    }
    if (abs(z3 - mean) < best_distance) {
        best = z3;
    }
    return best;
}

fn view_position(uv: vec2<f32>, z: f32) -> vec3<f32> {
    return vec3<f32>((uv.x * 2.0 - 1.0) * params.tan_half_x * z,
                     (1.0 - uv.y * 2.0) * params.tan_half_y * z,
                     -z);
}

fn no_geometry(z: f32) -> bool {
    return z <= 0.0 || z > NO_GEOMETRY;
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let full = vec2<i32>(textureDimensions(depth_tex));
    let half = max(full / 2, vec2<i32>(1));
    let half_f = vec2<f32>(half);
    let hmax = half - vec2<i32>(1);
    let c = clamp(vec2<i32>(uv * half_f), vec2<i32>(0), hmax);

    let z = half_depth(c);
    if (no_geometry(z)) {
        return vec4<f32>(1.0, z, 0.0, 0.0);
    }
    // A radius under one texel leaves the pixel unoccluded whatever its
    // normal: far pixels (most of a sky) skip the four neighbours' depths.
    let proj_scale = 0.5 * half_f.y / max(params.tan_half_y, 0.0001);
    let radius_px = params.radius * proj_scale / z;
    if (radius_px < 1.0) {
        return vec4<f32>(1.0, z, 0.0, 0.0);
    }
    let texel = 1.0 / half_f;
    let uvc = (vec2<f32>(c) + 0.5) * texel;
    let p = view_position(uvc, z);

    // The normal from the neighbours on the side whose depth is closer. At
    // the image's edge the missing neighbour is the texel itself, whose depth
    // would always look closest though it lies beside the offset position:
    // the other side is used there.
    let right = clamp(c + vec2<i32>(1, 0), vec2<i32>(0), hmax);
    let left = clamp(c - vec2<i32>(1, 0), vec2<i32>(0), hmax);
    let up = clamp(c + vec2<i32>(0, 1), vec2<i32>(0), hmax);
    let down = clamp(c - vec2<i32>(0, 1), vec2<i32>(0), hmax);
    let z_right = half_depth(right);
    let z_left = half_depth(left);
    let z_up = half_depth(up);
    let z_down = half_depth(down);
    let p_right = view_position(uvc + vec2<f32>(texel.x, 0.0), z_right);
    let p_left = view_position(uvc - vec2<f32>(texel.x, 0.0), z_left);
    let p_up = view_position(uvc + vec2<f32>(0.0, texel.y), z_up);
    let p_down = view_position(uvc - vec2<f32>(0.0, texel.y), z_down);
    var dx = p - p_left;
    if (left.x == c.x || (right.x != c.x && abs(z_right - z) < abs(z_left - z))) {
        dx = p_right - p;
    }
    var dy = p - p_down;
    if (down.y == c.y || (up.y != c.y && abs(z_up - z) < abs(z_down - z))) {
        dy = p_up - p;
    }
    var n = normalize(cross(dx, dy));
    if (n.z < 0.0) {
        n = -n;
    }

    // A 4x4 pattern of rotations: the bit-reversed texel index in sixteenths
    // of a turn.
    let pattern = u32((c.y % 4) * 4 + (c.x % 4));
    let phase = f32(reverseBits(pattern) >> 28u) / 16.0 * TAU;

    let radius2 = params.radius * params.radius;
    var occlusion = 0.0;
    for (var k = 0; k < 8; k++) {
        let a = (f32(k) + 0.5) / 8.0;
        let h = a * radius_px;
        let theta = a * 7.0 * TAU + phase;
        let tap = clamp(c + vec2<i32>(vec2<f32>(cos(theta), sin(theta)) * h), vec2<i32>(0), hmax);
        if (all(tap == c)) {
            continue;
        }
        let zs = half_depth(tap);
        if (no_geometry(zs)) {
            continue;
        }
        let q = view_position((vec2<f32>(tap) + 0.5) * texel, zs);
        let v = q - p;
        let vv = dot(v, v);
        let vn = dot(v, n);
        let falloff = max(radius2 - vv, 0.0);
        occlusion += falloff * falloff * falloff * max((vn - 0.01) / (vv + 0.01), 0.0);
    }
    let radius6 = radius2 * radius2 * radius2;
    let ao = max(0.0, 1.0 - occlusion * params.intensity * 5.0 / (max(radius6, 0.0001) * 8.0));
    return vec4<f32>(pow(clamp(ao, 0.0, 1.0), max(params.power, 0.0001)), z, 0.0, 0.0);
}
)";

// Anything not greater than zero, NaN included since every comparison with it is false, takes the
// fallback: positive_or(0.0f, 0.5f) is 0.5f.
float positive_or(float value, float fallback) {
    return value > 0.0f ? value : fallback;
}

}  // namespace

// A failed lookup is not an error: the defaults pass through the same checks unchanged. Strength
// is clamped to [0, 1], so 1.7 becomes 1 and -0.2 becomes 0; a radius of 0 becomes 0.5.
SsaoKnobs ssao_knobs(const GlobalComponents& global_components) {
    SsaoKnobs in;
    Result<const RenderStateComponent*> state =
        component_storage::get_global_component_from<RenderStateComponent>(global_components);
    if (state) {
        in = {(*state)->ssao_strength, (*state)->ssao_radius, (*state)->ssao_intensity,
              (*state)->ssao_power};
    }
    const SsaoKnobs defaults;
    return {std::min(std::max(in.strength, 0.0f), 1.0f), positive_or(in.radius, defaults.radius),
            positive_or(in.intensity, defaults.intensity), positive_or(in.power, defaults.power)};
}

PassSsao::PassSsao(std::string label, RendererTextureHandle input_depth,
                   RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)), input_depth_(input_depth), output_(output), format_(format) {}

Status PassSsao::init(ZuntRenderer& renderer) {
    // Binding 0 is the depth texture and binding 1 the params block, the slots the shader declares
    // in group 0; depth is read with textureLoad, so no sampler is bound.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, kSsaoFragmentWgsl, format_, nullptr,
        {fullscreen::texture_entry(0, false), fullscreen::uniform_entry(1)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(renderer.get_device(), "ssao_params", SsaoParamsBlock{});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    // Assigned only after both the pipeline and the buffer exist, so a failing init leaves any
    // earlier state untouched.
    state_ = State{std::move(*pipeline), std::move(*params)};
    return {};
}

Status PassSsao::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                      const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassSsao: not initialized");
    }
    Result<CameraProjectionSettings> lens = fullscreen::frame_lens(frame, "PassSsao");
    if (!lens) {
        return std::unexpected(std::move(lens.error()));
    }
    const SsaoKnobs knobs = ssao_knobs(frame.global_components);
    const fullscreen::DepthUnpack unpack = fullscreen::depth_unpack(*lens);
    // Tangent of half the vertical field of view: 90 degrees gives 1, and with aspect 16/9
    // tan_half_x is about 1.78. The shader multiplies a texel's centred coordinate by these and by
    // linear depth to rebuild its view position, with -z forward.
    const float tan_half_y =
        std::tan(lens->fov_degrees * std::numbers::pi_v<float> / 180.0f * 0.5f);
    // Field order follows SsaoParams in the shader. Linear depth is depth_mul / (depth_add - raw),
    // and each 2x2 footprint keeps the depth nearest its mean: for 2, 2, 2 and 10 the mean is 4,
    // so 2 is kept rather than a false middle surface.
    const SsaoParamsBlock block{unpack.depth_mul,
                                unpack.depth_add,
                                lens->aspect * tan_half_y,
                                tan_half_y,
                                knobs.radius,
                                knobs.intensity,
                                knobs.power,
                                0.0f};
    // The sampling radius in pixels is radius * 0.5 * half_height / tan_half_y / z. With 540
    // half-resolution rows, tan_half_y 1 and radius 0.5, z = 10 gives 13.5 pixels; z = 200 gives
    // 0.675, so that pixel returns 1 without sampling.
    pass_helpers::write_buffer(renderer.get_queue(), state_->params, block);

    // Either view missing stops the program rather than returning an error.
    const gpu::TextureView* depth = renderer.get_render_target_view(input_depth_);
    if (depth == nullptr) {
        fatal_stop("PassSsao: input_depth missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassSsao: output missing");
    }
    // Made anew each draw from this frame's views. The shader's eight taps lie at (k + 0.5) / 8 of
    // the radius on a seven-turn spiral, rotated per texel: pattern 1 bit-reverses to 8, half a
    // turn. Each tap adds (r² - |v|²)³ * max((v·n - 0.01) / (|v|² + 0.01), 0), scaled by intensity
    // * 5 / (8 r⁶).
    const std::array<WGPUBindGroupEntry, 2> entries{
        pass_helpers::texture_entry(0, *depth),
        pass_helpers::buffer_entry(1, state_->params),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts[0], entries, "ssao_bg");
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{1.0, 1.0, 1.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
