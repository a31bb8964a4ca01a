// Sections: construction; cameras and shaders; sizes; textures and targets;
// pipelines and buffers; frames; video export.
#include "graphics/renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "graphics/screenshot.hpp"
#include "log.hpp"
#include "renderer/mesh_vertex_layout.hpp"
#include "renderer/pipeline_v2.hpp"
#include "renderer/state/surface_format.hpp"
#include "renderer/uniform_bind_group_layout.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/pipeline_batch.hpp"

namespace zunt {

// --- Construction -----------------------------------------------------------

Result<std::unique_ptr<ZuntRenderer>> ZuntRenderer::create(platform::WindowRef window,
                                                           EngineConfig config) {
    // The Renderer is built with its remaining parameters at their defaults; its pointer converts
    // to the ZuntRenderer one, so ownership moves without a copy.
    Result<std::unique_ptr<Renderer>> renderer =
        Renderer::create(std::move(window), std::move(config));
    if (!renderer) {
        return std::unexpected(std::move(renderer.error()));
    }
    return std::unique_ptr<ZuntRenderer>(std::move(*renderer));
}

namespace {

// "<what>: <the library's text>".
BoxedError failed(std::string_view what, BoxedError error) {
    // A null error gives an empty tail, e.g. "Failed to configure surface: ".
    return make_text_error(fmt::format("{}: {}", what, error ? error->display() : ""));
}

}  // namespace

// In this order: the window size from the configuration; the GPU objects
// (open_renderer_gpu: back-end, instance, surface, adapter, device), or the
// kept ones when they draw into this window; the surface format and
// configuration; the camera layout; the engine parameters; the screenshot
// settings from the environment.
Result<std::unique_ptr<Renderer>> Renderer::create(platform::WindowRef window, EngineConfig config,
                                                   const RendererOptions& options,
                                                   std::shared_ptr<RendererGpu> kept_gpu) {
    // Read before any GPU object exists, so a bad configured size returns without opening a
    // device.
    Result<Extent2D> size = window_size_from_config(config);
    if (!size) {
        return std::unexpected(std::move(size.error()));
    }

    // From here the renderer owns each object as it is set; an early return destroys it through
    // ~Renderer, which releases whatever was built so far in its fixed order.
    std::unique_ptr<Renderer> renderer(new Renderer());
    renderer->window_ = window.share();
    // A kept GPU set is reused only when it already draws into this window; otherwise a fresh set
    // is opened, and this function's reference to the kept one is released when it returns.
    if (kept_gpu && draws_into(*kept_gpu, window.get())) {
        renderer->gpu_ = std::move(kept_gpu);
    } else {
        Result<std::shared_ptr<RendererGpu>> opened =
            open_renderer_gpu(std::move(window), options.masked_features);
        if (!opened) {
            return std::unexpected(std::move(opened.error()));
        }
        renderer->gpu_ = std::move(*opened);
    }
    // The instance, device and queue are held as separate shares so the destructor can release
    // them in its own order, apart from gpu_.
    const RendererGpu& objects = *renderer->gpu_;
    renderer->instance_ = objects.instance.share();
    renderer->device_ = objects.device.share();
    renderer->queue_ = objects.queue.share();

    // The formats come from this surface on this adapter; choose_surface_format picks one of them,
    // and an empty choice fails creation.
    Result<gpu::SurfaceCapabilities> capabilities =
        gpu::get_surface_capabilities(renderer->surface().get(), objects.adapter);
    if (!capabilities) {
        return std::unexpected(
            failed("Failed to configure surface", std::move(capabilities.error())));
    }
    const std::optional<WGPUTextureFormat> format = choose_surface_format(capabilities->formats);
    if (!format) {
        return fail("Failed to configure surface: it offers no texture format");
    }
    renderer->surface_format_ = *format;
    // surface_config_.viewFormats points into this vector's storage, so it lives on the renderer
    // beside the configuration and must not grow or be replaced while the configuration is in use.
    renderer->surface_view_formats_ = surface_view_formats(*format);
    WGPUSurfaceConfiguration& surface_config = renderer->surface_config_;
    surface_config.device = renderer->device_.get();
    surface_config.format = *format;
    // The screenshot reads the surface texture back.
    surface_config.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    surface_config.width = size->width;
    surface_config.height = size->height;
    surface_config.viewFormatCount = renderer->surface_view_formats_.size();
    surface_config.viewFormats = renderer->surface_view_formats_.data();
    surface_config.alphaMode = WGPUCompositeAlphaMode_Auto;
    // Fifo presents frames in order at the display's pace and is the one mode WebGPU requires
    // every surface to offer.
    surface_config.presentMode = WGPUPresentMode_Fifo;
    // Run under capture_errors so an error that configure raises on the device comes back here as
    // a Status.
    Status configured = gpu::capture_errors(renderer->instance_, renderer->device_,
                                            [&] { renderer->surface().configure(surface_config); });
    if (!configured) {
        return std::unexpected(
            failed("Failed to configure surface", std::move(configured.error())));
    }

    // This layout is shared by every camera's bind group and every shader built by
    // create_shader_struct, so they stay compatible.
    Result<gpu::BindGroupLayout> camera_layout =
        gpu::capture_errors(renderer->instance_, renderer->device_, [&] {
            return create_uniform_bind_group_layout(renderer->device_,
                                                    "camera_parameters_bind_group_layout");
        });
    if (!camera_layout) {
        return std::unexpected(std::move(camera_layout.error()));
    }
    renderer->camera_bind_group_layout_ = std::move(*camera_layout);

    Result<EngineParameters> parameters = EngineParameters::create(renderer->device_);
    if (!parameters) {
        return std::unexpected(std::move(parameters.error()));
    }
    renderer->engine_parameters_ = std::move(*parameters);

    // An empty hook in the options leaves the member as it was initialised; acquire_frame calls
    // whichever is set.
    if (options.acquire_surface_texture) {
        renderer->acquire_surface_texture_ = options.acquire_surface_texture;
    }
    // The environment is read only here: a screenshot is planned for one frame number of this
    // renderer's life.
    renderer->screenshot_ = screenshot_settings_from_environment();
    // The render size starts equal to the surface size; resize and set_render_size can later make
    // them differ.
    renderer->render_size_ = *size;
    return renderer;
}

Renderer::~Renderer() {
    // The release order: cameras, engine parameters, textures, resizable
    // targets, surface, device, queue, surface configuration, passes, camera
    // layout, window, screenshot path, video export; the instance last.
    cameras_ = ZuntSlotMap<RendererCameraHandle, RendererCamera>();
    engine_parameters_ = EngineParameters{};
    // Textures are device objects, so they go while the device is still held.
    textures_ = ZuntSlotMap<RendererTextureHandle, RendererTexture>();
    resizable_targets_.clear();
    // The surface goes with the GPU objects unless they are kept.
    gpu_.reset();
    // Made on the device: released before it.
    mip_pipelines_ = MipPipelines{};
    device_.reset();
    queue_.reset();
    // The configuration holds a raw device pointer and a pointer into surface_view_formats_, so
    // both are cleared together once the device is gone.
    surface_config_ = WGPUSurfaceConfiguration{};
    surface_view_formats_.clear();
    passes_.clear();
    camera_bind_group_layout_.reset();
    window_.reset();
    screenshot_.path.reset();
    // An export still running ends with the renderer: its frame channel
    // closes, the encoder thread closes FFmpeg's input and ends, and is
    // joined here, before the library that runs it can be unloaded.
    video_export_.reset();
    // Encoder threads of exports that were handed to this list at start are joined too, so none
    // outlives the renderer.
    retired_video_encoders_.join_all();
    instance_.reset();
}

// Answers for the device that was actually opened, not for the adapter's full feature list.
bool Renderer::has_feature(WGPUFeatureName feature) const {
    return device_has_feature(device_, feature);
}

// --- Cameras and shaders ----------------------------------------------------

Result<RendererShader> Renderer::create_shader_struct(
    std::string_view name, std::string_view vertex_wgsl, std::string_view fragment_wgsl,
    const ShaderTextureSlots& texture_slots, const ShaderParameterSlots& parameter_slots,
    bool pass_engine_parameters, bool pass_camera_parameters) {
    // The shader is built against the renderer's own surface format, depth format, vertex layouts
    // and bind group layouts, so its bind groups match the engine-parameter and camera groups the
    // passes bind.
    return RendererShader::create(
        name, device_, surface_format_, kDepthFormat, mesh_vertex_buffer_layouts(), vertex_wgsl,
        fragment_wgsl, parameter_slots, texture_slots, engine_parameters_.bind_group_layout,
        camera_bind_group_layout_, pass_engine_parameters, pass_camera_parameters);
}

// On success the camera goes into the slot map, and its versioned handle is what destroy_camera
// later checks.
Result<RendererCameraHandle> Renderer::create_camera() {
    Result<RendererCamera> camera = RendererCamera::create(device_, camera_bind_group_layout_);
    if (!camera) {
        return std::unexpected(std::move(camera.error()));
    }
    return cameras_.insert_with_key(std::move(*camera));
}

void Renderer::destroy_camera(RendererCameraHandle camera) {
    // A stale or unknown handle stops the program rather than being ignored; its version and index
    // are printed to find it.
    if (!cameras_.remove(camera)) {
        fatal_stop(fmt::format("destroy_camera: no camera with version {} and index {}",
                               camera.version, camera.index));
    }
}

// Each call hands out a new reference to the same window.
platform::WindowRef Renderer::get_window() {
    return window_.share();
}

gpu::BindGroupLayout Renderer::get_camera_bind_group_layout() const {
    return camera_bind_group_layout_.share();
}

// --- Sizes ------------------------------------------------------------------

Extent2D Renderer::get_surface_size() const {
    // Taken from the configuration, which resize clamps, so it can be smaller than the window and
    // differ from render_size_.
    return {surface_config_.width, surface_config_.height};
}

// Only the size changes: format, usage and view formats stay the surface's, so a depth texture
// built from this matches the render size.
WGPUSurfaceConfiguration Renderer::render_sized_configuration(Extent2D render_size) const {
    WGPUSurfaceConfiguration config = surface_config_;
    config.width = render_size.width;
    config.height = render_size.height;
    return config;
}

// A colour target's size comes from its own size rule, the surface size and the render size; a
// depth target is always built at the render size.
Result<RendererTexture> Renderer::build_target(const ResizableTarget& target,
                                               Extent2D render_size) const {
    if (const auto* color = std::get_if<PassTextureDesc>(&target)) {
        const Extent2D size = pass_texture_extent(color->size, get_surface_size(), render_size);
        return RendererTexture::new_render_target(device_, color->name, size.width, size.height,
                                                  color->format);
    }
    const auto& depth = std::get<DepthTargetDesc>(target);
    return RendererTexture::new_depth_texture(device_, render_sized_configuration(render_size),
                                              depth.label);
}

void Renderer::resize(uint32_t width, uint32_t height) {
    // A zero side, as for a minimised window, leaves the surface and every target untouched.
    if (width == 0 || height == 0) {
        return;
    }
    // No texture of the device may be larger; a bigger window is drawn at
    // the largest size instead of failing to rebuild its targets.
    if (width > kMaxSurfaceDimension || height > kMaxSurfaceDimension) {
        ZUNT_LOG_WARN("rendering",
                      "Window of {}x{} is larger than {} pixels a side: drawing at {}x{}", width,
                      height, kMaxSurfaceDimension, std::min(width, kMaxSurfaceDimension),
                      std::min(height, kMaxSurfaceDimension));
        // Each side is clamped on its own: a window wider than the limit but of normal height
        // keeps its height and gets the limit as its width.
        width = std::min(width, kMaxSurfaceDimension);
        height = std::min(height, kMaxSurfaceDimension);
    }
    surface_config_.width = width;
    surface_config_.height = height;
    // Configured before the targets are rebuilt, because build_target reads the new surface size
    // from surface_config_.
    surface().configure(surface_config_);

    // A copy: building must not walk the map it replaces entries of.
    const std::vector<std::pair<RendererTextureHandle, ResizableTarget>> targets(
        resizable_targets_.begin(), resizable_targets_.end());
    // Every resizable target is rebuilt at the new surface size and the current render size;
    // unlike set_render_size, a failed build here is fatal.
    for (const auto& [handle, target] : targets) {
        Result<RendererTexture> rebuilt = build_target(target, render_size_);
        if (!rebuilt) {
            fatal_stop(rebuilt.error()->display());
        }
        // A handle still in resizable_targets_ but gone from textures_ is treated as a broken
        // invariant and is fatal.
        RendererTexture* slot = textures_.get(handle);
        if (slot == nullptr) {
            fatal_stop("Resizable pass texture handle became invalid");
        }
        *slot = std::move(*rebuilt);
    }

    // When the render size follows the surface, it takes the clamped window size, so targets sized
    // by the render size are built a second time at that size.
    if (render_follows_surface_) {
        if (Status resized = set_render_size(width, height); !resized) {
            fatal_stop(
                fmt::format("Could not resize scene targets: {}", resized.error()->display()));
        }
    }
}

// Refused before anything changes when no texture could be that large; the
// targets are all built at the new size before any is replaced, so a failed
// build leaves the old size and every old target in place.
Status Renderer::set_render_size(uint32_t width, uint32_t height) {
    // A zero side or the current size returns success with nothing rebuilt.
    if (width == 0 || height == 0 ||
        (width == render_size_.width && height == render_size_.height)) {
        return {};
    }
    if (width > kMaxSurfaceDimension || height > kMaxSurfaceDimension) {
        return fail(fmt::format(
            "Cannot set the render size to {}x{}: textures are at most {} pixels a side; the "
            "render size stays {}x{}",
            width, height, kMaxSurfaceDimension, render_size_.width, render_size_.height));
    }
    const Extent2D size{width, height};
    // New textures are collected here first; none is installed until every build has succeeded.
    std::vector<std::pair<RendererTextureHandle, RendererTexture>> rebuilt;
    rebuilt.reserve(resizable_targets_.size());
    for (const auto& [handle, target] : resizable_targets_) {
        Result<RendererTexture> texture = build_target(target, size);
        if (!texture) {
            return std::unexpected(with_context(
                std::move(texture.error()),
                make_text_error(fmt::format("Cannot set the render size to {}x{} (it stays {}x{})",
                                            width, height, render_size_.width,
                                            render_size_.height))));
        }
        rebuilt.emplace_back(handle, std::move(*texture));
    }
    // Installing moves each new texture into its existing slot, so handles stay the same while the
    // old textures are released.
    for (auto& [handle, texture] : rebuilt) {
        RendererTexture* slot = textures_.get(handle);
        if (slot == nullptr) {
            fatal_stop("Resizable render texture disappeared");
        }
        *slot = std::move(texture);
    }
    // Set only after every target is replaced, so the recorded size always matches the installed
    // targets.
    render_size_ = size;
    return {};
}

bool Renderer::take_motion_history_reset() {
    // Returns the flag and clears it, so each reset is reported to one caller once.
    return std::exchange(motion_history_reset_, false);
}

Viewport Renderer::resolve_render_viewport(Viewport viewport) const {
    // A set override wins over whatever viewport the caller passes.
    return viewport_override_.value_or(viewport);
}

// --- Textures and targets ---------------------------------------------------

Result<RendererTextureHandle> Renderer::create_render_target(const PassTextureDesc& desc) {
    // Built at the current render size; only targets whose size rule is not Fixed are recorded for
    // rebuilding, so a Fixed target keeps its size for good.
    Result<RendererTexture> texture = build_target(desc, render_size_);
    if (!texture) {
        return std::unexpected(std::move(texture.error()));
    }
    const RendererTextureHandle handle = textures_.insert_with_key(std::move(*texture));
    if (desc.size.kind != PassTextureSizeKind::Fixed) {
        resizable_targets_.insert_or_assign(handle, desc);
    }
    return handle;
}

Result<RendererTextureHandle> Renderer::create_depth_texture(std::string_view label) {
    // A depth texture is always recorded as resizable, since it follows the render size.
    DepthTargetDesc desc{std::string(label)};
    Result<RendererTexture> texture = build_target(desc, render_size_);
    if (!texture) {
        return std::unexpected(std::move(texture.error()));
    }
    const RendererTextureHandle handle = textures_.insert_with_key(std::move(*texture));
    resizable_targets_.insert_or_assign(handle, std::move(desc));
    return handle;
}

// The pointer refers into the slot map; the view it points at is replaced whenever resize or
// set_render_size rebuilds that target.
const gpu::TextureView* Renderer::get_render_target_view(RendererTextureHandle texture) const {
    const RendererTexture* found = textures_.get(texture);
    return found == nullptr ? nullptr : &found->view;
}

RendererTextureHandle Renderer::create_texture_from_pixels(
    std::string_view label, std::span<const std::span<const uint8_t>> mip_levels, uint32_t width,
    uint32_t height, WGPUTextureFormat format) {
    // A failure here is fatal instead of being returned; on success the texture gets a new handle.
    Result<RendererTexture> texture =
        RendererTexture::new_from_pixels(device_, queue_, label, mip_levels, width, height, format);
    if (!texture) {
        fatal_stop(
            fmt::format("create_texture_from_pixels failed: {}", texture.error()->display()));
    }
    return textures_.insert_with_key(std::move(*texture));
}

// Unlike get_render_target_view, this makes a new view of the texture on each call; an unknown
// handle gives nullopt.
std::optional<gpu::TextureView> Renderer::get_texture_view(RendererTextureHandle texture) const {
    const RendererTexture* found = textures_.get(texture);
    if (found == nullptr) {
        return std::nullopt;
    }
    return gpu::create_texture_view(found->texture);
}

// --- Pipelines and buffers --------------------------------------------------

gpu::Buffer Renderer::create_buffer(std::optional<std::string_view> label, uint64_t size,
                                    WGPUBufferUsage usage) {
    WGPUBufferDescriptor descriptor{};
    // An absent label is passed as a null string of length WGPU_STRLEN, WebGPU's form for no
    // label.
    descriptor.label = label ? gpu::to_wgpu(*label) : WGPUStringView{nullptr, WGPU_STRLEN};
    descriptor.size = size;
    descriptor.usage = usage;
    // Never mapped at creation; a readback buffer such as the screenshot's is mapped later by
    // read_buffer.
    descriptor.mappedAtCreation = 0;
    return gpu::create_buffer(device_, descriptor);
}

Result<PipelineV2> Renderer::create_pipeline_v2(const PipelineV2Desc& desc) {
    return build_pipeline_v2(instance_, device_, desc);
}

// --- Frames -----------------------------------------------------------------

// The passes' pipelines compile side by side: each init only starts its
// pipelines, and the list is installed once all of them are made.
Status Renderer::set_passes(std::vector<std::unique_ptr<Pass>> passes) {
    // The batch exists before any init so the pipelines the passes start are gathered into it; a
    // failed init or wait returns early and leaves the old pass list in place.
    gpu::PipelineBatch batch(instance_, device_);
    for (const std::unique_ptr<Pass>& pass : passes) {
        if (Status initialised = pass->init(*this); !initialised) {
            return initialised;
        }
    }
    if (Status made = batch.wait(); !made) {
        return made;
    }
    // Replaced only after every pipeline is made, so a frame never runs a half-initialised list.
    passes_ = std::move(passes);
    return {};
}

// A lost or outdated surface is configured again, once, with the current
// configuration, and asked once more; what is still missing then becomes its
// renderer error.
Result<gpu::SurfaceFrame> Renderer::acquire_frame() {
    // Uses the hook from the options when one was given, so acquisition can be swapped out.
    gpu::SurfaceFrame frame = acquire_surface_texture_(surface().get());
    if (!frame.texture && (frame.status == WGPUSurfaceGetCurrentTextureStatus_Lost ||
                           frame.status == WGPUSurfaceGetCurrentTextureStatus_Outdated)) {
        const char* state =
            frame.status == WGPUSurfaceGetCurrentTextureStatus_Lost ? "lost" : "outdated";
        Status configured =
            gpu::capture_errors(instance_, device_, [&] { surface().configure(surface_config_); });
        // A successful reconfigure clears the flag, so a later failure is logged again.
        if (configured) {
            ZUNT_LOG_WARN("rendering", "The window surface was {}: configured it again at {}x{}",
                          state, surface_config_.width, surface_config_.height);
            surface_reconfigure_failed_ = false;
            // The second result replaces the first, status included, and is not retried further.
            frame = acquire_surface_texture_(surface().get());
        } else if (!surface_reconfigure_failed_) {
            // Said once; the next frames try again quietly.
            ZUNT_LOG_ERROR("rendering",
                           "The window surface is {} and could not be configured again at {}x{}: "
                           "{}",
                           state, surface_config_.width, surface_config_.height,
                           configured.error()->display());
            surface_reconfigure_failed_ = true;
        }
    }
    // Still no texture: a lost surface gives SurfaceLost, any other status, outdated after the
    // retry included, gives SurfaceOther, with the status printed as its number.
    if (!frame.texture) {
        const std::string source =
            fmt::format("acquiring the window surface's texture at {}x{} (status {})",
                        surface_config_.width, surface_config_.height,
                        static_cast<int>(frame.status));
        if (frame.status == WGPUSurfaceGetCurrentTextureStatus_Lost) {
            return fail(RendererError::SurfaceLost(source));
        }
        return fail(RendererError::SurfaceOther(source));
    }
    return frame;
}

// Presents an opaque black frame with no passes, screenshot or video capture; an acquire failure
// is returned as it is.
Status Renderer::present_cleared_frame() {
    Result<gpu::SurfaceFrame> frame = acquire_frame();
    if (!frame) {
        return std::unexpected(std::move(frame.error()));
    }
    const gpu::TextureView view = gpu::create_texture_view(frame->texture);
    const gpu::CommandEncoder encoder =
        gpu::create_command_encoder(device_, "cleared_frame_encoder");
    WGPURenderPassColorAttachment attachment{};
    attachment.view = view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 1.0};
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("cleared_frame");
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    // The pass is begun and ended at once, so only its clear load op and store run.
    wgpuRenderPassEncoderEnd(gpu::begin_render_pass(encoder, descriptor).get());
    gpu::submit(queue_, gpu::finish_command_encoder(encoder, "cleared_frame_commands"));
    wgpuSurfacePresent(surface().get());
    return {};
}

