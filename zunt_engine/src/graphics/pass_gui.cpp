/*
 * Draws the GUI over the finished surface as the last pass. The first draw builds the drawer,
 * which is a GUI context plus a GPU renderer made for the surface format, and uploads the font
 * atlas; if that build fails, the failure is remembered so later draws never retry. Each draw
 * empties the shared client's events and interface callback, runs one GUI frame with the surface
 * size and pointer position, uploads the resulting buffers, and records one render pass that loads
 * the surface and draws over it.
 */
#include "graphics/pass_gui.hpp"

#include <imgui.h>

#include <span>
#include <utility>
#include <vector>

#include "ecs/component_storage.hpp"
#include "ecs/components/input_component.hpp"
#include "graphics/zunt_renderer.hpp"
#include "log.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

PassGui::PassGui(std::shared_ptr<GuiClient> client, float pixels_per_point)
    : client_(std::move(client)), pixels_per_point_(pixels_per_point) {}

Status PassGui::init(ZuntRenderer&) {
    return {};
}

void PassGui::create_drawer(ZuntRenderer& renderer) {
    GuiRendererDesc desc;
    desc.color_format = renderer.get_surface_format();
    // No depth format, because the render pass in draw has only a colour attachment and the
    // pipeline has to match it.
    desc.depth_format = std::nullopt;
    desc.sample_count = 1;
    Result<GuiRenderer> gpu_renderer = GuiRenderer::create(renderer.get_device(), desc);
    if (!gpu_renderer) {
        ZUNT_LOG_ERROR("rendering", "PassGui: the debug window cannot be drawn: {}",
                       gpu_renderer.error()->display());
        // From here on, draw still empties the client every frame but never draws.
        drawer_failed_ = true;
        return;
    }
    drawer_.emplace(std::move(*gpu_renderer));

    // The atlas is width × height texels of 4 bytes each. The byte count is computed in size_t so
    // the product is not limited to 32 bits.
    const GuiFontAtlas atlas = drawer_->context.font_atlas();
    drawer_->renderer.set_texture(
        renderer.get_queue(), kFontTextureId,
        std::span<const uint8_t>(atlas.pixels, size_t{atlas.width} * atlas.height * 4), atlas.width,
        atlas.height);
    // The context's draw commands name the font by this id, and the renderer resolves that id to
    // the texture uploaded just above.
    drawer_->context.set_font_texture_id(to_im_texture_id(kFontTextureId));
    // Draw commands may start anywhere in a list's vertices, so a list is
    // not split at 65536 vertices for the 16-bit indices.
    ImGui::SetCurrentContext(drawer_->context.get());
    // GetIO acts on whichever context is current, which is why the drawer's context is made
    // current first.
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "zunt_gui_renderer";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

Status PassGui::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                     const gpu::Texture&, const gpu::TextureView& surface_view,
                     const PassFrame& frame) {
    if (!surface_view) {
        fatal_stop("PassGui: surface view missing");
    }
    // Building waits for the first draw, and is skipped for good once drawer_failed_ is set.
    if (!drawer_ && !drawer_failed_) {
        create_drawer(renderer);
    }
    // Without a drawer the frame's events and interface are still consumed,
    // so neither piles up.
    std::vector<SDL_Event> events = client_->take_events();
    std::optional<GuiUiCallback> ui = client_->take_ui();
    if (!drawer_) {
        return {};
    }

    const Extent2D size = renderer.get_surface_size();
    GuiFrameInput input;
    input.surface_width = size.width;
    input.surface_height = size.height;
    input.pixels_per_point = pixels_per_point_;
    // Without an InputComponent, mouse_position keeps GuiFrameInput's default value.
    if (Result<const InputComponent*> input_component =
            component_storage::get_global_component_from<InputComponent>(frame.global_components)) {
        input.mouse_position = (*input_component)->mouse_position;
    }
    // The previous frame's duration; the GUI context raises a zero (the
    // engine's first frame) to its minimum.
    input.delta_seconds = frame.frame_time_ms / 1000.0f;

    // The callback is passed by pointer, and the pointer is null when no callback was queued this
    // frame.
    ImDrawData* draw_data = drawer_->context.run_frame(input, events, ui ? &*ui : nullptr);

    const GuiScreen screen{size.width, size.height, pixels_per_point_};
    // A null draw data means nothing is uploaded; the pass below is still begun and ended.
    if (draw_data != nullptr) {
        drawer_->renderer.update_buffers(renderer.get_queue(), *draw_data, screen);
    }

    // Loads what the lens pass left: the GUI goes on top.
    WGPURenderPassColorAttachment attachment{};
    attachment.view = surface_view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Load;
    attachment.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("gui main render pass");
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
    wgpuRenderPassEncoderPushDebugGroup(pass.get(), gpu::to_wgpu("pass_gui"));
    if (draw_data != nullptr) {
        drawer_->renderer.render(pass.get(), *draw_data, screen);
    }
    wgpuRenderPassEncoderPopDebugGroup(pass.get());
    // The pass is ended before this function returns, so the encoder can record the next pass.
    wgpuRenderPassEncoderEnd(pass.get());
    return {};
}

}  // namespace zunt
