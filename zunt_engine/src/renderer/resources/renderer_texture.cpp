// Sections: formats and sizes; shared pieces; the mip chain; constructors.
#include "renderer/resources/renderer_texture.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/packing.hpp>

#include "renderer/pipeline_v2.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

// --- Formats and sizes ------------------------------------------------------

uint32_t mip_level_count(uint32_t width, uint32_t height) {
    // The count is the bit width of the largest side, clamped to at least 1: floor(log2) + 1.
    // Example: 1024 x 300 has largest side 1024, which has 21 leading zeros, so 32 - 21 = 11
    // levels (1024 down to 1). A 0 x 0 size gives 1.
    const uint32_t largest = std::max({width, height, 1u});
    return 32u - static_cast<uint32_t>(std::countl_zero(largest));
}

// Covers only uncompressed colour formats plus Depth16Unorm and Depth32Float. Every other format
// gives nullopt, which new_from_pixels treats as not uploadable.
std::optional<uint32_t> texture_format_bytes_per_texel(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm:
        case WGPUTextureFormat_R8Snorm:
        case WGPUTextureFormat_R8Uint:
        case WGPUTextureFormat_R8Sint:
            return 1;
        case WGPUTextureFormat_R16Uint:
        case WGPUTextureFormat_R16Sint:
        case WGPUTextureFormat_R16Float:
        case WGPUTextureFormat_RG8Unorm:
        case WGPUTextureFormat_RG8Snorm:
        case WGPUTextureFormat_RG8Uint:
        case WGPUTextureFormat_RG8Sint:
        case WGPUTextureFormat_Depth16Unorm:
            return 2;
        case WGPUTextureFormat_R32Float:
        case WGPUTextureFormat_R32Uint:
        case WGPUTextureFormat_R32Sint:
        case WGPUTextureFormat_RG16Uint:
        case WGPUTextureFormat_RG16Sint:
        case WGPUTextureFormat_RG16Float:
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_RGBA8UnormSrgb:
        case WGPUTextureFormat_RGBA8Snorm:
        case WGPUTextureFormat_RGBA8Uint:
        case WGPUTextureFormat_RGBA8Sint:
        case WGPUTextureFormat_BGRA8Unorm:
        case WGPUTextureFormat_BGRA8UnormSrgb:
        case WGPUTextureFormat_RGB10A2Uint:
        case WGPUTextureFormat_RGB10A2Unorm:
        case WGPUTextureFormat_RG11B10Ufloat:
        case WGPUTextureFormat_RGB9E5Ufloat:
        case WGPUTextureFormat_Depth32Float:
            return 4;
        case WGPUTextureFormat_RG32Float:
        case WGPUTextureFormat_RG32Uint:
        case WGPUTextureFormat_RG32Sint:
        case WGPUTextureFormat_RGBA16Uint:
        case WGPUTextureFormat_RGBA16Sint:
        case WGPUTextureFormat_RGBA16Float:
            return 8;
        case WGPUTextureFormat_RGBA32Float:
        case WGPUTextureFormat_RGBA32Uint:
        case WGPUTextureFormat_RGBA32Sint:
            return 16;
        default:
            return std::nullopt;
    }
}

// Without the Float32Filterable feature, the three 32-bit float formats become 16-bit float
// formats with the same channels and half the bytes per texel. Every other format is returned
// unchanged.
WGPUTextureFormat filterable_texture_format(WGPUTextureFormat format, bool float32_filterable) {
    if (float32_filterable) {
        return format;
    }
    switch (format) {
        case WGPUTextureFormat_R32Float:
            return WGPUTextureFormat_R16Float;
        case WGPUTextureFormat_RG32Float:
            return WGPUTextureFormat_RG16Float;
        case WGPUTextureFormat_RGBA32Float:
            return WGPUTextureFormat_RGBA16Float;
        default:
            return format;
    }
}

