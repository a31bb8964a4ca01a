// The renderer: the one implementation of ZuntRenderer, over the GPU library
// and the window's surface.
//
// It owns the instance, the device and queue, the window surface, every
// texture made through it (render targets, depth textures, textures from
// pixels) in its texture map, the cameras made through it, the pass chain
// and the engine-parameter uniform. GPU textures made by
// RendererTexture::new_texture belong to the resource manager instead.
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "graphics/pass.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/engine_parameters.hpp"
#include "renderer/resources/mip_pipelines.hpp"
#include "renderer/resources/renderer_camera.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "renderer/state/device_settings.hpp"
#include "renderer/state/renderer_gpu.hpp"
#include "renderer/state/resizable_target.hpp"
#include "renderer/state/screenshot_settings.hpp"
#include "renderer/video_export/video_export.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/window_surface.hpp"
#include "zunt_slotmap.hpp"

namespace zunt {

inline constexpr WGPUTextureFormat kDepthFormat = WGPUTextureFormat_Depth32Float;

class Renderer final : public ZuntRenderer {
  public:
    // Builds the renderer for the window (see renderer.cpp for the steps),
    // with `kept_gpu` when given and drawing into this window (its device is
    // then used as it is: `options.masked_features` do not apply), else with
    // GPU objects of its own. Errors: the configuration's window size;
    // "Failed to create surface: ", "Failed to request adapter: ", "Failed to
    // request device: " followed by the GPU library's text; a surface without
    // any format.
    static Result<std::unique_ptr<Renderer>> create(platform::WindowRef window, EngineConfig config,
                                                    const RendererOptions& options = {},
                                                    std::shared_ptr<RendererGpu> kept_gpu = {});

    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Result<RendererShader> create_shader_struct(std::string_view name, std::string_view vertex_wgsl,
                                                std::string_view fragment_wgsl,
                                                const ShaderTextureSlots& texture_slots,
                                                const ShaderParameterSlots& parameter_slots,
                                                bool pass_engine_parameters,
                                                bool pass_camera_parameters) override;
    Result<RendererCameraHandle> create_camera() override;
    void destroy_camera(RendererCameraHandle camera) override;
    void resize(uint32_t width, uint32_t height) override;
    platform::WindowRef get_window() override;
    Status render(EntityHandle camera, const Scene& scene,
                  const GlobalComponents& global_components, Timer& timer,
                  const ResourceManager& resources, float frame_time_ms) override;
    Status present_cleared_frame() override;
    Status set_passes(std::vector<std::unique_ptr<Pass>> passes) override;
    Extent2D get_surface_size() const override;
    const gpu::Device& get_device() const override { return device_; }
    const gpu::Queue& get_queue() const override { return queue_; }
    WGPUTextureFormat get_surface_format() const override { return surface_format_; }
    EngineParameters& get_engine_parameters() override { return engine_parameters_; }
    gpu::BindGroupLayout get_camera_bind_group_layout() const override;
    gpu::Buffer create_buffer(std::optional<std::string_view> label, uint64_t size,
                              WGPUBufferUsage usage) override;
    Result<PipelineV2> create_pipeline_v2(const PipelineV2Desc& desc) override;
    Result<RendererTextureHandle> create_render_target(const PassTextureDesc& desc) override;
    Result<RendererTextureHandle> create_depth_texture(std::string_view label) override;
    const gpu::TextureView* get_render_target_view(RendererTextureHandle texture) const override;
    RendererTextureHandle create_texture_from_pixels(
        std::string_view label, std::span<const std::span<const uint8_t>> mip_levels,
        uint32_t width, uint32_t height, WGPUTextureFormat format) override;
    std::optional<gpu::TextureView> get_texture_view(RendererTextureHandle texture) const override;
    Extent2D get_render_size() const override { return render_size_; }
    Status set_render_size(uint32_t width, uint32_t height) override;
    void set_render_follows_surface(bool follows) override { render_follows_surface_ = follows; }
    void set_render_viewport_override(std::optional<Viewport> viewport) override {
        viewport_override_ = viewport;
    }
    void reset_motion_history() override { motion_history_reset_ = true; }
    bool take_motion_history_reset() override;
    Viewport resolve_render_viewport(Viewport viewport) const override;
    Status begin_video_export(RendererTextureHandle source, VideoExportConfig config) override;
    Result<std::filesystem::path> finish_video_export() override;
    bool video_export_active() const override { return video_export_.has_value(); }
    MipPipelines* mip_pipelines() override { return &mip_pipelines_; }

