/*
 * Runs the far-field bokeh gather as one fullscreen draw. init turns the tap table into shader
 * input by prepending a TAP_COUNT constant to the WGSL source. It then builds the pipeline, a
 * params buffer, a spiral buffer filled once from spiral_taps() and a linear clamp sampler, and
 * stores them in state_ only when every step has succeeded. Each draw rewrites the params block
 * from the pass's fields and the frame's render state, looks up the colour, depth and output
 * views, binds all five resources and draws into the output. draw must follow a successful init;
 * without one, or with a missing target view, it stops fatally.
 */
#include "graphics/pass_dof_bokeh.hpp"

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// The spiral's taps come from a fixed table (spiral_taps): offset and
// radius of each, so no tap pays for its own sine and cosine. TAP_COUNT is
// declared ahead of this source.
constexpr std::string_view kDofBokehFragmentWgsl = R"(
struct DofParams {
    focus_distance: f32,
    aperture: f32,
    focal_length: f32,
    sensor_size: f32,
    time_s: f32,
    focus_point: f32,
    focus_scale: f32,
    squeeze_x: f32,
};

// Per tap: cos(a)·r, sin(a)·r, r, and 1 / (the count of colours averaged
// once the tap is in: the centre and the taps up to this one).
struct Spiral {
    taps: array<vec4<f32>, TAP_COUNT>,
};

@group(0) @binding(0) var color_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: DofParams;
@group(0) @binding(3) var linear_sampler: sampler;
@group(0) @binding(4) var<uniform> spiral: Spiral;

const MAX_SIZE: f32 = 10.0;

// The square root of |coc| at linear depth d, in [0, 1]; inv_focus is
// 1 / max(focus_point, 0.0001).
fn defocus(d: f32, inv_focus: f32) -> f32 {
    return sqrt(abs(clamp((inv_focus - 1.0 / max(d, 0.0001)) * params.focus_scale, -1.0, 1.0)));
}

fn depth_at(uv: vec2<f32>, size: vec2<i32>) -> f32 {
    let texel = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0), size - vec2<i32>(1));
    return max(textureLoad(depth_tex, texel, 0).r, 0.0001);
}

// Sizes are in texels of the colour input.
@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let centre = textureSampleLevel(color_tex, linear_sampler, uv, 0.0).rgb;
    if (params.focus_scale == 0.0) {
        return vec4<f32>(centre, 0.0);
    }
    let depth_size = vec2<i32>(textureDimensions(depth_tex));
    let inv_focus = 1.0 / max(params.focus_point, 0.0001);
    let z = depth_at(uv, depth_size);
    let coc_abs = defocus(z, inv_focus);
    let centre_size = coc_abs * MAX_SIZE;
    if (centre_size < 0.5) {
        return vec4<f32>(centre, coc_abs * coc_abs);
    }
    let step = vec2<f32>(params.squeeze_x, 1.0) / vec2<f32>(textureDimensions(color_tex));
    let limit = min(MAX_SIZE, centre_size + 2.0);
    let behind_limit = 2.0 * centre_size;
    // Each tap adds mix(running mean, its colour, m) to the sum and one to
    // the count; kept as the running mean itself, that is a step of m / count
    // towards the tap's colour, and nothing at all for a tap of weight 0,
    // whose colour is then not read.
    var mean = centre;
    for (var i = 0; i < TAP_COUNT; i++) {
        let tap = spiral.taps[i];
        let r = tap.z;
        if (r >= limit) {
            break;
        }
        let tc = uv + tap.xy * step;
        let zs = depth_at(tc, depth_size);
        var size = defocus(zs, inv_focus) * MAX_SIZE;
        // A sample behind the centre spreads at most twice the centre's size,
        // so sharp foreground edges keep clear of blurred background.
        if (zs > z) {
            size = min(size, behind_limit);
        }
        let m = smoothstep(r - 0.5, r + 0.5, size);
        if (m > 0.0) {
            let colour = textureSampleLevel(color_tex, linear_sampler, tc, 0.0).rgb;
            mean += (colour - mean) * (m * tap.w);
        }
    }
    return vec4<f32>(mean, coc_abs * coc_abs);
}
)";

// The golden-angle spiral: the radius starts at half a texel and grows by
// 0.5 / r per tap, the angle by the golden angle, both in single precision;
// it ends before the first radius of 10 texels or more (the largest blur).
constexpr float kGoldenAngle = 2.3999631f;
// Equal to the shader's MAX_SIZE, which caps `limit` in fs_main, so the table ends where the
// shader's break would stop reading anyway.
constexpr float kMaxSize = 10.0f;

// Evaluated at compile time so the count can size SpiralTaps. It takes the same float steps as
// spiral_taps, so both walk identical radii: 0.5, 1.5, 1.833, 2.106 and so on. Each step makes r²
// grow by 1 + 0.25/r², so reaching 10 takes a little under 100 taps.
constexpr size_t count_spiral_taps() {
    size_t count = 0;
    for (float r = 0.5f; r < kMaxSize; r += 0.5f / r) {
        ++count;
    }
    return count;
}

// Sizes both the C++ table and, through the TAP_COUNT constant that init writes, the shader's
// uniform array and loop bound, so the buffer and the WGSL struct span the same 16 ×
// kSpiralTapCount bytes.
constexpr size_t kSpiralTapCount = count_spiral_taps();

// Per tap: cos(a)·r, sin(a)·r, r, 1 / (index + 2) (a uniform array's stride
// is 16 bytes).
using SpiralTaps = std::array<std::array<float, 4>, kSpiralTapCount>;

