/*
 * Sets up and runs the part of a PBR render pass that the opaque and translucent passes share.
 * `init` builds the pipeline, uniform and per-draw buffers, samplers, grey fallback IBL textures
 * with the globals bind group built from them, and a depth target when none was given. Each frame,
 * `prepare` refreshes the globals bind group if the render state names other IBL textures, writes
 * the camera and scene blocks, gathers and lays out the draw list, and uploads its records.
 * `begin_and_draw` then opens the render pass on those targets and records the instanced draws.
 * The call order is `init`, then `prepare`, then `begin_and_draw`, because each step reads state
 * the one before it left in `state_`, `targets_` and `draw_list_`.
 */
#include "graphics/pbr_pass_core.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "ecs/scene.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"
#include "log.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// Makes a 1×1 RGBA8 texture with one mip level from a single pixel, so group 0 can be bound before
// the scene supplies any IBL textures.
RendererTextureHandle fallback_texture(ZuntRenderer& renderer, const std::string& label,
                                       std::array<uint8_t, 4> pixel) {
    // There is one span per mip level, and the only level is the pixel's four bytes.
    const std::span<const uint8_t> levels[] = {pixel};
    return renderer.create_texture_from_pixels(label, levels, 1, 1, WGPUTextureFormat_RGBA8Unorm);
}

}  // namespace

std::optional<RendererTextureHandle> given_target(RendererTextureHandle handle) {
    if (handle.version == 0) {
        return std::nullopt;
    }
    return handle;
}

PbrPassCore::PbrPassCore(PbrPassConfig config, PbrPassTargets targets)
    : config_(config),
      render_pass_label_(std::string(config.name) + "_render_pass"),
      globals_label_(std::string(config.name) + "_globals_bind_group"),
      targets_(targets) {}

// For example, with type_name "PassPBROpaque" the message reads "PassPBROpaque: no camera".
void PbrPassCore::stop(std::string_view what) const {
    fatal_stop(fmt::format("{}: {}", config_.type_name, what));
}