// Runs the pass chain into one encoder, records the screenshot copy and the
// video capture, submits and presents.
Status Renderer::render(EntityHandle camera, const Scene& scene,
                        const GlobalComponents& global_components, Timer& timer,
                        const ResourceManager& resources, float frame_time_ms) {
    timer.record("Get frame");
    Result<gpu::SurfaceFrame> frame = acquire_frame();
    if (!frame) {
        return std::unexpected(std::move(frame.error()));
    }
    gpu::TextureView view = gpu::create_texture_view(frame->texture);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "render_encoder");
    // While an export runs, the passes step by the video's frame time.
    if (video_export_) {
        // E.g. at 30 fps each pass sees a frame time of 1000 / 30, about 33.3 ms, whatever the
        // real frame took.
        frame_time_ms = 1000.0f / video_export_->fps;
    }
    const PassFrame pass_frame{camera, resources, scene, global_components, frame_time_ms};

    timer.begin_context("Scene Passes");
    // The list is moved out of the member while the passes draw and moved back afterwards, on
    // failure too, so passes_ is empty during draw calls.
    std::vector<std::unique_ptr<Pass>> passes = std::move(passes_);
    passes_.clear();
    for (const std::unique_ptr<Pass>& pass : passes) {
        timer.record(pass->get_label());
        if (Status drawn = pass->draw(encoder, *this, frame->texture, view, pass_frame); !drawn) {
            // On a failed draw the encoder is dropped: nothing is submitted and the frame is not
            // presented.
            passes_ = std::move(passes);
            return drawn;
        }
    }
    passes_ = std::move(passes);
    if (Status ended = timer.end_context(); !ended) {
        return ended;
    }

    timer.record("Submit commands and present frame");
    // Counted after the passes succeed, so screenshot frame numbers count fully drawn frames from
    // one.
    ++frame_counter_;
    // Recorded into the same encoder after the passes, so the copy sees the finished frame.
    std::optional<ScreenshotCopy> screenshot = record_screenshot_copy(encoder, frame->texture);
    if (video_export_) {
        // A failed capture ends the export; the frame is not submitted.
        const RendererTexture* source = textures_.get(video_export_->source);
        if (source == nullptr) {
            fatal_stop("Video export source disappeared");
        }
        if (Status captured =
                capture_video_frame(*video_export_, video_export_gpu(), source->texture, encoder);
            !captured) {
            // With no export active, later frames capture nothing; the encoder and this frame are
            // dropped unsubmitted.
            video_export_.reset();
            return captured;
        }
    }
    gpu::submit(queue_, gpu::finish_command_encoder(encoder, "render_commands"));
    if (video_export_) {
        // A failed or unexpected mapping ends the export too: its slot would
        // never come back, and capturing or finishing would wait for it.
        if (Status drained = video_export_after_submit(*video_export_, video_export_gpu());
            !drained) {
            video_export_.reset();
            return drained;
        }
    }
    // Saved after submission, since reading the buffer waits for the GPU copy; presenting follows.
    if (screenshot) {
        save_screenshot_copy(*screenshot);
    }
    wgpuSurfacePresent(surface().get());
    return {};
}

