/*
 * Draws a GUI frame's triangle lists into a caller's WebGPU render pass with one pipeline.
 * `create` builds that pipeline from a WGSL source whose sRGB decoding depends on the colour
 * format, together with a sampler and a uniform buffer bound as group 0. `set_texture` uploads
 * RGBA8 images into a map keyed by id, each with its own group-1 bind group. Each frame
 * `update_buffers` must run before `render`: it writes the screen transform, grows and fills the
 * vertex and index buffers, and records how much it wrote. `render` draws nothing unless the draw
 * data's totals match those counts; otherwise it issues one scissored, textured indexed draw per
 * command.
 */
#include "graphics/gui_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "graphics/pass_helpers.hpp"
#include "renderer/state/surface_format.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// The pipeline's attribute offsets and 20-byte stride rely on this vertex layout, so a layout
// change stops the build instead of feeding the shader the wrong bytes; 20 is also a multiple of
// 4, which keeps every list's vertex offset word-aligned.
static_assert(sizeof(ImDrawVert) == 20);
static_assert(offsetof(ImDrawVert, pos) == 0);
static_assert(offsetof(ImDrawVert, uv) == 8);
static_assert(offsetof(ImDrawVert, col) == 16);
// WebGPU index buffers take only 16- or 32-bit indices.
static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);

// Chosen at compile time so `bind_state` declares the same index width the GUI library produces.
constexpr WGPUIndexFormat kIndexFormat =
    sizeof(ImDrawIdx) == 2 ? WGPUIndexFormat_Uint16 : WGPUIndexFormat_Uint32;

// The smallest buffers made; they then double as needed.
constexpr uint64_t kMinVertexBytes = 5000 * sizeof(ImDrawVert);
// That is 100000 vertex bytes and, with 16-bit indices, 20000 index bytes (40000 with 32-bit).
constexpr uint64_t kMinIndexBytes = 10000 * sizeof(ImDrawIdx);

// Colours arrive as four bytes R, G, B, A (ImU32 in memory on a
// little-endian machine), sRGB-encoded with straight alpha. `DECODE_SRGB`
// is set for an sRGB target, where the blend happens on linear values.
constexpr std::string_view kShaderBody = R"(
struct Uniforms {
    scale: vec2<f32>,
    translate: vec2<f32>,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var gui_sampler: sampler;
@group(1) @binding(0) var gui_texture: texture_2d<f32>;

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) colour: vec4<f32>,
};

fn srgb_to_linear(c: vec3<f32>) -> vec3<f32> {
    let low = c / 12.92;
    let high = pow((c + 0.055) / 1.055, vec3<f32>(2.4));
    return select(high, low, c <= vec3<f32>(0.04045));
}

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>,
           @location(2) colour: vec4<f32>) -> VertexOutput {
    var out: VertexOutput;
    out.position = vec4<f32>(position * uniforms.scale + uniforms.translate, 0.0, 1.0);
    out.uv = uv;
    if (DECODE_SRGB) {
        out.colour = vec4<f32>(srgb_to_linear(colour.rgb), colour.a);
    } else {
        out.colour = colour;
    }
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    return in.colour * textureSample(gui_texture, gui_sampler, in.uv);
}
)";

// A module-scope constant is put in front of the body, so one source string yields both shader
// variants and `vs_main` branches on a compile-time value.
std::string shader_code(bool decode_srgb) {
    std::string code =
        decode_srgb ? "const DECODE_SRGB: bool = true;\n" : "const DECODE_SRGB: bool = false;\n";
    code += kShaderBody;
    return code;
}

// Straight alpha: colour by source alpha; alpha accumulates coverage.
constexpr WGPUBlendState kAlphaBlend{
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_SrcAlpha,
              .dstFactor = WGPUBlendFactor_OneMinusSrcAlpha},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_OneMinusSrcAlpha},
};

constexpr std::array<WGPUVertexAttribute, 3> kVertexAttributes{{
    {.nextInChain = nullptr,
     .format = WGPUVertexFormat_Float32x2,
     .offset = offsetof(ImDrawVert, pos),
     .shaderLocation = 0},
    {.nextInChain = nullptr,
     .format = WGPUVertexFormat_Float32x2,
     .offset = offsetof(ImDrawVert, uv),
     .shaderLocation = 1},
    {.nextInChain = nullptr,
     .format = WGPUVertexFormat_Unorm8x4,
     .offset = offsetof(ImDrawVert, col),
     .shaderLocation = 2},
}};

