// The far and in-focus part of depth of field at reduced size: a golden-angle
// spiral gather whose radius follows each pixel's circle of confusion. Alpha
// says how strongly the pixel is defocused (0 in focus, 1 fully).
#pragma once

#include <optional>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// Uniform block `DofParams` (std140, 32 bytes). The shader reads only
// focus_point, focus_scale and squeeze_x.
struct DofParamsBlock {
    float focus_distance = 6.0f;
    float aperture = 2.0f;
    float focal_length = 50.0f;
    float sensor_size = 36.0f;
    float time_s = 0.0f;  // the frame time handed to the pass (milliseconds)
    float focus_point = 6.0f;
    float focus_scale = 3.0f;
    float squeeze_x = 0.5f;
};
static_assert(sizeof(DofParamsBlock) == 32);

class PassDofBokeh final : public Pass {
  public:
    // `input_color`: the downsampled HDR image; `input_depth`: linear depth
    // (any size); `output`: the size of `input_color`.
    PassDofBokeh(std::string label, RendererTextureHandle input_color,
                 RendererTextureHandle input_depth, RendererTextureHandle output,
                 WGPUTextureFormat format);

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
        gpu::Buffer spiral;  // the gather's taps, written once
        gpu::Sampler sampler;
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle input_color_;
    RendererTextureHandle input_depth_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
    // Without a render state the focus point is focus_distance_ and the
    // focus scale focus_scale_; the lens values only fill the block.
    float focus_distance_ = 6.0f;
    float aperture_ = 2.0f;
    float focal_length_ = 50.0f;
    float sensor_size_ = 36.0f;
    float focus_scale_ = 3.0f;
    // Horizontal squeeze of the gather: samples spread half as far along x.
    float squeeze_x_ = 0.5f;
};

}  // namespace zunt