Status PbrPassCore::init(ZuntRenderer& renderer,
                         std::vector<std::optional<WGPUColorTargetState>> targets,
                         const WGPUDepthStencilState& depth) {
    // config_.name is a string_view, so it is copied into a std::string before the labels below
    // are concatenated.
    const std::string name(config_.name);
    PipelineV2Desc desc;
    const std::string pipeline_label = name + "_pipeline";
    desc.label = pipeline_label;
    desc.vertex_wgsl = kPbrShaderWgsl;
    desc.vertex_entry = "vs_main";
    desc.fragment_wgsl = kPbrShaderWgsl;
    desc.fragment_entry = "fs_main";
    desc.vertex_buffers = {pbr_vertex_layout()};
    // Only trailing absent targets are dropped, and at least one target is kept. {hdr, velocity,
    // none} becomes {hdr, velocity}, while {hdr, none, ambient} keeps its gap. This matches
    // begin_and_draw, which leaves out only the empty slots at the end.
    while (targets.size() > 1 && !targets.back()) {
        targets.pop_back();
    }
    desc.color_targets = std::move(targets);
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    // Front faces are wound counter-clockwise and back faces are culled, so a mesh wound the other
    // way is not drawn.
    desc.primitive.cullMode = WGPUCullMode_Back;
    desc.depth_stencil = depth;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.multisample.alphaToCoverageEnabled = 0;
    // This yields four layouts. The code below uses index 3 for the per-draw group and index 0 for
    // the globals group, so the order must stay as pbr_bind_group_layout_entries builds it.
    desc.bind_group_layout_entries = pbr_bind_group_layout_entries();
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(desc);
    // On failure, nothing else is created and state_ keeps whatever an earlier init left.
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }

    const gpu::Device& device = renderer.get_device();
    const WGPUBufferUsage uniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    State state{std::move(*pipeline), {}, {}, {}, {}, {}, {}};
    state.camera_buffer =
        renderer.create_buffer(name + "_camera_buffer", sizeof(CameraUniform), uniform);
    state.scene_buffer =
        renderer.create_buffer(name + "_scene_buffer", sizeof(SceneUniform), uniform);
    // The buffer is sized once for the full capacity (11,200,000 bytes), and the staging bytes
    // uploaded each frame never hold more records than that.
    state.per_draw_buffer = renderer.create_buffer(
        name + "_per_draw", kPerDrawBufferSize, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    // Binding 0 of group 3 is the storage array that vs_main indexes by instance_index.
    const std::array<WGPUBindGroupEntry, 1> per_draw = {
        pass_helpers::buffer_entry(0, state.per_draw_buffer)};
    state.per_draw_bind_group = pass_helpers::make_bind_group(
        device, state.pipeline.bind_group_layouts[3], per_draw, name + "_per_draw_bind_group");
    state.samplers = create_pbr_samplers(device);

    // The prefix gives each pass's fallback textures labels distinct from the other pass's.
    const std::string prefix(config_.fallback_prefix);
    const RendererTextureHandle diffuse =
        fallback_texture(renderer, prefix + "diffuse_ibl_fallback", {77, 77, 77, 255});
    const RendererTextureHandle specular =
        fallback_texture(renderer, prefix + "specular_ibl_fallback", {77, 77, 77, 255});
    // In fs_main the BRDF table's r and g scale and offset the specular IBL term. With this pixel,
    // both are about 0.5, so the specular IBL term is prefiltered × (fr × 0.5 + 0.5) × intensity.
    const RendererTextureHandle brdf =
        fallback_texture(renderer, prefix + "brdf_lut_fallback", {128, 128, 0, 255});
    // A fallback texture without a view is fatal here instead of being returned as an error.
    const std::optional<gpu::TextureView> diffuse_view = renderer.get_texture_view(diffuse);
    if (!diffuse_view) {
        fatal_stop("ibl_diffuse fallback invalid");
    }
    const std::optional<gpu::TextureView> specular_view = renderer.get_texture_view(specular);
    if (!specular_view) {
        fatal_stop("ibl_specular fallback invalid");
    }
    const std::optional<gpu::TextureView> brdf_view = renderer.get_texture_view(brdf);
    if (!brdf_view) {
        fatal_stop("ibl_brdf_lut fallback invalid");
    }
    // The first bind group is built from the fallbacks, so group 0 is complete before any frame
    // runs. refresh_ibl replaces it once the render state names other textures.
    state.globals_bind_group = build_pbr_globals_bind_group(
        device, state.pipeline.bind_group_layouts[0], state.camera_buffer, *diffuse_view,
        *specular_view, *brdf_view, state.samplers, state.scene_buffer, globals_label_);
    // Caching the fallback handles means refresh_ibl rebuilds the bind group only when the render
    // state names textures other than these.
    cached_irradiance_ = diffuse;
    cached_specular_ = specular;
    cached_brdf_ = brdf;

    // A repeated init finds the depth handle that the first call stored, so that depth texture is
    // kept.
    if (!targets_.depth) {
        Result<RendererTextureHandle> own = renderer.create_depth_texture(name + "_depth");
        // Returning here leaves state_ unassigned, so initialized() keeps its earlier answer.
        if (!own) {
            return std::unexpected(std::move(own.error()));
        }
        targets_.depth = *own;
    }
    // state_ is assigned last, so initialized() turns true only after every step above has
    // succeeded.
    state_ = std::move(state);
    return {};
}

// Nothing is rebuilt while all three handles equal the cached ones. If any one differs, the whole
// group 0 bind group is rebuilt from all three.
void PbrPassCore::refresh_ibl(ZuntRenderer& renderer, const RenderStateComponent& render_state) {
    if (render_state.irradiance_texture == cached_irradiance_ &&
        render_state.specular_texture == cached_specular_ &&
        render_state.brdf_lut_texture == cached_brdf_) {
        return;
    }
    // An unusable IBL handle in the render state is fatal. There is no fall back to the grey
    // textures.
    const std::optional<gpu::TextureView> irradiance =
        renderer.get_texture_view(render_state.irradiance_texture);
    if (!irradiance) {
        fatal_stop("ibl_diffuse handle invalid");
    }
    const std::optional<gpu::TextureView> specular =
        renderer.get_texture_view(render_state.specular_texture);
    if (!specular) {
        fatal_stop("ibl_specular handle invalid");
    }
    const std::optional<gpu::TextureView> brdf =
        renderer.get_texture_view(render_state.brdf_lut_texture);
    if (!brdf) {
        fatal_stop("ibl_brdf_lut handle invalid");
    }
    // Only the three views change. The layout, buffers and samplers are the same ones init used.
    state_->globals_bind_group = build_pbr_globals_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts[0], state_->camera_buffer,
        *irradiance, *specular, *brdf, state_->samplers, state_->scene_buffer, globals_label_);
    // The cache is updated after the rebuild, so the next frame with the same handles returns
    // early.
    cached_irradiance_ = render_state.irradiance_texture;
    cached_specular_ = render_state.specular_texture;
    cached_brdf_ = render_state.brdf_lut_texture;
}