std::optional<Renderer::ScreenshotCopy> Renderer::record_screenshot_copy(
    const gpu::CommandEncoder& encoder, const gpu::Texture& surface_texture) {
    // A copy is recorded only while a path is still set and only on the configured frame number.
    if (!screenshot_.path || frame_counter_ != screenshot_.frame) {
        return std::nullopt;
    }
    ScreenshotCopy copy;
    copy.width = surface_config_.width;
    copy.height = surface_config_.height;
    // WebGPU needs a texture-to-buffer copy's bytesPerRow to be a multiple of 256, so the 4 bytes
    // a pixel are padded: 1000 pixels, 4000 bytes, need at least 4096.
    copy.padded_row = gpu::padded_bytes_per_row(4 * copy.width);
    // Sized in 64 bits so a tall, wide surface cannot overflow the product.
    copy.buffer = create_buffer("screenshot_readback", uint64_t{copy.padded_row} * copy.height,
                                WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    WGPUTexelCopyTextureInfo source{};
    source.texture = surface_texture.get();
    source.mipLevel = 0;
    source.origin = WGPUOrigin3D{0, 0, 0};
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination{};
    destination.buffer = copy.buffer.get();
    destination.layout.offset = 0;
    destination.layout.bytesPerRow = copy.padded_row;
    destination.layout.rowsPerImage = copy.height;
    const WGPUExtent3D extent{copy.width, copy.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    return copy;
}

// Blocks until the copy is done; the path is emptied whatever happens, so
// the screenshot is taken at most once.
void Renderer::save_screenshot_copy(const ScreenshotCopy& copy) {
    // The path is moved out and cleared before the read, so a failed read is logged and not tried
    // again on later frames.
    const std::string path = std::move(*screenshot_.path);
    screenshot_.path.reset();
    const size_t size = size_t{copy.padded_row} * copy.height;
    Result<std::vector<uint8_t>> bytes = gpu::read_buffer(instance_, copy.buffer, 0, size);
    if (!bytes) {
        ZUNT_LOG_ERROR("rendering", "Screenshot: cannot read the frame back: {}",
                       bytes.error()->display());
        return;
    }
    // The padded row length lets the saver skip the padding, and the surface format tells it how
    // to read each pixel.
    save_screenshot(path, *bytes, copy.width, copy.height, copy.padded_row, surface_format_);
}

// --- Video export -----------------------------------------------------------

Status Renderer::begin_video_export(RendererTextureHandle source, VideoExportConfig config) {
    // An unknown handle leaves the size empty; check_video_export_request judges that along with
    // whether an export is already running.
    std::optional<Extent2D> source_size;
    if (const RendererTexture* texture = textures_.get(source)) {
        source_size = Extent2D{wgpuTextureGetWidth(texture->texture.get()),
                               wgpuTextureGetHeight(texture->texture.get())};
    }
    if (Status checked = check_video_export_request(video_export_.has_value(), source_size, config);
        !checked) {
        return checked;
    }
    // The retired list is passed in so the export's encoder thread can be joined later, by the
    // destructor at the latest.
    Result<ActiveVideoExport> started =
        start_video_export(device_, source, std::move(config), &retired_video_encoders_);
    if (!started) {
        return std::unexpected(std::move(started.error()));
    }
    video_export_.emplace(std::move(*started));
    return {};
}

namespace {

// A quit asked for while the frame loop waits for FFmpeg (SIGTERM and a
// closed window arrive as SDL_QUIT): looked at, not taken, so the host's
// event loop still gets it.
bool quit_pending() {
    // Without SDL's event subsystem there is no event queue to look at, so no quit is reported.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return false;
    }
    // Pumping turns pending system events into SDL events; peeking then counts SDL_QUIT without
    // removing it.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

}  // namespace

Result<std::filesystem::path> Renderer::finish_video_export() {
    // Finishing with no export active is an error, not a no-op.
    if (!video_export_) {
        return fail("No video export active");
    }
    // The export is taken out and the member cleared before finishing, so the renderer has no
    // active export whether finishing succeeds or fails.
    ActiveVideoExport video = std::move(*video_export_);
    video_export_.reset();
    return zunt::finish_video_export(std::move(video), video_export_gpu(), quit_pending);
}

}  // namespace zunt
