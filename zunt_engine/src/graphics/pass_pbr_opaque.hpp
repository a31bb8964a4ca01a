// The opaque PBR pass: draws every visible renderable of the active scene
// whose opacity is at least 1 (and whose scale is not exactly zero),
// instanced per material and mesh, writing HDR colour, screen-space velocity
// and the image-based ambient term; then draws the environment map behind
// the geometry, over every pixel that no geometry covered.
//
// State kept across frames: the draw list's groups, batches and previous
// transforms, the previous view-projection, the textures the IBL and
// background bind groups were built from.
#pragma once

#include <optional>
#include <string>

#include <glm/mat4x4.hpp>

#include "graphics/pass.hpp"
#include "graphics/pbr_pass_core.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class PassPBROpaque final : public Pass {
  public:
    // A handle of version 0 counts as absent (for `output`: draw to the
    // surface; for `depth`: init creates "pass_pbr_opaque_depth").
    PassPBROpaque(RendererTextureHandle output, RendererTextureHandle depth,
                  RendererTextureHandle velocity);

    void set_ambient(RendererTextureHandle ambient) { core_.targets().ambient = ambient; }
    // Clear (to (0, 0, 0, 1), the default) or Load: the chain loads what
    // the sky pass left.
    void set_hdr_load_op(WGPULoadOp load) { hdr_load_ = load; }

    std::string get_label() const override { return "pass_pbr_opaque"; }
    // The PBR pipeline "pass_pbr_opaque_pipeline" (replace blending, depth
    // writes, compare Less, back faces culled), its buffers and bind groups,
    // the fallback textures, and the background pipeline
    // "pass_pbr_opaque_bg_pipeline" with its fallback environment.
    Status init(ZuntRenderer& renderer) override;
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                const PassFrame& frame) override;

    const PbrDrawList& draw_list() const { return core_.draw_list(); }
    // None until the first frame has been drawn.
    const std::optional<glm::mat4>& previous_view_projection() const {
        return previous_view_projection_;
    }

  private:
    struct Background {
        PipelineV2 pipeline;
        gpu::Buffer buffer;  // "pass_pbr_opaque_bg_camera"
        gpu::Sampler sampler;
        gpu::BindGroup bind_group;
    };

    void refresh_background(ZuntRenderer& renderer, RendererTextureHandle environment);

    PbrPassCore core_;
    std::optional<Background> background_;
    RendererTextureHandle cached_environment_;
    std::optional<glm::mat4> previous_view_projection_;
    WGPULoadOp hdr_load_ = WGPULoadOp_Clear;
};

}  // namespace zunt
