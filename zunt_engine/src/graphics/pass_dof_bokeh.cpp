#include "graphics/pass_dof_bokeh.hpp"

#include <array>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

constexpr std::string_view kFragmentWgsl = R"(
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

@group(0) @binding(0) var color_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: DofParams;
@group(0) @binding(3) var linear_sampler: sampler;

const GOLDEN_ANGLE: f32 = 2.3999631;
const MAX_SIZE: f32 = 10.0;

fn coc(d: f32) -> f32 {
    let fp = max(params.focus_point, 0.0001);
    return clamp((1.0 / fp - 1.0 / max(d, 0.0001)) * params.focus_scale, -1.0, 1.0);
}

fn depth_at(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(depth_tex));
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
    let z = depth_at(uv);
    let coc_abs = sqrt(abs(coc(z)));
    let centre_size = coc_abs * MAX_SIZE;
    if (centre_size < 0.5) {
        return vec4<f32>(centre, coc_abs * coc_abs);
    }
    let texel = 1.0 / vec2<f32>(textureDimensions(color_tex));
    let limit = min(MAX_SIZE, centre_size + 2.0);
    var sum = centre;
    var count = 1.0;
    var r = 0.5;
    var a = 0.0;
    while (r < limit) {
        let tc = uv + vec2<f32>(cos(a) * params.squeeze_x, sin(a)) * texel * r;
        let s = textureSampleLevel(color_tex, linear_sampler, tc, 0.0).rgb;
        let zs = depth_at(tc);
        var size = sqrt(abs(coc(zs))) * MAX_SIZE;
        // A sample behind the centre spreads at most twice the centre's size,
        // so sharp foreground edges keep clear of blurred background.
        if (zs > z) {
            size = clamp(size, 0.0, 2.0 * centre_size);
        }
        let m = smoothstep(r - 0.5, r + 0.5, size);
        sum += mix(sum / count, s, m);
        count += 1.0;
        a += GOLDEN_ANGLE;
        r += 0.5 / r;
    }
    return vec4<f32>(sum / count, coc_abs * coc_abs);
}
)";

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
    const std::array<WGPUBindGroupLayoutEntry, 4> entries{
        fullscreen::texture_entry(0, true),
        fullscreen::texture_entry(1, false),
        fullscreen::uniform_entry(2),
        fullscreen::filtering_sampler_entry(3),
    };
    Result<fullscreen::NamedPipeline> pipeline = fullscreen::create_named_pipeline(
        device, {"dof_bgl", "dof_pl", "dof_vs", "dof_fs", "dof_pipeline"}, kFragmentWgsl, format_,
        &fullscreen::kReplaceBlend, entries);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(device, "dof_params", DofParamsBlock{});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params),
                   fullscreen::create_linear_clamp_sampler(device, "dof_sampler")};
    return {};
}

Status PassDofBokeh::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                          const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassDofBokeh: not initialized");
    }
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
    pass_helpers::write_buffer(renderer.get_queue(), state_->params, block);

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
    const std::array<WGPUBindGroupEntry, 4> entries{
        pass_helpers::texture_entry(0, *color),
        pass_helpers::texture_entry(1, *depth),
        pass_helpers::buffer_entry(2, state_->params),
        pass_helpers::sampler_entry(3, state_->sampler),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layout, entries, "dof_bind_group");
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