// Clamping keeps UVs at a texture's border from wrapping onto the opposite edge, and linear
// filtering smooths the scaled images. Only mip level 0 exists.
gpu::Sampler create_gui_sampler(const gpu::Device& device) {
    WGPUSamplerDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("gui_sampler");
    descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = WGPUFilterMode_Linear;
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.maxAnisotropy = 1;
    return gpu::create_sampler(device, descriptor);
}

// CopyDst is always added because every buffer made here is filled through `wgpuQueueWriteBuffer`
// rather than by mapping.
gpu::Buffer create_gpu_buffer(const gpu::Device& device, std::string_view label, uint64_t size,
                              WGPUBufferUsage usage) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    descriptor.size = size;
    descriptor.mappedAtCreation = 0;
    return gpu::create_buffer(device, descriptor);
}

// Queue writes move whole 4-byte words.
constexpr uint64_t align4(uint64_t bytes) {
    // Rounds up to a multiple of 4: 6 becomes 8 and 8 stays 8.
    return (bytes + 3) & ~uint64_t{3};
}

// `needed` bytes or more: at least double the old capacity (and the minimum).
uint64_t grown_capacity(uint64_t current, uint64_t needed, uint64_t minimum) {
    // Starts from the larger of the current size and the minimum, then doubles until the need is
    // met. For example, current 0, needed 250000 and minimum 100000 go 100000, 200000, 400000.
    uint64_t capacity = std::max(current, minimum);
    while (capacity < needed) {
        capacity *= 2;
    }
    return align4(capacity);
}

}  // namespace

// One WGSL string serves both stages. An sRGB colour format selects the decoding variant, because
// the target then blends linear values.
Result<GuiRenderer> GuiRenderer::create(const gpu::Device& device, const GuiRendererDesc& desc) {
    const std::string code = shader_code(is_srgb_format(desc.color_format));

    PipelineV2Desc pipeline_desc;
    pipeline_desc.label = "gui_pipeline";
    pipeline_desc.vertex_wgsl = code;
    pipeline_desc.vertex_entry = "vs_main";
    pipeline_desc.fragment_wgsl = code;
    pipeline_desc.fragment_entry = "fs_main";
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    // Each vertex is one ImDrawVert of 20 bytes, read by the three attributes above at locations 0
    // to 2.
    vertex_layout.arrayStride = kVertexStride;
    vertex_layout.attributeCount = kVertexAttributes.size();
    vertex_layout.attributes = kVertexAttributes.data();
    pipeline_desc.vertex_buffers.push_back(vertex_layout);
    // The colour target uses the straight-alpha blend defined above.
    pipeline_desc.color_targets.emplace_back(
        pass_helpers::color_target(desc.color_format, &kAlphaBlend));
    pipeline_desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pipeline_desc.primitive.frontFace = WGPUFrontFace_CCW;
    // No culling, so triangles draw whatever their winding.
    pipeline_desc.primitive.cullMode = WGPUCullMode_None;
    // A depth format is given only so the pipeline matches a pass that has a depth attachment.
    // Compare Always with writes off means the GUI draws over everything and leaves depth
    // unchanged.
    if (desc.depth_format) {
        WGPUDepthStencilState depth{};
        depth.format = *desc.depth_format;
        depth.depthWriteEnabled = WGPUOptionalBool_False;
        depth.depthCompare = WGPUCompareFunction_Always;
        depth.stencilFront.compare = WGPUCompareFunction_Always;
        depth.stencilBack.compare = WGPUCompareFunction_Always;
        pipeline_desc.depth_stencil = depth;
    }
    // A sample count of 0 is raised to 1.
    pipeline_desc.multisample.count = std::max(desc.sample_count, 1u);
    pipeline_desc.multisample.mask = 0xFFFFFFFFu;
    // The layouts match the shader: group 0 holds the uniforms (vertex stage) at binding 0 and the
    // sampler (fragment stage) at binding 1; group 1 holds the texture at binding 0.
    pipeline_desc.bind_group_layout_entries = {
        {pass_helpers::uniform_layout_entry(0, WGPUShaderStage_Vertex),
         pass_helpers::sampler_layout_entry(1, WGPUShaderStage_Fragment)},
        {pass_helpers::texture_layout_entry(0, WGPUShaderStage_Fragment)}};

    const gpu::Instance instance = gpu::instance_of(device);
    // On failure the GPU library's error is returned and no renderer is built.
    Result<PipelineV2> pipeline = build_pipeline_v2(instance, device, pipeline_desc);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }

    GuiRenderer renderer;
    // The device is kept because `set_texture` and `update_buffers` create textures and buffers
    // later.
    renderer.device_ = device.share();
    renderer.pipeline_ = std::move(*pipeline);
    renderer.sampler_ = create_gui_sampler(device);
    // The uniform buffer holds exactly the four floats of `Uniforms`, 16 bytes.
    renderer.uniform_buffer_ =
        create_gpu_buffer(device, "gui_uniforms", sizeof(Uniforms), WGPUBufferUsage_Uniform);

    std::array<WGPUBindGroupEntry, 2> entries{
        pass_helpers::buffer_entry(0, renderer.uniform_buffer_),
        pass_helpers::sampler_entry(1, renderer.sampler_),
    };
    // The binding is set to the struct's 16 bytes, the same size the shader's `Uniforms` reads.
    entries[0].size = sizeof(Uniforms);
    // This group never changes, because the uniform buffer and sampler live as long as the
    // renderer; `bind_state` sets it once per pass.
    renderer.uniform_bind_group_ = pass_helpers::make_bind_group(
        device, renderer.pipeline_.bind_group_layouts[0], entries, "gui_uniform_bind_group");
    return renderer;
}

