// Upsamples the blurred half-resolution ambient obscurance with depth-aware
// weights and removes the occluded share of the image-based ambient light
// from the HDR image. The render state's `ssao_debug_mode` shows the parts
// instead: 1 the visibility as grey (background white), 2 the ambient term,
// 3 the ambient light removed; any other value draws normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `SsaoApplyParams` (std140, 48 bytes).
struct SsaoApplyParamsBlock {
    float strength = 1.0f;
    float sigma_depth_rel = 0.01f;  // depth sigma as a share of the pixel's depth
    float depth_mul = 0.0f;
    float depth_add = 1.0f;
    uint32_t debug_mode = 0;
    uint32_t padding0[3] = {0, 0, 0};
    float pad[3] = {0.0f, 0.0f, 0.0f};
    uint32_t padding1 = 0;
};
static_assert(sizeof(SsaoApplyParamsBlock) == 48);
static_assert(offsetof(SsaoApplyParamsBlock, pad) == 32);

// A plain record that the render driver fills field by field; the GPU
// state stays private and absent until init.
class PassSsaoApply final : public Pass {
  public:
    std::string label = "ssao_apply";
    RendererTextureHandle input_color = kNullRendererTexture;    // HDR colour
    RendererTextureHandle input_ambient = kNullRendererTexture;  // ambient term, rgb
    RendererTextureHandle input_ssao = kNullRendererTexture;     // blurred AO, half size
    RendererTextureHandle input_depth = kNullRendererTexture;    // the scene's depth
    RendererTextureHandle output = kNullRendererTexture;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float;

    std::string get_label() const override { return label; }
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

    std::optional<State> state_;
};

}  // namespace zunt
