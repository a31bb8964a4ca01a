/*
 * Runs one pass of a separable depth-aware blur over the AO texture, whose g channel passes
 * through unchanged for the next pass. init bakes the direction and sigmas into a uniform buffer
 * that draw never rewrites. draw binds the input target and fills the output with one fullscreen
 * triangle.
 */
#include "graphics/pass_ssao_blur.hpp"

#include <array>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Taps sit at c + d * j for j from -4 to 4, clamped so edges repeat; blur_dir is cast to integers,
// so steps are whole texels. A texel with depth 0 or less is returned as is. slope is the central
// difference of the taps at -1 and +1, so tap j is compared with z0 + slope * j and a tilted
// surface keeps its neighbours. With sigma_px 2 the outermost taps get a spatial factor of exp(-16
// / 8), about 0.135, while the centre always weighs 1.
constexpr std::string_view kSsaoBlurFragmentWgsl = R"(
struct SsaoBlurParams {
    blur_dir: vec2<f32>,
    sigma_px: f32,
    sigma_depth_rel: f32,
};

@group(0) @binding(0) var input_tex: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: SsaoBlurParams;

fn load_clamped(p: vec2<i32>, maxc: vec2<i32>) -> vec4<f32> {
    return textureLoad(input_tex, clamp(p, vec2<i32>(0), maxc), 0);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let size = vec2<i32>(textureDimensions(input_tex));
    let maxc = size - vec2<i32>(1);
    let c = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0), maxc);
    let d = vec2<i32>(params.blur_dir);
    let centre = textureLoad(input_tex, c, 0);
    let z0 = centre.g;
    if (z0 <= 0.0) {
        return centre;
    }
    var taps: array<vec4<f32>, 9>;
    var unoccluded = true;
    for (var j = -4; j <= 4; j++) {
        var tap = centre;
        if (j != 0) {
            tap = load_clamped(c + d * j, maxc);
        }
        taps[j + 4] = tap;
        unoccluded = unoccluded && tap.r == 1.0;
    }
    // Nine unoccluded taps average to 1 whatever their weights (the sum of
    // the weights over itself, at least the centre's 1): most texels skip
    // the weights.
    if (unoccluded) {
        return vec4<f32>(1.0, z0, 0.0, 0.0);
    }
    let slope = 0.5 * (taps[5].g - taps[3].g);
    let sigma_d = max(params.sigma_depth_rel * z0, 0.001);
    let spatial = 2.0 * params.sigma_px * params.sigma_px;
    let ranged = 2.0 * sigma_d * sigma_d;
    var sum = 0.0;
    var weight_sum = 0.0;
    for (var j = -4; j <= 4; j++) {
        let tap = taps[j + 4];
        let fj = f32(j);
        let dz = tap.g - (z0 + slope * fj);
        let weight = exp(-(fj * fj) / spatial - (dz * dz) / ranged);
        sum += tap.r * weight;
        weight_sum += weight;
    }
    return vec4<f32>(sum / max(weight_sum, 0.00001), z0, 0.0, 0.0);
}
)";

}  // namespace

PassSsaoBlur::PassSsaoBlur(std::string label, RendererTextureHandle input,
                           RendererTextureHandle output, WGPUTextureFormat format,
                           float direction_x, float direction_y)
    : label_(std::move(label)),
      input_(input),
      output_(output),
      direction_{direction_x, direction_y},
      format_(format) {}

// The direction is fixed here: draw never writes the buffer and direction_ is set only by the
// constructor, so a new direction needs a new pass. state_ changes only after both resources
// exist.
Status PassSsaoBlur::init(ZuntRenderer& renderer) {
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, kSsaoBlurFragmentWgsl, format_, nullptr,
        {fullscreen::texture_entry(0, false), fullscreen::uniform_entry(1)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    SsaoBlurParamsBlock block;
    block.blur_dir[0] = direction_[0];
    block.blur_dir[1] = direction_[1];
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(renderer.get_device(), "ssao_blur_params", block);
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    state_ = State{std::move(*pipeline), std::move(*params)};
    return {};
}

// The frame is ignored because every parameter was fixed at init; a missing input or output target
// stops the program.
Status PassSsaoBlur::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                          const gpu::Texture&, const gpu::TextureView&, const PassFrame&) {
    if (!state_) {
        fatal_stop("PassSsaoBlur: not initialized");
    }
    const gpu::TextureView* input = renderer.get_render_target_view(input_);
    if (input == nullptr) {
        fatal_stop("PassSsaoBlur: input missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(output_);
    if (!output) {
        fatal_stop("PassSsaoBlur: output missing");
    }
    const std::array<WGPUBindGroupEntry, 2> entries{
        pass_helpers::texture_entry(0, *input),
        pass_helpers::buffer_entry(1, state_->params),
    };
    // Built at each draw from the current input view.
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts[0], entries, "ssao_blur_bg");
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{1.0, 1.0, 1.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