// Rejects zero sizes or too few bytes without a message: a 2 x 2 image needs 16 bytes. Bytes
// beyond width x height x 4 are not uploaded.
void GuiRenderer::set_texture(const gpu::Queue& queue, GuiTextureId id,
                              std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || rgba.size() < size_t{width} * height * 4) {
        return;
    }
    // For example, id 7 gives "gui_texture_7", which also labels the bind group.
    const std::string label = "gui_texture_" + std::to_string(id);
    WGPUTextureDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{width, height, 1};
    // A non-sRGB format, so sampling returns the stored bytes as 0 to 1 values that the fragment
    // shader multiplies by the vertex colour.
    descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    Texture texture;
    texture.texture = gpu::create_texture(device_, descriptor);

    WGPUTexelCopyTextureInfo destination{};
    destination.texture = texture.texture.get();
    destination.mipLevel = 0;
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{};
    layout.offset = 0;
    layout.bytesPerRow = width * 4;
    layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    // Rows are packed at width x 4 bytes, matching the layout above.
    wgpuQueueWriteTexture(queue.get(), &destination, rgba.data(), size_t{width} * height * 4,
                          &layout, &extent);

    texture.view = gpu::create_texture_view(texture.texture);
    const std::array<WGPUBindGroupEntry, 1> entries{pass_helpers::texture_entry(0, texture.view)};
    // Each texture gets its own group-1 bind group, so `render` switches textures by rebinding
    // group 1 only.
    texture.bind_group =
        pass_helpers::make_bind_group(device_, pipeline_.bind_group_layouts[1], entries, label);
    // Replaces any texture stored earlier under the same id.
    textures_.insert_or_assign(id, std::move(texture));
}

void GuiRenderer::free_texture(GuiTextureId id) {
    // Erasing an id not in the map does nothing.
    textures_.erase(id);
}

