// Converts the scene's depth buffer into linear view-space depth (world
// units along the view axis: near at the near plane, far at the far plane)
// for the depth-of-field and motion-blur passes.
#pragma once

#include <optional>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `DepthUnpack` (std140, 16 bytes).
struct DepthUnpackBlock {
    float depth_mul = 0.0f;
    float depth_add = 1.0f;
    float pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(DepthUnpackBlock) == 16);

class PassLinearizeDepth final : public Pass {
  public:
    // `depth`: the scene's depth texture; `depth_copy_target`: a one-channel
    // float target (R16Float in the chain) of the same size.
    PassLinearizeDepth(std::string label, RendererTextureHandle depth,
                       RendererTextureHandle depth_copy_target, WGPUTextureFormat format);

    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    // Made by init; the renderer owns the targets.
    struct State {
        fullscreen::NamedPipeline pipeline;
        gpu::Buffer params;
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle depth_;
    RendererTextureHandle depth_copy_target_;
    WGPUTextureFormat format_;
};

}  // namespace zunt