namespace {

// --- Shared pieces ----------------------------------------------------------

WGPUTextureDescriptor texture_descriptor(std::string_view label, uint32_t width, uint32_t height,
                                         WGPUTextureFormat format, uint32_t levels,
                                         WGPUTextureUsage usage) {
    // Every texture here is 2D, with one array layer, one sample and no extra view formats.
    WGPUTextureDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label);
    descriptor.usage = usage;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{width, height, 1};
    descriptor.format = format;
    descriptor.mipLevelCount = levels;
    descriptor.sampleCount = 1;
    descriptor.viewFormatCount = 0;
    return descriptor;
}

// The defaults (clamped addressing, nearest mip selection, no compare) are what new_render_target
// uses by passing SamplerSettings{}.
struct SamplerSettings {
    WGPUAddressMode address_u = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode address_vw = WGPUAddressMode_ClampToEdge;
    WGPUMipmapFilterMode mipmap = WGPUMipmapFilterMode_Nearest;
    float lod_max = 32.0f;
    WGPUCompareFunction compare = WGPUCompareFunction_Undefined;
};

// Magnification and minification are always linear; address_vw sets both V and W.
gpu::Sampler make_sampler(const gpu::Device& device, const SamplerSettings& settings) {
    WGPUSamplerDescriptor descriptor{};
    descriptor.addressModeU = settings.address_u;
    descriptor.addressModeV = settings.address_vw;
    descriptor.addressModeW = settings.address_vw;
    descriptor.magFilter = WGPUFilterMode_Linear;
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = settings.mipmap;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = settings.lod_max;
    descriptor.compare = settings.compare;
    descriptor.maxAnisotropy = 1;
    return gpu::create_sampler(device, descriptor);
}

// Rows are tightly packed (bytesPerRow = width * bytes_per_texel). Example: 3 texels of RGBA8 give
// 12 bytes per row.
void write_level(const gpu::Queue& queue, const gpu::Texture& texture, uint32_t level,
                 const uint8_t* data, uint32_t width, uint32_t height, uint32_t bytes_per_texel) {
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = texture.get();
    destination.mipLevel = level;
    destination.origin = WGPUOrigin3D{0, 0, 0};
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{};
    layout.offset = 0;
    layout.bytesPerRow = width * bytes_per_texel;
    layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    // The total size is computed in size_t so a large level does not wrap 32-bit arithmetic.
    const size_t size = size_t{width} * height * bytes_per_texel;
    wgpuQueueWriteTexture(queue.get(), &destination, data, size, &layout, &extent);
}

Status check_size(std::string_view label, uint32_t width, uint32_t height) {
    // A zero side is rejected before any GPU object is made.
    if (width == 0 || height == 0) {
        return fail(fmt::format("Texture \"{}\" has a zero size ({} x {})", label, width, height));
    }
    return {};
}

// 32-bit floats as 16-bit floats (round to nearest), four bytes in, two out.
std::vector<uint8_t> halve_floats(std::span<const uint8_t> bytes) {
    // The output is half the input length. Example: 8 input bytes (two floats) give 4 output
    // bytes, and the float at offset 4 lands at offset 2.
    std::vector<uint8_t> halves(bytes.size() / 2);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float value = 0.0f;
        std::memcpy(&value, bytes.data() + i, sizeof(value));
        // glm::packHalf1x16 converts one float to its 16-bit half-float bit pattern.
        const uint16_t half = glm::packHalf1x16(value);
        std::memcpy(halves.data() + i / 2, &half, sizeof(half));
    }
    return halves;
}

// --- The mip chain ----------------------------------------------------------

gpu::TextureView level_view(const gpu::Texture& texture, uint32_t level) {
    // The view covers exactly one mip level: a render attachment view must have a single level,
    // and restricting the sampled view makes the pass read only the previous level. An Undefined
    // format makes the view take the texture's own format.
    WGPUTextureViewDescriptor descriptor{};
    descriptor.format = WGPUTextureFormat_Undefined;
    descriptor.dimension = WGPUTextureViewDimension_2D;
    descriptor.baseMipLevel = level;
    descriptor.mipLevelCount = 1;
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = 1;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::create_texture_view(texture, &descriptor);
}

