// The parameter block shared by the three foreground (near-field) passes of
// depth of field, and the WGSL they share.
#pragma once

#include <cstdint>
#include <string_view>

#include "ecs/components/render_state_component.hpp"

namespace zunt {

// Uniform block `DofNearParams` (std140, 32 bytes).
struct DofNearParamsBlock {
    float focus_point = 6.0f;
    float focus_scale = 3.0f;
    float near_blur_scale = 1.0f;
    float near_cut = 0.9f;       // near amount where the foreground mask is full
    float near_sigma_px = 2.7f;  // Gaussian sigma in texels of the near texture
    uint32_t debug_near = 0;
    float blur_dir[2] = {1.0f, 0.0f};
};
static_assert(sizeof(DofNearParamsBlock) == 32);

// The pass's constructor defaults.
struct DofNearSettings {
    float near_blur_scale = 1.0f;
    float near_cut = 0.9f;
    uint32_t debug_near = 0;
};

// The block for this frame: the render state's focus point, focus scale,
// near blur scale and near cut, or without one 6.0, 3.0 and the pass's own
// values; the blur scale kept at or above 0, a cut above 1 taken as 1 and
// one at or below 0 as 0.9, sigma = clamp(2.7 * blur scale, 0, 4).
DofNearParamsBlock dof_near_params(const RenderStateComponent* render_state,
                                   const DofNearSettings& settings, float blur_dir_x,
                                   float blur_dir_y);

// WGSL: the `DofNearParams` struct and the circle of confusion `coc(d)` of
// the module's `params`; in kDofNearBlurWgsl, `near_blur(uv)`: the
// 25-tap Gaussian along `params.blur_dir` over `near_tex` sampled with
// `near_sampler`, or the plain sample when the layer is off or sigma is
// below 0.05.
extern const std::string_view kDofNearParamsWgsl;
extern const std::string_view kDofNearBlurWgsl;

}  // namespace zunt