    // Beyond the interface: what passes and tests inspect.
    const gpu::Instance& instance() const { return instance_; }
    // The instance, adapter, surface and device, for the next renderer of
    // the same window.
    const std::shared_ptr<RendererGpu>& gpu_objects() const { return gpu_; }
    // Whether the device was created with the feature.
    bool has_feature(WGPUFeatureName feature) const;
    // The configuration the surface was last configured with (its view
    // formats point into the renderer).
    const WGPUSurfaceConfiguration& surface_configuration() const { return surface_config_; }
    const ScreenshotSettings& screenshot_settings() const { return screenshot_; }
    // Frames whose passes all completed.
    uint32_t frame_counter() const { return frame_counter_; }
    // The texture under the handle in the texture map, or null.
    const RendererTexture* texture(RendererTextureHandle handle) const {
        return textures_.get(handle);
    }
    const RendererCamera* camera(RendererCameraHandle handle) const { return cameras_.get(handle); }
    size_t resizable_target_count() const { return resizable_targets_.size(); }

  private:
    Renderer() = default;

    // The screenshot's read-back of one frame.
    struct ScreenshotCopy {
        gpu::Buffer buffer;  // "screenshot_readback", rows of padded_row bytes
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t padded_row = 0;  // 4 * width rounded up to 256
    };
    // When a screenshot is due in this frame: records the copy of the whole
    // surface texture into a new read-back buffer.
    std::optional<ScreenshotCopy> record_screenshot_copy(const gpu::CommandEncoder& encoder,
                                                         const gpu::Texture& surface_texture);
    // After the submission: waits for the copy and writes the PNG.
    void save_screenshot_copy(const ScreenshotCopy& copy);

    // A new texture for a remembered target at the current surface size and
    // the given render size.
    Result<RendererTexture> build_target(const ResizableTarget& target, Extent2D render_size) const;
    // A copy of the surface configuration with the given render size.
    WGPUSurfaceConfiguration render_sized_configuration(Extent2D render_size) const;

    VideoExportGpu video_export_gpu() const { return {instance_, device_, queue_}; }

    // The surface's next texture (see renderer.cpp).
    Result<gpu::SurfaceFrame> acquire_frame();

    gpu::WindowSurface& surface() { return *gpu_->surface; }

    // Declared in the reverse of the release order that the destructor
    // spells out.
    gpu::Instance instance_;
    // Encoder threads of exports that ended early; joined by the destructor.
    RetiredVideoEncoders retired_video_encoders_;
    std::optional<ActiveVideoExport> video_export_;
    ScreenshotSettings screenshot_;
    platform::WindowRef window_;
    gpu::BindGroupLayout camera_bind_group_layout_;
    std::vector<std::unique_ptr<Pass>> passes_;
    std::vector<WGPUTextureFormat> surface_view_formats_;
    WGPUSurfaceConfiguration surface_config_{};
    gpu::Queue queue_;
    gpu::Device device_;
    // Made on the device and released before it.
    MipPipelines mip_pipelines_;
    // Shared with whoever keeps them for the next renderer; holds the window
    // surface.
    std::shared_ptr<RendererGpu> gpu_;
    std::unordered_map<RendererTextureHandle, ResizableTarget> resizable_targets_;
    ZuntSlotMap<RendererTextureHandle, RendererTexture> textures_ =
        ZuntSlotMap<RendererTextureHandle, RendererTexture>::with_capacity_and_key(10);
    EngineParameters engine_parameters_;
    ZuntSlotMap<RendererCameraHandle, RendererCamera> cameras_ =
        ZuntSlotMap<RendererCameraHandle, RendererCamera>::with_capacity_and_key(10);

    WGPUTextureFormat surface_format_ = WGPUTextureFormat_Undefined;
    Extent2D render_size_;
    std::optional<Viewport> viewport_override_;
    uint32_t frame_counter_ = 0;
    bool render_follows_surface_ = true;
    bool motion_history_reset_ = false;
    // Whether configuring a lost or outdated surface again failed, and was
    // said, since it last succeeded.
    bool surface_reconfigure_failed_ = false;
    // gpu::acquire_surface_texture; tests put a stand-in here.
    AcquireSurfaceTexture acquire_surface_texture_ = gpu::acquire_surface_texture;
};

}  // namespace zunt
