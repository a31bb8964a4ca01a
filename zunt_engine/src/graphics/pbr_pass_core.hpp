// The part of a PBR pass that the opaque and the translucent pass share: the
// GPU state (PBR pipeline, camera, scene and per-draw buffers, bind groups,
// samplers, fallback textures, a depth target of its own when none is
// given), the image-based-lighting refresh, the frame's uniform blocks, the
// gathering and upload of the draw list, the render pass with its
// attachments and viewport, and the instanced draws.
//
// Every attachment of the render pass follows the render size (the chain's
// "hdr_target", "velocity", "ambient" and "scene_depth" and the pass's own
// depth do), and the viewport is kept inside them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/render_state_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "ecs/systems/repeat_throttle.hpp"
#include "graphics/camera_uniform.hpp"
#include "graphics/pass.hpp"
#include "graphics/pass_viewport.hpp"
#include "graphics/pbr_draw_list.hpp"
#include "graphics/pbr_pipeline.hpp"
#include "handles.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

struct PbrPassConfig {
    // Labels: "{name}_pipeline", "{name}_camera_buffer", "{name}_render_pass"...
    std::string_view name;
    // Named in the program's stop messages, e.g. "PassPBROpaque".
    std::string_view type_name;
    // Put before the fallback textures' labels ("diffuse_ibl_fallback").
    std::string_view fallback_prefix;
    PbrDrawList::Selection selection = PbrDrawList::Selection::Opaque;
};

struct PbrPassTargets {
    // None: the frame's surface.
    std::optional<RendererTextureHandle> output;
    // None: init creates one ("{name}_depth").
    std::optional<RendererTextureHandle> depth;
    std::optional<RendererTextureHandle> velocity;
    std::optional<RendererTextureHandle> ambient;
};

// A handle whose version is 0 counts as absent.
std::optional<RendererTextureHandle> given_target(RendererTextureHandle handle);

class PbrPassCore {
  public:
    PbrPassCore(PbrPassConfig config, PbrPassTargets targets);

    PbrPassTargets& targets() { return targets_; }
    const PbrPassTargets& targets() const { return targets_; }
    bool initialized() const { return state_.has_value(); }
    const PbrDrawList& draw_list() const { return draw_list_; }

    // The PBR pipeline (its colour targets and depth state given by the pass),
    // buffers, samplers, fallback textures and the globals bind group; a
    // depth target when none is given. Replaces an earlier state.
    Status init(ZuntRenderer& renderer, std::vector<std::optional<WGPUColorTargetState>> targets,
                const WGPUDepthStencilState& depth);

    // What `prepare` found for the frame.
    struct FrameView {
        const CameraComponent* camera = nullptr;
        const TransformComponent* transform = nullptr;
        const RenderStateComponent* render_state = nullptr;
    };

    // Steps before recording: the storage and render-state lookups (their
    // errors are returned), the IBL refresh, the camera block (with the given
    // previous view-projection) and the scene block, the gathering (sorted
    // back to front for the translucent selection), the layout and the upload
    // of the per-draw records. Without a previous view-projection (the first
    // frame) the current one stands in, so no motion is made up.
    Result<FrameView> prepare(ZuntRenderer& renderer, const PassFrame& frame,
                              const std::optional<glm::mat4>& previous_view_projection);

    // Begins the render pass: HDR, velocity and ambient at slots 0, 1, 2
    // (absent ones left out), the HDR one with `hdr_load`, the other two
    // with `others_load` (cleared to (0, 0, 0, 1)); the depth target cleared
    // to 1.0. Sets the viewport and scissor of the camera and records the
    // instanced draws.
    gpu::RenderPassEncoder begin_and_draw(const gpu::CommandEncoder& encoder,
                                          ZuntRenderer& renderer,
                                          const gpu::TextureView& surface_view,
                                          const PassFrame& frame, const FrameView& view,
                                          WGPULoadOp hdr_load, WGPULoadOp others_load);

    // The view-projection written by the last `prepare`.
    const glm::mat4& view_projection() const { return camera_data_.view_projection; }

  private:
    struct State {
        PipelineV2 pipeline;
        gpu::Buffer camera_buffer;
        gpu::Buffer scene_buffer;
        gpu::Buffer per_draw_buffer;
        gpu::BindGroup per_draw_bind_group;
        gpu::BindGroup globals_bind_group;
        PbrSamplers samplers;
    };

    [[noreturn]] void stop(std::string_view what) const;
    void refresh_ibl(ZuntRenderer& renderer, const RenderStateComponent& state);

    PbrPassConfig config_;
    // "{name}_render_pass" and "{name}_globals_bind_group", made once.
    std::string render_pass_label_;
    std::string globals_label_;
    PbrPassTargets targets_;
    PbrDrawList draw_list_;
    std::optional<State> state_;
    CameraUniform camera_data_;
    // The textures the globals bind group was built from.
    RendererTextureHandle cached_irradiance_;
    RendererTextureHandle cached_specular_;
    RendererTextureHandle cached_brdf_;
    // The per-draw capacity line: logged the first time, then at most once a
    // second, with its count, while the scene stays too large.
    RepeatThrottle capacity_log_;
};

}  // namespace zunt
