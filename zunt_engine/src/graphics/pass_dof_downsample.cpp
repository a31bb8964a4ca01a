/*
 * Shrinks the input with one fullscreen draw. init asks the renderer's create_pipeline_v2 for a
 * pipeline whose only binding is the input texture. Each draw binds the current input view and
 * renders into the output. There are no uniforms or samplers: the shader reads texels with
 * textureLoad and clamps their coordinates to the edges.
 */
#include "graphics/pass_dof_downsample.hpp"

#include <array>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// If the output is a quarter of the input along each axis, output texel x has its centre at input
// coordinate 4x + 2. base is then 4x, and the loop covers input texels 4x to 4x + 3 exactly. A
// texel of luma 9 weighs 0.1 against 1 for a black one. Alpha is always written as 1.
constexpr std::string_view kDofDownsampleFragmentWgsl = R"(
@group(0) @binding(0) var input_tex: texture_2d<f32>;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let size = vec2<i32>(textureDimensions(input_tex));
    let maxc = size - vec2<i32>(1);
    let base = vec2<i32>(uv * vec2<f32>(size)) - vec2<i32>(2);
    var sum = vec3<f32>(0.0);
    var weight_sum = 0.0;
    for (var dy = 0; dy < 4; dy++) {
        for (var dx = 0; dx < 4; dx++) {
            let p = clamp(base + vec2<i32>(dx, dy), vec2<i32>(0), maxc);
            let s = textureLoad(input_tex, p, 0).rgb;
            let luma = dot(s, vec3<f32>(0.2126, 0.7152, 0.0722));
            let weight = 1.0 / (1.0 + luma);
            sum += s * weight;
            weight_sum += weight;
        }
    }
    return vec4<f32>(sum / max(weight_sum, 0.00001), 1.0);
}
)";

}  // namespace

PassDofDownsample::PassDofDownsample(std::string label, RendererTextureHandle input_color,
                                     RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)), input_color_(input_color), output_(output), format_(format) {}

Status PassDofDownsample::init(ZuntRenderer& renderer) {
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(
        fullscreen::pipeline_desc(label_, kDofDownsampleFragmentWgsl, format_, &fullscreen::kReplaceBlend,
                                  {fullscreen::texture_entry(0, false)}));
    // A failed pipeline leaves state_ empty, and draw then stops fatally.
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    state_ = std::move(*pipeline);
    return {};
}

Status PassDofDownsample::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                               const gpu::Texture&, const gpu::TextureView&, const PassFrame&) {
    if (!state_) {
        fatal_stop("PassDofDownsample: not initialized");
    }
    const gpu::TextureView* input = renderer.get_render_target_view(input_color_);
    if (input == nullptr) {
        fatal_stop("PassDofDownsample: input_color missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassDofDownsample: output missing");
    }
    // The single binding 0 is the input view; the frame argument is not needed because there are
    // no parameters.
    const std::array<WGPUBindGroupEntry, 1> entries{pass_helpers::texture_entry(0, *input)};
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->bind_group_layouts[0], entries, "dof_downsample_bg");
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline, group);
    return {};
}

}  // namespace zunt
