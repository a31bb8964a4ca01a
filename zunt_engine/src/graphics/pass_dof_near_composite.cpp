/*
 * Produces the final depth-of-field layer in one fullscreen draw. Its module joins the
 * DofNearParams source, the shared near_blur source and an entry point. When focus_scale and
 * near_blur_scale are both non-zero, that entry blurs the near layer and lays it over the far
 * result with the over rule. init builds the pipeline, a params buffer and a sampler. Each draw
 * rewrites the params, looks up the near, far and output views, binds them and draws.
 */
#include "graphics/pass_dof_near_composite.hpp"

#include <array>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Near alpha 0.5 over far alpha 0.2 gives out_a = 0.5 + 0.2 × 0.5 = 0.6, and the near colour then
// gets 0.5 / 0.6 ≈ 0.83 of out_rgb. With either scale zero, blurred stays 0, so na is 0 and the
// output is the far texel unchanged. Dividing rgb by alpha undoes coverage weighting such as the
// prefilter's. The far result is read with textureLoad at the nearest texel of its own size.
constexpr std::string_view kDofNearCompositeFragmentWgsl = R"(
@group(0) @binding(0) var near_tex: texture_2d<f32>;
@group(0) @binding(1) var far_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: DofNearParams;
@group(0) @binding(3) var near_sampler: sampler;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let far_size = vec2<i32>(textureDimensions(far_tex));
    let far_texel = clamp(vec2<i32>(uv * vec2<f32>(far_size)), vec2<i32>(0),
                          far_size - vec2<i32>(1));
    let far = textureLoad(far_tex, far_texel, 0);
    var blurred = vec4<f32>(0.0);
    if (params.focus_scale != 0.0 && params.near_blur_scale != 0.0) {
        blurred = near_blur(uv);
    }
    let na = clamp(blurred.a, 0.0, 1.0);
    let near_colour = blurred.rgb / max(blurred.a, 0.00001);
    let out_a = na + far.a * (1.0 - na);
    let out_rgb = mix(far.rgb, near_colour, na / max(out_a, 0.00001));
    return vec4<f32>(out_rgb, out_a);
}
)";

}  // namespace

PassDofNearComposite::PassDofNearComposite(std::string label, RendererTextureHandle input_near,
                                           RendererTextureHandle input_far,
                                           RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)),
      input_near_(input_near),
      input_far_(input_far),
      output_(output),
      format_(format) {}

Status PassDofNearComposite::init(ZuntRenderer& renderer) {
    const std::string fragment = std::string(kDofNearParamsWgsl) + std::string(kDofNearBlurWgsl) +
                                 std::string(kDofNearCompositeFragmentWgsl);
    // Only the near layer, sampled through near_sampler, is marked true; far is read with
    // textureLoad alone.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, fragment, format_, &fullscreen::kReplaceBlend,
        {fullscreen::texture_entry(0, true), fullscreen::texture_entry(1, false),
         fullscreen::uniform_entry(2), fullscreen::filtering_sampler_entry(3)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // Filled for a null render state until the first draw rewrites it; the last two arguments, 0
    // and 1, match the call in draw.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(renderer.get_device(), "dof_near_composite_params",
                                          dof_near_params(nullptr, settings_, 0.0f, 1.0f));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params),
                   fullscreen::create_linear_clamp_sampler(renderer.get_device(),
                                                           "dof_near_composite_sampler")};
    return {};
}

Status PassDofNearComposite::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                                  const gpu::Texture&, const gpu::TextureView&,
                                  const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassDofNearComposite: not initialized");
    }
    // Rewritten every frame; a null render state is passed on as it is.
    pass_helpers::write_buffer(
        renderer.get_queue(), state_->params,
        dof_near_params(fullscreen::frame_render_state(frame), settings_, 0.0f, 1.0f));

    const gpu::TextureView* near = renderer.get_render_target_view(input_near_);
    if (near == nullptr) {
        fatal_stop("PassDofNearComposite: input_near missing");
    }
    const gpu::TextureView* far = renderer.get_render_target_view(input_far_);
    if (far == nullptr) {
        fatal_stop("PassDofNearComposite: input_far missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassDofNearComposite: output missing");
    }
    const std::array<WGPUBindGroupEntry, 4> entries{
        pass_helpers::texture_entry(0, *near),
        pass_helpers::texture_entry(1, *far),
        pass_helpers::buffer_entry(2, state_->params),
        pass_helpers::sampler_entry(3, state_->sampler),
    };
    const gpu::BindGroup group =
        pass_helpers::make_bind_group(renderer.get_device(), state_->pipeline.bind_group_layouts[0],
                                      entries, "dof_near_composite_bg");
    // Cleared to opaque black before the triangle writes the combined colour and coverage.
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