// Fills levels 1 to levels - 1 of the texture from level 0, one level from
// the one before, all in one submission, with the set's pipeline for the
// format.
Status generate_mips(const gpu::Instance& instance, const gpu::Device& device,
                     const gpu::Queue& queue, const gpu::Texture& texture, WGPUTextureFormat format,
                     uint32_t levels, MipPipelines& mip_pipelines) {
    // The pipeline is looked up by format in the set; a failure returns before any commands are
    // recorded.
    Result<MipPipelines::Pipeline> pipeline = mip_pipelines.get(instance, device, format);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // One encoder records every pass in order, so each level's pass reads what the pass before it
    // wrote. The commands are submitted once, after the loop.
    const gpu::CommandEncoder encoder =
        gpu::create_command_encoder(device, "mip_downsample_encoder");
    // Runs levels - 1 passes. Example: 11 levels give passes 0 to 1 through 9 to 10, and a single
    // level gives none.
    for (uint32_t level = 0; level + 1 < levels; ++level) {
        const gpu::TextureView source = level_view(texture, level);
        const gpu::TextureView destination = level_view(texture, level + 1);
        // The source view goes at binding 0 and the set's sampler at binding 1, the layout that
        // the set's bind_group_layout describes.
        std::array<WGPUBindGroupEntry, 2> bindings{};
        bindings[0].binding = 0;
        bindings[0].textureView = source.get();
        bindings[1].binding = 1;
        bindings[1].sampler = pipeline->sampler;
        WGPUBindGroupDescriptor bind_group_descriptor{};
        bind_group_descriptor.label = gpu::to_wgpu("mip_downsample_bind_group");
        bind_group_descriptor.layout = pipeline->bind_group_layout;
        bind_group_descriptor.entryCount = bindings.size();
        bind_group_descriptor.entries = bindings.data();
        const gpu::BindGroup bind_group = gpu::create_bind_group(device, bind_group_descriptor);

        WGPURenderPassColorAttachment attachment{};
        attachment.view = destination.get();
        attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        // Clear rather than Load: the draw covers the target, so the old contents of the level
        // need not be read.
        attachment.loadOp = WGPULoadOp_Clear;
        attachment.storeOp = WGPUStoreOp_Store;
        attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 0.0};
        WGPURenderPassDescriptor pass_descriptor{};
        pass_descriptor.label = gpu::to_wgpu("mip_downsample_pass");
        pass_descriptor.colorAttachmentCount = 1;
        pass_descriptor.colorAttachments = &attachment;
        const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, bind_group.get(), 0, nullptr);
        // Three vertices, one instance, and no vertex buffer bound, so the set's vertex stage must
        // produce the positions itself.
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    gpu::submit(queue, gpu::finish_command_encoder(encoder, "mip_downsample_commands"));
    return {};
}

}  // namespace

// --- Constructors -----------------------------------------------------------

