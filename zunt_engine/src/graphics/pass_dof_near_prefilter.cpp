/*
 * Builds the foreground layer for the near blur in one fullscreen draw. init builds a pipeline
 * from the DofNearParams source and the prefilter entry point, bound to the colour texture, the
 * depth texture and a params buffer, with no sampler. Each draw rewrites the params from the
 * frame's render state and draws into the output, cleared to transparent black.
 */
#include "graphics/pass_dof_near_prefilter.hpp"

#include <array>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Gathers the 10 × 10 block of colour texels from uv × size − 5 to + 4, with depth read at the
// same texel clamped to the depth texture's own edge. A mask ramps from 0 to 1 as the negative
// part of coc rises from near_cut − 0.1 to near_cut. Both sums are divided by the fixed 100, not
// by mask_sum: 25 texels of mask 1 give alpha 0.25 and rgb a quarter of their mean, so rgb / alpha
// is that mean. With either scale zero, every texel is transparent black.
constexpr std::string_view kDofNearPrefilterFragmentWgsl = R"(
@group(0) @binding(0) var color_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: DofNearParams;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    if (params.focus_scale == 0.0 || params.near_blur_scale == 0.0) {
        return vec4<f32>(0.0);
    }
    let size = vec2<i32>(textureDimensions(color_tex));
    let maxc = size - vec2<i32>(1);
    let depth_max = vec2<i32>(textureDimensions(depth_tex)) - vec2<i32>(1);
    let base = vec2<i32>(uv * vec2<f32>(size)) - vec2<i32>(5);
    var sum = vec3<f32>(0.0);
    var mask_sum = 0.0;
    for (var dy = 0; dy < 10; dy++) {
        for (var dx = 0; dx < 10; dx++) {
            let p = clamp(base + vec2<i32>(dx, dy), vec2<i32>(0), maxc);
            let d = max(textureLoad(depth_tex, min(p, depth_max), 0).r, 0.0001);
            let near_amount = clamp(max(-coc(d), 0.0), 0.0, 1.0);
            let mask = smoothstep(params.near_cut - 0.1, params.near_cut, near_amount);
            // Texels outside the foreground add nothing: their colour is not read.
            if (mask > 0.0) {
                sum += textureLoad(color_tex, p, 0).rgb * mask;
                mask_sum += mask;
            }
        }
    }
    return vec4<f32>(sum / 100.0, mask_sum / 100.0);
}
)";

}  // namespace

PassDofNearPrefilter::PassDofNearPrefilter(std::string label, RendererTextureHandle input_color,
                                           RendererTextureHandle input_depth,
                                           RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)),
      input_color_(input_color),
      input_depth_(input_depth),
      output_(output),
      format_(format) {}

Status PassDofNearPrefilter::init(ZuntRenderer& renderer) {
    const std::string fragment = std::string(kDofNearParamsWgsl) + std::string(kDofNearPrefilterFragmentWgsl);
    // Both textures are marked false, since the shader reads them only with textureLoad.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, fragment, format_, &fullscreen::kReplaceBlend,
        {fullscreen::texture_entry(0, false), fullscreen::texture_entry(1, false),
         fullscreen::uniform_entry(2)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // Filled for a null render state until the first draw rewrites it; the last two arguments, 1
    // and 0, match the call in draw.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(renderer.get_device(), "dof_near_prefilter_params",
                                          dof_near_params(nullptr, settings_, 1.0f, 0.0f));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params)};
    return {};
}

Status PassDofNearPrefilter::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                                  const gpu::Texture&, const gpu::TextureView&,
                                  const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassDofNearPrefilter: not initialized");
    }
    // Rewritten every frame; the render state is passed on as it is, and may be null.
    pass_helpers::write_buffer(
        renderer.get_queue(), state_->params,
        dof_near_params(fullscreen::frame_render_state(frame), settings_, 1.0f, 0.0f));

    const gpu::TextureView* color = renderer.get_render_target_view(input_color_);
    if (color == nullptr) {
        fatal_stop("PassDofNearPrefilter: input_color missing");
    }
    const gpu::TextureView* depth = renderer.get_render_target_view(input_depth_);
    if (depth == nullptr) {
        fatal_stop("PassDofNearPrefilter: input_depth missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassDofNearPrefilter: output missing");
    }
    const std::array<WGPUBindGroupEntry, 3> entries{
        pass_helpers::texture_entry(0, *color),
        pass_helpers::texture_entry(1, *depth),
        pass_helpers::buffer_entry(2, state_->params),
    };
    const gpu::BindGroup group =
        pass_helpers::make_bind_group(renderer.get_device(), state_->pipeline.bind_group_layouts[0],
                                      entries, "dof_near_prefilter_bg");
    // Cleared to transparent black, so a texel the shader leaves empty counts as no foreground.
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 0.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
