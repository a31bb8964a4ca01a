// The renderer interface: how the engine, its systems, the render passes, the
// runtime and the game reach the GPU. One implementation draws through the
// GPU library; tests use recording stand-ins.
//
// The operations are declared in their fixed order (1 to 30); keep it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app_config.hpp"
#include "ecs/component_storage.hpp"
#include "ecs/components/camera_component.hpp"
#include "error.hpp"
#include "extent.hpp"
#include "handles.hpp"
#include "renderer/engine_parameters.hpp"
#include "renderer/pass_texture_desc.hpp"
#include "renderer/pipeline_v2.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/video_export/video_export_config.hpp"
#include "resources/shader.hpp"
#include "timer.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"
#include "window/window.hpp"

namespace zunt {

class MipPipelines;
class Pass;
class ResourceManager;
class Scene;

class ZuntRenderer {
  public:
    virtual ~ZuntRenderer() = default;

    // The only way to build the renderer for a window; reads WINDOW_WIDTH and
    // WINDOW_HEIGHT from the configuration.
    static Result<std::unique_ptr<ZuntRenderer>> create(platform::WindowRef window,
                                                        EngineConfig config);

    // 1. A GPU shader for the given sources and slots; the caller stores it.
    virtual Result<RendererShader> create_shader_struct(
        std::string_view name, std::string_view vertex_wgsl, std::string_view fragment_wgsl,
        const ShaderTextureSlots& texture_slots, const ShaderParameterSlots& parameter_slots,
        bool pass_engine_parameters, bool pass_camera_parameters) = 0;
    // 2.
    virtual Result<RendererCameraHandle> create_camera() = 0;
    // 3. The handle must name a live camera (a stale one stops the program).
    virtual void destroy_camera(RendererCameraHandle camera) = 0;
    // 4. A zero width or height changes nothing.
    virtual void resize(uint32_t width, uint32_t height) = 0;
    // 5. A new shared reference.
    virtual platform::WindowRef get_window() = 0;
    // 6. Draws the frame through the pass chain and presents it.
    virtual Status render(EntityHandle camera, const Scene& scene,
                          const GlobalComponents& global_components, Timer& timer,
                          const ResourceManager& resources, float frame_time_ms) = 0;
    // A frame with nothing to draw (no active camera): clears the window to
    // black and presents it, so that the frame loop keeps the display's pace.
    // Renderers without a window do nothing.
    virtual Status present_cleared_frame() { return {}; }
    // 7. Initialises every pass; installs the list only when all succeed.
    virtual Status set_passes(std::vector<std::unique_ptr<Pass>> passes) = 0;
    // 8. The configured surface size.
    virtual Extent2D get_surface_size() const = 0;
    // 9, 10. Valid while the renderer lives.
    virtual const gpu::Device& get_device() const = 0;
    virtual const gpu::Queue& get_queue() const = 0;
    // 11.
    virtual WGPUTextureFormat get_surface_format() const = 0;
    // 12.
    virtual EngineParameters& get_engine_parameters() = 0;
    // 13. A new shared reference.
    virtual gpu::BindGroupLayout get_camera_bind_group_layout() const = 0;
    // 14. Never mapped at creation.
    virtual gpu::Buffer create_buffer(std::optional<std::string_view> label, uint64_t size,
                                      WGPUBufferUsage usage) = 0;
    // 15.
    virtual Result<PipelineV2> create_pipeline_v2(const PipelineV2Desc& desc) = 0;
    // 16, 17. Targets that follow the surface or render size are re-created
    // on resize under the same handle.
    virtual Result<RendererTextureHandle> create_render_target(const PassTextureDesc& desc) = 0;
    virtual Result<RendererTextureHandle> create_depth_texture(std::string_view label) = 0;
    // 18. The stored view, or null for a handle that names no texture.
    virtual const gpu::TextureView* get_render_target_view(RendererTextureHandle texture) const = 0;
    // 19. One pixel buffer per mip level; a creation failure stops the program.
    virtual RendererTextureHandle create_texture_from_pixels(
        std::string_view label, std::span<const std::span<const uint8_t>> mip_levels,
        uint32_t width, uint32_t height, WGPUTextureFormat format) = 0;
    // 20. A new view, or none for a handle that names no texture.
    virtual std::optional<gpu::TextureView> get_texture_view(
        RendererTextureHandle texture) const = 0;
    // 21, 22. A zero dimension or the current size changes nothing.
    virtual Extent2D get_render_size() const = 0;
    virtual Status set_render_size(uint32_t width, uint32_t height) = 0;
    // 23. When true (the default), resize also sets the render size.
    virtual void set_render_follows_surface(bool follows) = 0;
    // 24. Replaces every camera viewport while set; none removes it.
    virtual void set_render_viewport_override(std::optional<Viewport> viewport) = 0;
    // 25, 26. A one-shot request, seen once.
    virtual void reset_motion_history() = 0;
    virtual bool take_motion_history_reset() = 0;
    // 27. The override when one is set, otherwise the argument unchanged.
    virtual Viewport resolve_render_viewport(Viewport viewport) const = 0;
    // 28, 29, 30.
    virtual Status begin_video_export(RendererTextureHandle source, VideoExportConfig config) = 0;
    virtual Result<std::filesystem::path> finish_video_export() = 0;
    virtual bool video_export_active() const = 0;

    // Beyond the table: the mip-chain pipelines that textures made for this
    // renderer's device share, owned by the renderer; null when it keeps
    // none (then each texture builds its own).
    virtual MipPipelines* mip_pipelines() { return nullptr; }
};

}  // namespace zunt