Result<PbrPassCore::FrameView> PbrPassCore::prepare(
    ZuntRenderer& renderer, const PassFrame& frame,
    const std::optional<glm::mat4>& previous_view_projection) {
    // The lookups run before any GPU write, and the first one that fails returns its error with
    // nothing written.
    Result<const ComponentStorage<PbrRenderableComponent>*> renderables =
        frame.scene.get_component_storage<PbrRenderableComponent>();
    if (!renderables) {
        return std::unexpected(std::move(renderables.error()));
    }
    Result<const ComponentStorage<TransformComponent>*> transforms =
        frame.scene.get_component_storage<TransformComponent>();
    if (!transforms) {
        return std::unexpected(std::move(transforms.error()));
    }
    Result<const ComponentStorage<CameraComponent>*> cameras =
        frame.scene.get_component_storage<CameraComponent>();
    if (!cameras) {
        return std::unexpected(std::move(cameras.error()));
    }
    Result<const RenderStateComponent*> render_state =
        component_storage::get_global_component_from<RenderStateComponent>(frame.global_components);
    if (!render_state) {
        return std::unexpected(std::move(render_state.error()));
    }
    // This check comes after the lookups, so a missing storage is reported as an error even before
    // init has run.
    if (!state_) {
        stop("state not initialized — call init() before draw()");
    }

    refresh_ibl(renderer, **render_state);

    FrameView view;
    view.render_state = *render_state;
    // The camera's entity index selects both its camera component and its transform.
    view.camera = (*cameras)->get(frame.camera.index);
    if (view.camera == nullptr) {
        stop("no camera");
    }
    view.transform = (*transforms)->get(frame.camera.index);
    if (view.transform == nullptr) {
        stop("no transform");
    }
    const gpu::Queue& queue = renderer.get_queue();
    // prev_view_projection must be set after update_data, because its fallback is the
    // view_projection that update_data just computed. On the first frame both matrices are equal,
    // so a still object gets zero velocity.
    CameraUniform::update_data(camera_data_, *view.camera, *view.transform);
    camera_data_.prev_view_projection =
        previous_view_projection.value_or(camera_data_.view_projection);
    pass_helpers::write_buffer(queue, state_->camera_buffer, camera_data_);
    pass_helpers::write_buffer(queue, state_->scene_buffer, scene_uniform_from(**render_state));

    // type_name is passed as the pass name that gathering warnings carry.
    draw_list_.gather(**transforms, **renderables, config_.selection, config_.type_name,
                      &frame.resources);
    // Only translucent records are sorted, so that farther instances blend first. Opaque ones keep
    // their gathering order and rely on the depth test.
    if (config_.selection == PbrDrawList::Selection::Translucent) {
        draw_list_.sort_back_to_front(view.transform->position);
    }
    const uint32_t needed = draw_list_.layout();
    // For example, if 100,250 records are needed, the logged line reports 250 records past the
    // capacity, and those records are not drawn.
    if (needed > kPerDrawCapacity) {
        // Once, then at most once a second with how many frames it held.
        if (std::optional<std::string> line = capacity_log_.next_of_kind(
                fmt::format("{}: per-draw capacity exceeded (needed={}, capacity={}); the {} "
                            "records past the capacity are not drawn",
                            config_.type_name, needed, kPerDrawCapacity,
                            needed - kPerDrawCapacity),
                RepeatThrottle::Clock::now())) {
            ZUNT_LOG_ERROR("rendering", "{}", *line);
        }
    }
    // layout keeps at most kPerDrawCapacity records in staging, so the upload fits the buffer init
    // made.
    pass_helpers::write_buffer_bytes(queue, state_->per_draw_buffer, draw_list_.staging());
    return view;
}

