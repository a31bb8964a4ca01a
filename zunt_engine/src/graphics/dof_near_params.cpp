/*
 * Builds the per-frame parameter block for the near-field depth-of-field passes and holds WGSL
 * text that those passes paste into their shaders. The WGSL uses `params`, `near_tex` and
 * `near_sampler` without declaring them, so any shader that includes it must provide those names
 * itself.
 */
#include "graphics/dof_near_params.hpp"

#include <algorithm>

namespace zunt {

DofNearParamsBlock dof_near_params(const RenderStateComponent* render_state,
                                   const DofNearSettings& settings, float blur_dir_x,
                                   float blur_dir_y) {
    DofNearParamsBlock block;
    block.focus_point = render_state != nullptr ? render_state->dof_focus_point : 6.0f;
    block.focus_scale = render_state != nullptr ? render_state->dof_focus_scale : 3.0f;
    const float blur_scale =
        render_state != nullptr ? render_state->dof_near_blur_scale : settings.near_blur_scale;
    block.near_blur_scale = std::max(blur_scale, 0.0f);
    const float cut = render_state != nullptr ? render_state->dof_near_cut : settings.near_cut;
    // Worked values: a cut of 1.5 becomes 1.0 and 0.4 stays 0.4. A cut of 0, or of -2, falls back
    // to 0.9, and so does a NaN cut, since NaN also fails the > 0 test.
    block.near_cut = cut > 0.0f ? std::min(cut, 1.0f) : 0.9f;
    // A blur scale of 1 gives sigma 2.7 texels. From about 1.48 upward sigma stays at 4. Below
    // about 0.0185, sigma drops under the shader's 0.05 cutoff and the blur is skipped.
    block.near_sigma_px = std::clamp(2.7f * block.near_blur_scale, 0.0f, 4.0f);
    block.debug_near = settings.debug_near;
    block.blur_dir[0] = blur_dir_x;
    block.blur_dir[1] = blur_dir_y;
    return block;
}

// Worked coc: with focus 6 and scale 3, depth 3 gives (1/6 − 1/3) × 3 = −0.5. Points nearer than
// the focus come out negative, and the clamp keeps every result in [-1, 1].
const std::string_view kDofNearParamsWgsl = R"(
struct DofNearParams {
    focus_point: f32,
    focus_scale: f32,
    near_blur_scale: f32,
    near_cut: f32,
    near_sigma_px: f32,
    debug_near: u32,
    blur_dir: vec2<f32>,
};

fn coc(d: f32) -> f32 {
    let fp = max(params.focus_point, 0.0001);
    return clamp((1.0 / fp - 1.0 / max(d, 0.0001)) * params.focus_scale, -1.0, 1.0);
}
)";

// The step is 3σ/12, so the outermost taps at ±12 land exactly at ±3σ. For example, σ = 2.7 gives
// steps of 0.675 texels. Dividing by the weight sum normalises the truncated Gaussian.
const std::string_view kDofNearBlurWgsl = R"(
fn near_blur(uv: vec2<f32>) -> vec4<f32> {
    let sigma = params.near_sigma_px;
    if (params.focus_scale == 0.0 || params.near_blur_scale == 0.0 || sigma < 0.05) {
        return textureSampleLevel(near_tex, near_sampler, uv, 0.0);
    }
    // 25 taps covering three sigmas on either side.
    let step = 3.0 * sigma / 12.0;
    let unit = params.blur_dir / vec2<f32>(textureDimensions(near_tex));
    var sum = vec4<f32>(0.0);
    var weight_sum = 0.0;
    for (var i = -12; i <= 12; i++) {
        let d = f32(i) * step;
        let x = d / sigma;
        let g = exp(-0.5 * x * x);
        sum += textureSampleLevel(near_tex, near_sampler, uv + unit * d, 0.0) * g;
        weight_sum += g;
    }
    return sum / max(weight_sum, 0.00001);
}
)";

}  // namespace zunt
