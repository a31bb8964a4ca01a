// A GPU texture: a render target, a depth texture, an uploaded image or a
// sampled texture with a mip chain made on the GPU; with its view and the
// sampler that goes with it.
//
// GPU objects held here keep their own reference to what made them, so a
// record may be released after the renderer is gone (the engine releases
// the renderer before its resource storages).
//
// Settings by constructor (all 2D, one layer, one sample; samplers without
// label, anisotropy 1):
//   new_texture        Rgba8UnormSrgb (Color, Emissive) or Rgba8Unorm (Normal,
//                      MetallicRoughness); COPY_DST | TEXTURE_BINDING |
//                      RENDER_ATTACHMENT; full mip chain; Repeat, all Linear,
//                      LOD 0 to levels - 1
//   new_depth_texture  Depth32Float; TEXTURE_BINDING | RENDER_ATTACHMENT; one
//                      level; compare LessEqual, Repeat, Linear, mip Nearest,
//                      LOD 0 to 100
//   new_from_pixels    the given format; COPY_DST | TEXTURE_BINDING; one level
//                      per pixel level; Repeat in u, ClampToEdge in v and w,
//                      all Linear, LOD 0 to 16
//   new_render_target  the given format; COPY_SRC | TEXTURE_BINDING |
//                      RENDER_ATTACHMENT; one level; ClampToEdge, Linear,
//                      mip Nearest, LOD 0 to 32
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "handles.hpp"
#include "renderer/resources/mip_pipelines.hpp"
#include "resources/texture.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

struct RendererTexture {
    using Handle = RendererTextureHandle;

    std::string name{};  // the label it was created with
    gpu::Texture texture{};
    // The whole texture with the default view description.
    gpu::TextureView view{};
    gpu::Sampler sampler{};

    // From tightly packed RGBA8 pixels (rows of width x 4 bytes, top row
    // first), with every further mip level made on the GPU by one submission.
    // The levels are drawn with the pipeline of `mip_pipelines` (which must
    // belong to `device`), built there on first use of the format; without a
    // set, the texture builds a pipeline of its own. Fails for a zero size and
    // for fewer than width x height x 4 bytes.
    static Result<RendererTexture> new_texture(const gpu::Device& device, const gpu::Queue& queue,
                                               std::string_view label,
                                               std::span<const uint8_t> pixels, uint32_t width,
                                               uint32_t height, TextureType type,
                                               MipPipelines* mip_pipelines = nullptr);

    // Of the configuration's width and height.
    static Result<RendererTexture> new_depth_texture(const gpu::Device& device,
                                                     const WGPUSurfaceConfiguration& size,
                                                     std::string_view label);

    // One texture level per entry of `mip_levels`, level n of
    // max(width >> n, 1) x max(height >> n, 1) texels, tightly packed. On a
    // device without Float32Filterable, 32-bit float formats are stored as
    // their 16-bit float twins (Rgba32Float as Rgba16Float), so the texture
    // stays filterable with the linear sampler. Fails for a zero size, no
    // level, a level with too few bytes and a format without a known texel
    // size.
    static Result<RendererTexture> new_from_pixels(
        const gpu::Device& device, const gpu::Queue& queue, std::string_view label,
        std::span<const std::span<const uint8_t>> mip_levels, uint32_t width, uint32_t height,
        WGPUTextureFormat format);

    static Result<RendererTexture> new_render_target(const gpu::Device& device,
                                                     std::string_view label, uint32_t width,
                                                     uint32_t height, WGPUTextureFormat format);
};

// floor(log2(max(width, height, 1))) + 1.
uint32_t mip_level_count(uint32_t width, uint32_t height);

// Bytes per texel of an uncompressed colour or depth format; none for the
// others.
std::optional<uint32_t> texture_format_bytes_per_texel(WGPUTextureFormat format);

// The format new_from_pixels stores `format` as on a device with or without
// Float32Filterable.
WGPUTextureFormat filterable_texture_format(WGPUTextureFormat format, bool float32_filterable);

}  // namespace zunt