Result<RendererTexture> RendererTexture::new_texture(
    const gpu::Device& device, const gpu::Queue& queue, std::string_view label,
    std::span<const uint8_t> pixels, uint32_t width, uint32_t height, TextureType type,
    MipPipelines* mip_pipelines) {
    if (Status sized = check_size(label, width, height); !sized) {
        return std::unexpected(std::move(sized.error()));
    }
    // The input is always RGBA8, 4 bytes per texel, computed in 64 bits. Example: 4096 x 4096
    // needs 67,108,864 bytes. Extra bytes are ignored because only level 0's width * height * 4
    // bytes are written.
    const uint64_t needed = uint64_t{width} * height * 4;
    if (pixels.size() < needed) {
        return fail(fmt::format("Texture \"{}\": {} bytes of pixels for {} x {} RGBA8 ({} needed)",
                                label, pixels.size(), width, height, needed));
    }
    // Color and Emissive are stored as sRGB, so sampling returns linear values; every other type
    // keeps its raw values in RGBA8Unorm.
    const WGPUTextureFormat format = (type == TextureType::Color || type == TextureType::Emissive)
                                         ? WGPUTextureFormat_RGBA8UnormSrgb
                                         : WGPUTextureFormat_RGBA8Unorm;
    // A full mip chain is always allocated and generated.
    const uint32_t levels = mip_level_count(width, height);
    const gpu::Instance instance = gpu::instance_of(device);
    // The mip status is kept outside the lambda, because the lambda returns only the texture; it
    // is checked after the capture finishes.
    Status mips;
    Result<RendererTexture> made = gpu::capture_errors(instance, device, [&] {
        RendererTexture result;
        result.name = std::string(label);
        result.texture = gpu::create_texture(
            device, texture_descriptor(label, width, height, format, levels,
                                       WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                                           WGPUTextureUsage_RenderAttachment));
        // Only level 0 comes from the pixels; all higher levels are rendered from it.
        write_level(queue, result.texture, 0, pixels.data(), width, height, 4);
        if (levels > 1) {
            // Without a caller's set, a local set builds the pipelines for this texture alone and
            // is discarded afterwards.
            MipPipelines own;
            mips = generate_mips(instance, device, queue, result.texture, format, levels,
                                 mip_pipelines != nullptr ? *mip_pipelines : own);
        }
        // The default view spans every mip level.
        result.view = gpu::create_texture_view(result.texture);
        result.sampler =
            make_sampler(device, SamplerSettings{.address_u = WGPUAddressMode_Repeat,
                                                 .address_vw = WGPUAddressMode_Repeat,
                                                 .mipmap = WGPUMipmapFilterMode_Linear,
                                                 .lod_max = static_cast<float>(levels - 1)});
        return result;
    });
    // A mip-generation failure is returned in place of the texture that was made.
    if (!mips) {
        return std::unexpected(std::move(mips.error()));
    }
    return made;
}

Result<RendererTexture> RendererTexture::new_depth_texture(const gpu::Device& device,
                                                           const WGPUSurfaceConfiguration& size,
                                                           std::string_view label) {
    const gpu::Instance instance = gpu::instance_of(device);
    return gpu::capture_errors(instance, device, [&] {
        RendererTexture result;
        result.name = std::string(label);
        // Depth32Float with a single level and no CopyDst, since it is never uploaded; its size
        // comes from the surface configuration's width and height.
        result.texture = gpu::create_texture(
            device, texture_descriptor(
                        label, size.width, size.height, WGPUTextureFormat_Depth32Float, 1,
                        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));
        result.view = gpu::create_texture_view(result.texture);
        result.sampler =
            make_sampler(device, SamplerSettings{.address_u = WGPUAddressMode_Repeat,
                                                 .address_vw = WGPUAddressMode_Repeat,
                                                 .mipmap = WGPUMipmapFilterMode_Nearest,
                                                 .lod_max = 100.0f,
                                                 .compare = WGPUCompareFunction_LessEqual});
        return result;
    });
}

