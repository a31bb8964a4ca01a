// The first pass of the chain: fills its output (the HDR target) with a
// procedural sky gradient seen from the active camera.
//
// The opaque PBR pass loads this result and draws the environment map over
// every pixel that no geometry covers, so with the engine's chain the
// gradient shows nowhere; the pass still runs and is timed every frame.
#pragma once

#include <optional>
#include <string>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class PassSkybox final : public Pass {
  public:
    PassSkybox(std::string label, RendererTextureHandle output, WGPUTextureFormat format);

    std::string get_label() const override { return label_; }
    // Layout "sky_cam_bgl", pipeline layout "sky_pl", modules "sky_vs" and
    // "sky_fs", pipeline "sky_pipeline" (one colour target of the pass's
    // format, no blending, no depth), the 80-byte block
    // "sky_cam_buf" and its bind group "sky_cam_bg". Replaces an earlier
    // state.
    Status init(ZuntRenderer& renderer) override;
    // Clears the output to (0, 0, 0, 1), then draws one full-screen triangle
    // inside the camera's viewport. Stops the program when not initialised
    // ("PassSkybox: not initialized"), when the camera entity has no camera
    // or no transform, and when the output has no view ("PassSkybox:
    // hdr_target missing").
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

  private:
    struct State {
        fullscreen::NamedPipeline pipeline;
        gpu::Buffer camera_buffer;  // SkyBlock
        gpu::BindGroup bind_group;
    };

    std::string label_;
    std::optional<State> state_;
    RendererTextureHandle output_;
    WGPUTextureFormat format_;
};

}  // namespace zunt
