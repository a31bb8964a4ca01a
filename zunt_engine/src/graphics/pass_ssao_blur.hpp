// One direction of the depth-aware blur of the half-resolution ambient
// obscurance (visibility in r, linear depth in g): nine taps along the
// direction, weighted by distance and by how far each tap's depth lies from
// the plane through the centre's depth and slope.
#pragma once

#include <optional>
#include <string>

#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `SsaoBlurParams` (std140, 16 bytes), fixed at init.
struct SsaoBlurParamsBlock {
    float blur_dir[2] = {1.0f, 0.0f};
    float sigma_px = 2.0f;          // spatial sigma in texels
    float sigma_depth_rel = 0.02f;  // depth sigma as a share of the centre's depth
};
static_assert(sizeof(SsaoBlurParamsBlock) == 16);

class PassSsaoBlur final : public Pass {
  public:
    // `direction`: (1, 0) horizontal or (0, 1) vertical, in texels.
    PassSsaoBlur(std::string label, RendererTextureHandle input, RendererTextureHandle output,
                 WGPUTextureFormat format, float direction_x, float direction_y);

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    // Made by init; the renderer owns the targets.
    struct State {
        PipelineV2 pipeline;
        gpu::Buffer params;
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle input_;
    RendererTextureHandle output_;
    float direction_[2];
    WGPUTextureFormat format_;
};

}  // namespace zunt