Result<RendererTexture> RendererTexture::new_from_pixels(
    const gpu::Device& device, const gpu::Queue& queue, std::string_view label,
    std::span<const std::span<const uint8_t>> mip_levels, uint32_t width, uint32_t height,
    WGPUTextureFormat format) {
    if (Status sized = check_size(label, width, height); !sized) {
        return std::unexpected(std::move(sized.error()));
    }
    // All pixel checks happen before any GPU object is made, so a rejected input creates nothing.
    if (mip_levels.empty()) {
        return fail(fmt::format("Texture \"{}\" has no pixel level", label));
    }
    // More levels than the full chain is an error. Example: 8 x 2 allows 4 levels (8x2, 4x1, 2x1,
    // 1x1), so 5 levels fail.
    if (mip_levels.size() > mip_level_count(width, height)) {
        return fail(fmt::format("Texture \"{}\": {} pixel levels for {} x {} ({} at most)", label,
                                mip_levels.size(), width, height, mip_level_count(width, height)));
    }
    // The format must have a known texel size, because the pixel data is measured with it.
    const std::optional<uint32_t> given_texel = texture_format_bytes_per_texel(format);
    if (!given_texel) {
        return fail(fmt::format("Texture \"{}\": format {:#x} cannot be uploaded from pixels",
                                label, static_cast<uint32_t>(format)));
    }
    // Level n needs max(width >> n, 1) * max(height >> n, 1) * texel bytes. Example: 8 x 2
    // RGBA16Float at level 1 needs 4 * 1 * 8 = 32 bytes. Longer data is accepted, and only this
    // prefix is used.
    for (size_t n = 0; n < mip_levels.size(); ++n) {
        const uint64_t needed =
            uint64_t{std::max(width >> n, 1u)} * std::max(height >> n, 1u) * *given_texel;
        if (mip_levels[n].size() < needed) {
            return fail(fmt::format("Texture \"{}\": level {} has {} bytes ({} needed)", label, n,
                                    mip_levels[n].size(), needed));
        }
    }

    const bool float32_filterable = device_has_feature(device, WGPUFeatureName_Float32Filterable);
    // The device feature decides whether 32-bit float data is stored as given or as 16-bit floats.
    const WGPUTextureFormat stored = filterable_texture_format(format, float32_filterable);
    // The texel size of the stored format. Example: RGBA32Float has 16 bytes and RGBA16Float has
    // 8. Every format the mapping returns is in the table, so this optional has a value.
    const uint32_t texel = *texture_format_bytes_per_texel(stored);
    // Only the given levels are created; nothing is generated, so there is no RenderAttachment
    // usage.
    const auto levels = static_cast<uint32_t>(mip_levels.size());
    const gpu::Instance instance = gpu::instance_of(device);
    return gpu::capture_errors(instance, device, [&] {
        RendererTexture result;
        result.name = std::string(label);
        result.texture = gpu::create_texture(
            device, texture_descriptor(label, width, height, stored, levels,
                                       WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
        for (uint32_t n = 0; n < levels; ++n) {
            const uint32_t level_width = std::max(width >> n, 1u);
            const uint32_t level_height = std::max(height >> n, 1u);
            // The formats differ only when halving applies. Exactly the level's bytes
            // (first(count)) are converted, so trailing data is skipped.
            if (stored != format) {
                const size_t count = size_t{level_width} * level_height * *given_texel;
                const std::vector<uint8_t> halves = halve_floats(mip_levels[n].first(count));
                write_level(queue, result.texture, n, halves.data(), level_width, level_height,
                            texel);
            } else {
                write_level(queue, result.texture, n, mip_levels[n].data(), level_width,
                            level_height, texel);
            }
        }
        result.view = gpu::create_texture_view(result.texture);
        // U repeats while V and W clamp, with linear mip blending.
        result.sampler =
            make_sampler(device, SamplerSettings{.address_u = WGPUAddressMode_Repeat,
                                                 .address_vw = WGPUAddressMode_ClampToEdge,
                                                 .mipmap = WGPUMipmapFilterMode_Linear,
                                                 .lod_max = 16.0f});
        return result;
    });
}

Result<RendererTexture> RendererTexture::new_render_target(const gpu::Device& device,
                                                           std::string_view label, uint32_t width,
                                                           uint32_t height,
                                                           WGPUTextureFormat format) {
    const gpu::Instance instance = gpu::instance_of(device);
    return gpu::capture_errors(instance, device, [&] {
        RendererTexture result;
        result.name = std::string(label);
        // A single level with CopySrc, so the rendered contents can be copied out. Unlike the
        // other constructors, nothing checks the size before the GPU call.
        result.texture = gpu::create_texture(
            device, texture_descriptor(label, width, height, format, 1,
                                       WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                           WGPUTextureUsage_RenderAttachment));
        result.view = gpu::create_texture_view(result.texture);
        // Default settings: clamped addressing and nearest mip selection.
        result.sampler = make_sampler(device, SamplerSettings{});
        return result;
    });
}

}  // namespace zunt
