// Screen-space ambient obscurance at half resolution: ambient visibility (1
// unoccluded) in r and the half-resolution linear depth in g, from eight
// spiral samples per pixel around a normal rebuilt from the depth buffer.
#pragma once

#include <optional>
#include <string>

#include "ecs/component_storage.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// The ambient-occlusion tunables of the render state, made safe: strength in
// [0, 1]; radius (view-space units), intensity and power positive.
struct SsaoKnobs {
    float strength = 1.0f;
    float radius = 0.5f;
    float intensity = 1.0f;
    float power = 1.5f;
};

// From the `RenderStateComponent`, or from 1.0, 0.5, 1.0, 1.5 without one; a
// radius, intensity or power that is not positive takes that default.
SsaoKnobs ssao_knobs(const GlobalComponents& global_components);

// Uniform block `SsaoParams` (std140, 32 bytes).
struct SsaoParamsBlock {
    float depth_mul = 0.0f;
    float depth_add = 1.0f;
    float tan_half_x = 1.0f;  // aspect * tan(fov_y / 2)
    float tan_half_y = 1.0f;  // tan(fov_y / 2)
    float radius = 0.5f;
    float intensity = 1.0f;
    float power = 1.5f;
    float pad = 0.0f;
};
static_assert(sizeof(SsaoParamsBlock) == 32);

class PassSsao final : public Pass {
  public:
    // `input_depth`: the scene's depth texture; `output`: an Rg32Float target
    // of half its size.
    PassSsao(std::string label, RendererTextureHandle input_depth, RendererTextureHandle output,
             WGPUTextureFormat format);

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
    RendererTextureHandle input_depth_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
};

}  // namespace zunt