// Fills the taps in the order the shader reads them: tap i sits at angle i × kGoldenAngle and at
// the i-th radius of count_spiral_taps.
SpiralTaps spiral_taps() {
    SpiralTaps taps{};
    float r = 0.5f;
    float a = 0.0f;
    // Starts at 2 because the centre colour is already in the mean. With full weight, tap 0 moves
    // the mean 1/2 of the way to its colour and tap 1 moves it 1/3, so after n taps the mean is
    // the plain average of n + 1 colours.
    float count = 2.0f;
    for (std::array<float, 4>& tap : taps) {
        // The angle keeps growing without wrapping; sine and cosine are taken in double and the
        // products narrowed back to float.
        tap = {static_cast<float>(std::cos(double{a}) * r),
               static_cast<float>(std::sin(double{a}) * r), r, 1.0f / count};
        count += 1.0f;
        a += kGoldenAngle;
        // Must stay the same update as in count_spiral_taps, or the table's last radius would no
        // longer be the last one under kMaxSize.
        r += 0.5f / r;
    }
    return taps;
}

}  // namespace

PassDofBokeh::PassDofBokeh(std::string label, RendererTextureHandle input_color,
                           RendererTextureHandle input_depth, RendererTextureHandle output,
                           WGPUTextureFormat format)
    : label_(std::move(label)),
      input_color_(input_color),
      input_depth_(input_depth),
      output_(output),
      format_(format) {}

// The pipeline is built directly on the device, with every object named.
Status PassDofBokeh::init(ZuntRenderer& renderer) {
    const gpu::Device& device = renderer.get_device();
    // Binding numbers and kinds follow the shader's @binding declarations. Only the colour
    // texture, the one read through the filtering sampler, is marked true; depth is read with
    // textureLoad alone.
    const std::array<WGPUBindGroupLayoutEntry, 5> entries{
        fullscreen::texture_entry(0, true), fullscreen::texture_entry(1, false),
        fullscreen::uniform_entry(2),       fullscreen::filtering_sampler_entry(3),
        fullscreen::uniform_entry(4),
    };
    // Gives the shader the same count as kSpiralTapCount; with any other number the Spiral array
    // would differ in size from the buffer written from SpiralTaps.
    const std::string wgsl =
        fmt::format("const TAP_COUNT: i32 = {};\n{}", kSpiralTapCount, kDofBokehFragmentWgsl);
    Result<fullscreen::NamedPipeline> pipeline = fullscreen::create_named_pipeline(
        device, {"dof_bgl", "dof_pl", "dof_vs", "dof_fs", "dof_pipeline"}, wgsl, format_,
        &fullscreen::kReplaceBlend, entries);
    // On failure the error is passed up and state_ stays empty, so a later draw stops with "not
    // initialized".
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // Filled with the default block only so that the buffer exists; every draw overwrites it
    // before encoding its draw.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(device, "dof_params", DofParamsBlock{});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    // Marked fixed and never written again: the taps do not change after init.
    Result<gpu::Buffer> spiral = fullscreen::create_uniform_buffer(
        device, "dof_spiral", spiral_taps(), fullscreen::kFixedUniform);
    if (!spiral) {
        return std::unexpected(std::move(spiral.error()));
    }
    // Assigned only after all three creations succeeded, so state_ never holds a partial set.
    state_ = State{std::move(*pipeline), std::move(*params), std::move(*spiral),
                   fullscreen::create_linear_clamp_sampler(device, "dof_sampler")};
    return {};
}

Status PassDofBokeh::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                          const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassDofBokeh: not initialized");
    }
    // May be null; the focus point and focus scale below then fall back to the pass's own
    // focus_distance_ and focus_scale_.
    const RenderStateComponent* render_state = fullscreen::frame_render_state(frame);
    const DofParamsBlock block{
        focus_distance_,
        aperture_,
        focal_length_,
        sensor_size_,
        frame.frame_time_ms,
        render_state != nullptr ? render_state->dof_focus_point : focus_distance_,
        render_state != nullptr ? render_state->dof_focus_scale : focus_scale_,
        squeeze_x_,
    };
    // Queue writes take effect before the encoder's commands are submitted, so this frame's draw
    // reads this frame's block.
    pass_helpers::write_buffer(renderer.get_queue(), state_->params, block);

    // The inputs come as pointers from get_render_target_view and the output as an optional from
    // get_texture_view; any lookup that fails stops the frame fatally.
    const gpu::TextureView* color = renderer.get_render_target_view(input_color_);
    if (color == nullptr) {
        fatal_stop("PassDofBokeh: input_color missing");
    }
    const gpu::TextureView* depth = renderer.get_render_target_view(input_depth_);
    if (depth == nullptr) {
        fatal_stop("PassDofBokeh: input_depth missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassDofBokeh: output missing");
    }
    const std::array<WGPUBindGroupEntry, 5> entries{
        pass_helpers::texture_entry(0, *color),
        pass_helpers::texture_entry(1, *depth),
        pass_helpers::buffer_entry(2, state_->params),
        pass_helpers::sampler_entry(3, state_->sampler),
        pass_helpers::buffer_entry(4, state_->spiral),
    };
    // A new bind group for every draw, built from the views looked up in this call against the
    // layout made in init.
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layout, entries, "dof_bind_group");
    // Cleared to opaque black before the triangle writes the gathered rgb and the defocus alpha.
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