// Uniforms are written only when the screen has a size; with a zero width or height the previous
// transform stays in the buffer.
void GuiRenderer::update_buffers(const gpu::Queue& queue, const ImDrawData& draw_data,
                                 const GuiScreen& screen) {
    // Points to clip space: pixel = (point - display_pos) * pixels_per_point,
    // clip = pixel / size * 2 - 1 with y pointing up.
    if (screen.width_px > 0 && screen.height_px > 0) {
        // Example: 800 x 600 pixels, 2 pixels per point, DisplayPos (0, 0). Scale is (0.005,
        // -0.00667) and translate is (-1, 1), so point (200, 0) maps to clip (0, 1), the top
        // centre.
        Uniforms uniforms;
        uniforms.scale[0] = 2.0f * screen.pixels_per_point / static_cast<float>(screen.width_px);
        uniforms.scale[1] = -2.0f * screen.pixels_per_point / static_cast<float>(screen.height_px);
        // Translate is chosen so that DisplayPos lands at clip (-1, +1), the top-left corner.
        uniforms.translate[0] = -1.0f - draw_data.DisplayPos.x * uniforms.scale[0];
        uniforms.translate[1] = 1.0f - draw_data.DisplayPos.y * uniforms.scale[1];
        // Because `uniforms_written_` starts empty, the first frame always writes; after that a
        // write happens only when the transform changes.
        if (uniforms_written_ != uniforms) {
            wgpuQueueWriteBuffer(queue.get(), uniform_buffer_.get(), 0, &uniforms,
                                 sizeof(Uniforms));
            uniforms_written_ = uniforms;
        }
    }

    // The counts are cleared first, so every early return below leaves `render` drawing nothing
    // for this frame.
    vertices_written_ = 0;
    indices_written_ = 0;
    // The totals are ints; a negative value is treated as 0.
    const uint64_t vertex_count = static_cast<uint64_t>(std::max(draw_data.TotalVtxCount, 0));
    const uint64_t index_count = static_cast<uint64_t>(std::max(draw_data.TotalIdxCount, 0));
    if (vertex_count == 0 || index_count == 0) {
        return;
    }
    const uint64_t vertex_bytes = vertex_count * sizeof(ImDrawVert);
    // An odd count of 16-bit indices is written with one more.
    const uint64_t index_bytes = align4(index_count * sizeof(ImDrawIdx));
    // A grown buffer is made new rather than copied, which is enough because the whole frame is
    // rewritten below.
    if (vertex_bytes > vertex_capacity_) {
        vertex_capacity_ = grown_capacity(vertex_capacity_, vertex_bytes, kMinVertexBytes);
        vertex_buffer_ = create_gpu_buffer(device_, "gui_vertex_buffer", vertex_capacity_,
                                           WGPUBufferUsage_Vertex);
    }
    if (index_bytes > index_capacity_) {
        index_capacity_ = grown_capacity(index_capacity_, index_bytes, kMinIndexBytes);
        index_buffer_ =
            create_gpu_buffer(device_, "gui_index_buffer", index_capacity_, WGPUBufferUsage_Index);
    }

    // Vertices list by list (20 bytes each keeps every offset a whole
    // word); indices gathered first, as a list may hold an odd count.
    index_staging_.clear();
    // The lists are packed one after another in the order `render` later walks them.
    uint64_t vertex_offset = 0;
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        const ImDrawList& list = *draw_data.CmdLists[n];
        const uint64_t bytes = static_cast<uint64_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert);
        // Empty lists are skipped, as is any list that would run past the bytes the buffer was
        // sized for.
        if (bytes > 0 && vertex_offset + bytes <= vertex_bytes) {
            wgpuQueueWriteBuffer(queue.get(), vertex_buffer_.get(), vertex_offset,
                                 list.VtxBuffer.Data, bytes);
        }
        vertex_offset += bytes;
        // Index values are kept as each list stores them, relative to its own first vertex;
        // `render` adds the list's base vertex.
        index_staging_.insert(index_staging_.end(), list.IdxBuffer.begin(), list.IdxBuffer.end());
    }
    // The lists must add up to the totals the buffers were sized for.
    if (vertex_offset != vertex_bytes || index_staging_.size() != index_count) {
        // On a mismatch the written counts stay 0, so `render` skips the frame.
        return;
    }
    // Pads with zero indices up to the aligned size: 7 16-bit indices (14 bytes) become 8 (16
    // bytes).
    index_staging_.resize(index_bytes / sizeof(ImDrawIdx), 0);
    // All indices go in one write starting at offset 0.
    wgpuQueueWriteBuffer(queue.get(), index_buffer_.get(), 0, index_staging_.data(), index_bytes);
    vertices_written_ = vertex_count;
    indices_written_ = index_count;
}

// Sets everything shared by all commands except the texture group. `render` calls it once at the
// start and again after a reset-render-state callback.
void GuiRenderer::bind_state(WGPURenderPassEncoder pass, const GuiScreen& screen) const {
    wgpuRenderPassEncoderSetPipeline(pass, pipeline_.pipeline.get());
    wgpuRenderPassEncoderSetViewport(pass, 0.0f, 0.0f, static_cast<float>(screen.width_px),
                                     static_cast<float>(screen.height_px), 0.0f, 1.0f);
    // The vertex range covers only what `update_buffers` wrote.
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer_.get(), 0,
                                         vertices_written_ * sizeof(ImDrawVert));
    // Aligned the same way as the padded index write, so the bound range and the written range
    // agree.
    wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer_.get(), kIndexFormat, 0,
                                        align4(indices_written_ * sizeof(ImDrawIdx)));
    wgpuRenderPassEncoderSetBindGroup(pass, 0, uniform_bind_group_.get(), 0, nullptr);
}

