/*
 * Runs the horizontal blur as one fullscreen draw. Its fragment module joins three WGSL pieces:
 * the DofNearParams source, the shared near_blur source and a short entry point that returns
 * near_blur(uv). init builds the pipeline, a params buffer and a linear clamp sampler. Each draw
 * rewrites the params from the frame's render state, binds the near layer, params and sampler, and
 * draws into the output.
 */
#include "graphics/pass_dof_near_blur_h.hpp"

#include <array>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// The composite pass declares near_tex, params and near_sampler under these same names, at other
// binding numbers, before it also calls near_blur.
constexpr std::string_view kDofNearBlurHFragmentWgsl = R"(
@group(0) @binding(0) var near_tex: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: DofNearParams;
@group(0) @binding(2) var near_sampler: sampler;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    return near_blur(uv);
}
)";

}  // namespace

PassDofNearBlurH::PassDofNearBlurH(std::string label, RendererTextureHandle input_near,
                                   RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)), input_near_(input_near), output_(output), format_(format) {}

Status PassDofNearBlurH::init(ZuntRenderer& renderer) {
    const std::string fragment = std::string(kDofNearParamsWgsl) + std::string(kDofNearBlurWgsl) +
                                 std::string(kDofNearBlurHFragmentWgsl);
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(
        fullscreen::pipeline_desc(label_, fragment, format_, &fullscreen::kReplaceBlend,
                                  {fullscreen::texture_entry(0, true), fullscreen::uniform_entry(1),
                                   fullscreen::filtering_sampler_entry(2)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // Holds the block for a null render state until the first draw rewrites it. The last two
    // arguments, 1 and 0, are the same here and in draw; the composite passes 0 and 1 instead.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(renderer.get_device(), "dof_near_blur_h_params",
                                          dof_near_params(nullptr, settings_, 1.0f, 0.0f));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{
        std::move(*pipeline), std::move(*params),
        fullscreen::create_linear_clamp_sampler(renderer.get_device(), "dof_near_blur_h_sampler")};
    return {};
}

Status PassDofNearBlurH::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                              const gpu::Texture&, const gpu::TextureView&,
                              const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassDofNearBlurH: not initialized");
    }
    // The frame's render state is passed on as it is, and may be null.
    pass_helpers::write_buffer(
        renderer.get_queue(), state_->params,
        dof_near_params(fullscreen::frame_render_state(frame), settings_, 1.0f, 0.0f));

    const gpu::TextureView* near = renderer.get_render_target_view(input_near_);
    if (near == nullptr) {
        fatal_stop("PassDofNearBlurH: input_near missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassDofNearBlurH: output missing");
    }
    const std::array<WGPUBindGroupEntry, 3> entries{
        pass_helpers::texture_entry(0, *near),
        pass_helpers::buffer_entry(1, state_->params),
        pass_helpers::sampler_entry(2, state_->sampler),
    };
    const gpu::BindGroup group =
        pass_helpers::make_bind_group(renderer.get_device(), state_->pipeline.bind_group_layouts[0],
                                      entries, "dof_near_blur_h_bg");
    // Cleared to transparent black, unlike the composite, which clears to opaque black.
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 0.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
