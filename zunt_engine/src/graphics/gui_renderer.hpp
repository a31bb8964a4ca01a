// The GUI library's GPU renderer: draws a GUI frame's draw data (triangle
// lists in GUI points, one command per texture and clip rectangle) into a
// render pass.
//
// Per frame:
//   renderer.update_buffers(queue, *draw_data, screen);   // before the pass
//   ... begin a render pass on a target of the colour format ...
//   renderer.render(pass, *draw_data, screen);
// Textures (the font atlas, and any the game's interface shows) are RGBA8
// images uploaded under the id that the draw commands carry.
//
// It owns its pipeline, sampler, uniform, vertex and index buffers and the
// textures it uploaded; the render pass and its target belong to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "error.hpp"
#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// What a draw command's texture id (ImTextureID) holds: a number chosen by
// whoever uploads the texture, never a pointer.
using GuiTextureId = uintptr_t;

inline ImTextureID to_im_texture_id(GuiTextureId id) {
    return reinterpret_cast<ImTextureID>(id);
}

struct GuiRendererDesc {
    // The render pass's colour attachment format. For an sRGB format the
    // GUI's colours (sRGB-encoded) are decoded first, so they show as the
    // GUI chose them.
    WGPUTextureFormat color_format = WGPUTextureFormat_Undefined;
    // The pass's depth attachment, if it has one (neither tested nor written).
    std::optional<WGPUTextureFormat> depth_format;
    uint32_t sample_count = 1;
};

// The target the GUI is drawn into.
struct GuiScreen {
    uint32_t width_px = 0;
    uint32_t height_px = 0;
    // Physical pixels per GUI point.
    float pixels_per_point = 1.0f;
};

class GuiRenderer {
  public:
    // The vertex layout the pipeline reads: ImDrawVert, 20 bytes.
    static constexpr uint64_t kVertexStride = sizeof(ImDrawVert);

    // Fails with the GPU library's message when the pipeline is rejected.
    static Result<GuiRenderer> create(const gpu::Device& device, const GuiRendererDesc& desc);

    // Uploads width x height RGBA8 pixels (rows top first, packed) as the
    // texture `id`, replacing one uploaded before under it.
    void set_texture(const gpu::Queue& queue, GuiTextureId id, std::span<const uint8_t> rgba,
                     uint32_t width, uint32_t height);
    // Draw commands that name a freed (or never uploaded) texture are skipped.
    void free_texture(GuiTextureId id);
    bool has_texture(GuiTextureId id) const { return textures_.contains(id); }

    // Writes the frame's vertices, indices and screen transform through the
    // queue, growing the buffers when the frame needs more room. Call once
    // per frame before `render` with the same draw data.
    void update_buffers(const gpu::Queue& queue, const ImDrawData& draw_data,
                        const GuiScreen& screen);

    // Records one indexed draw per command into the pass, each with its
    // texture and its clip rectangle (in pixels, clamped to the screen;
    // commands clipped away entirely are skipped).
    void render(WGPURenderPassEncoder pass, const ImDrawData& draw_data,
                const GuiScreen& screen) const;

    // Capacities in bytes (they only grow).
    uint64_t vertex_capacity() const { return vertex_capacity_; }
    uint64_t index_capacity() const { return index_capacity_; }

  private:
    GuiRenderer() = default;

    struct Texture {
        gpu::Texture texture;
        gpu::TextureView view;
        gpu::BindGroup bind_group;  // group 1: the view
    };
    // The screen transform, points to clip space: scale then translate.
    struct Uniforms {
        float scale[2] = {0.0f, 0.0f};
        float translate[2] = {0.0f, 0.0f};
        bool operator==(const Uniforms&) const = default;
    };

    void bind_state(WGPURenderPassEncoder pass, const GuiScreen& screen) const;

    gpu::Device device_;
    PipelineV2 pipeline_;  // group 0: uniforms and sampler; group 1: texture
    gpu::Sampler sampler_;
    gpu::Buffer uniform_buffer_;
    gpu::BindGroup uniform_bind_group_;
    std::optional<Uniforms> uniforms_written_;
    std::unordered_map<GuiTextureId, Texture> textures_;

    gpu::Buffer vertex_buffer_;
    gpu::Buffer index_buffer_;
    uint64_t vertex_capacity_ = 0;
    uint64_t index_capacity_ = 0;
    // What update_buffers wrote last; render draws nothing beyond it.
    uint64_t vertices_written_ = 0;
    uint64_t indices_written_ = 0;
    // The frame's indices gathered for one write (kept, so that a frame no
    // larger than the largest before allocates nothing).
    std::vector<ImDrawIdx> index_staging_;
};

}  // namespace zunt