// Comparing the totals with the written counts catches draw data that differs from what
// `update_buffers` last saw. A negative total cast to unsigned cannot match either.
void GuiRenderer::render(WGPURenderPassEncoder pass, const ImDrawData& draw_data,
                         const GuiScreen& screen) const {
    // Nothing written for this draw data (or a different one): draw nothing
    // rather than read past what the buffers hold.
    if (vertices_written_ == 0 || indices_written_ == 0 || screen.width_px == 0 ||
        screen.height_px == 0 ||
        static_cast<uint64_t>(draw_data.TotalIdxCount) != indices_written_ ||
        static_cast<uint64_t>(draw_data.TotalVtxCount) != vertices_written_) {
        return;
    }
    bind_state(pass, screen);

    // The two bases track where the current list's vertices and indices begin in the combined
    // buffers.
    const float ppp = screen.pixels_per_point;
    const float width = static_cast<float>(screen.width_px);
    const float height = static_cast<float>(screen.height_px);
    // Caches the last bound group-1 handle, so consecutive commands with the same texture skip the
    // rebind.
    WGPUBindGroup bound_texture = nullptr;
    uint64_t list_vertex_base = 0;
    uint64_t list_index_base = 0;
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        const ImDrawList* list = draw_data.CmdLists[n];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            // A reset callback rebinds the shared state and forgets the cached texture so the next
            // draw binds one again. Any other callback is called with its list and command and
            // draws nothing here.
            if (command.UserCallback != nullptr) {
                if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                    bind_state(pass, screen);
                    bound_texture = nullptr;
                } else {
                    command.UserCallback(list, &command);
                }
                continue;
            }
            // The clip rectangle in pixels, inside the screen.
            const float x0 = std::clamp(
                std::floor((command.ClipRect.x - draw_data.DisplayPos.x) * ppp), 0.0f, width);
            const float y0 = std::clamp(
                std::floor((command.ClipRect.y - draw_data.DisplayPos.y) * ppp), 0.0f, height);
            const float x1 = std::clamp(
                std::ceil((command.ClipRect.z - draw_data.DisplayPos.x) * ppp), 0.0f, width);
            const float y1 = std::clamp(
                std::ceil((command.ClipRect.w - draw_data.DisplayPos.y) * ppp), 0.0f, height);
            // NaN compares false and is skipped too.
            if (!(x1 > x0 && y1 > y0) || command.ElemCount == 0) {
                continue;
            }
            // The command's texture field carries the id number, which is cast back to look it up;
            // unknown ids are skipped.
            const auto texture = textures_.find(reinterpret_cast<GuiTextureId>(command.TextureId));
            if (texture == textures_.end()) {
                continue;
            }
            // Commands whose index range or base vertex would lie outside what was written are
            // skipped.
            const uint64_t first_index = list_index_base + command.IdxOffset;
            if (first_index + command.ElemCount > indices_written_ ||
                list_vertex_base + command.VtxOffset >= vertices_written_) {
                continue;
            }
            if (bound_texture != texture->second.bind_group.get()) {
                bound_texture = texture->second.bind_group.get();
                wgpuRenderPassEncoderSetBindGroup(pass, 1, bound_texture, 0, nullptr);
            }
            // The rectangle values are whole numbers within the screen, so the casts are exact.
            wgpuRenderPassEncoderSetScissorRect(
                pass, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0));
            // The base vertex is the list's start plus the command's offset, because each list's
            // indices count from its own first vertex.
            wgpuRenderPassEncoderDrawIndexed(
                pass, command.ElemCount, 1, static_cast<uint32_t>(first_index),
                static_cast<int32_t>(list_vertex_base + command.VtxOffset), 0);
        }
        // The bases advance by each list's full sizes, matching the order in which
        // `update_buffers` packed them.
        list_vertex_base += static_cast<uint64_t>(list->VtxBuffer.Size);
        list_index_base += static_cast<uint64_t>(list->IdxBuffer.Size);
    }
}

}  // namespace zunt