gpu::RenderPassEncoder PbrPassCore::begin_and_draw(const gpu::CommandEncoder& encoder,
                                                   ZuntRenderer& renderer,
                                                   const gpu::TextureView& surface_view,
                                                   const PassFrame& frame, const FrameView& view,
                                                   WGPULoadOp hdr_load, WGPULoadOp others_load) {
    // targets_.depth is set either by the caller or by init, so this dereference requires init to
    // have run.
    const gpu::TextureView* depth = renderer.get_render_target_view(*targets_.depth);
    if (depth == nullptr) {
        stop("depth target missing");
    }
    // An output that is absent, or that has no view, falls back to the frame's surface.
    const gpu::TextureView* hdr =
        targets_.output ? renderer.get_render_target_view(*targets_.output) : nullptr;
    if (hdr == nullptr) {
        hdr = &surface_view;
    }

    // Slots 0, 1, 2; an absent target leaves its slot empty, and empty slots
    // at the end are left out.
    std::array<WGPURenderPassColorAttachment, 3> attachments{};
    // The count starts at 1 for the HDR slot and rises to i + 2 for each present target. With
    // velocity absent and ambient present it ends at 3, leaving slot 1 empty. With only velocity
    // present it ends at 2.
    size_t count = 1;
    attachments[0] = pass_helpers::color_attachment(*hdr, hdr_load, WGPUColor{0.0, 0.0, 0.0, 1.0});
    const std::optional<RendererTextureHandle> others[] = {targets_.velocity, targets_.ambient};
    for (size_t i = 0; i < 2; ++i) {
        WGPURenderPassColorAttachment& slot = attachments[i + 1];
        // The depth slice is set before the absent check, so an empty slot that still falls inside
        // the count carries it.
        slot.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        if (!others[i]) {
            continue;
        }
        const gpu::TextureView* target = renderer.get_render_target_view(*others[i]);
        if (target == nullptr) {
            // A target the pass was given but that has no view is fatal. A target that was never
            // given is simply left out.
            stop(i == 0 ? "velocity target missing" : "ambient target missing");
        }
        slot = pass_helpers::color_attachment(*target, others_load, WGPUColor{0.0, 0.0, 0.0, 1.0});
        count = i + 2;
    }
    WGPURenderPassDepthStencilAttachment depth_attachment{};
    depth_attachment.view = depth->get();
    // Depth is always cleared, whatever hdr_load is, so the pass never tests against depth written
    // by an earlier pass.
    depth_attachment.depthLoadOp = WGPULoadOp_Clear;
    depth_attachment.depthStoreOp = WGPUStoreOp_Store;
    depth_attachment.depthClearValue = 1.0f;
    depth_attachment.depthReadOnly = 0;

    WGPURenderPassDescriptor descriptor{};
    descriptor.label = pass_helpers::label_of(render_pass_label_);
    descriptor.colorAttachmentCount = count;
    descriptor.colorAttachments = attachments.data();
    descriptor.depthStencilAttachment = &depth_attachment;
    gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);

    const PixelViewport viewport = camera_pixel_viewport(renderer, *view.camera);
    wgpuRenderPassEncoderSetViewport(
        pass.get(), static_cast<float>(viewport.x), static_cast<float>(viewport.y),
        static_cast<float>(viewport.width), static_cast<float>(viewport.height), 0.0f, 1.0f);
    // The scissor matches the viewport, so no fragment lands outside the camera's rectangle.
    wgpuRenderPassEncoderSetScissorRect(pass.get(), viewport.x, viewport.y, viewport.width,
                                        viewport.height);
    wgpuRenderPassEncoderSetPipeline(pass.get(), state_->pipeline.pipeline.get());
    // Groups 0 and 3 are bound once per pass, and record_pbr_draws binds groups 1 and 2 for each
    // material.
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, state_->globals_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 3, state_->per_draw_bind_group.get(), 0, nullptr);
    record_pbr_draws(pass.get(), frame.resources, draw_list_.groups(), config_.type_name);
    // The pass is returned without being ended.
    return pass;
}

}  // namespace zunt
