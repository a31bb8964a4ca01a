/*
 * Loads textures for the engine. read_texture_image takes in-memory bytes as a cooked texture when
 * they begin with RTEX, and as PNG otherwise. For a path, it prefers a sibling .cooked_tex file;
 * otherwise it validates the named .png or .cooked_tex. A cooked file is read only as far as its
 * header's pixel count reaches, and a PNG up to 256 MiB. initialize decodes the image, builds a
 * RendererTexture with the renderer's device, queue and mip pipelines, and adds it to the resource
 * manager.
 */
#include "resources/texture.hpp"

#include <fmt/format.h>

#include <cstring>

#include "debug_text.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/resource_errors.hpp"
#include "utils.hpp"

namespace zunt {
namespace {

// Fewer than four bytes count as not cooked, so such a buffer goes to the PNG decoder.
bool starts_with_rtex(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RTEX", 4) == 0;
}

// PNG files the decoder accepts hold at most 64 MiB of samples (filtered and
// compressed) and 64 MiB of other chunks; a larger file is not read.
constexpr uint64_t kMaxPngFileBytes = uint64_t{256} << 20;
// The header holds the RTEX magic at offset 0 and the little-endian width and height at offsets 8
// and 12.
constexpr size_t kCookedTextureHeaderBytes = 16;

std::unexpected<BoxedError> read_failed(const std::filesystem::path& path,
                                        const BoxedError& error) {
    return fail("Failed to read texture " + zunt::quoted(path.string()) + ": " + error->display());
}

// A cooked texture's header gives the length of its pixels, and the decoder
// ignores whatever follows them: the file is read only that far, so a link to
// an endless device ends after its header. A header that is not a cooked
// texture's is left to the decoder to name.
Result<std::vector<uint8_t>> read_cooked_texture_file(const std::filesystem::path& path) {
    Result<std::vector<uint8_t>> header = read_file_start(path, kCookedTextureHeaderBytes);
    if (!header) {
        return read_failed(path, header.error());
    }
    if (header->size() < kCookedTextureHeaderBytes || !starts_with_rtex(*header)) {
        return header;
    }
    // Little-endian: bytes 00 01 00 00 at offset 8 give a width of 256.
    const auto u32_at = [&](size_t offset) {
        const uint8_t* b = header->data() + offset;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    };
    const uint32_t width = u32_at(8);
    const uint32_t height = u32_at(12);
    // Widened before multiplying, because 65536 by 65536 is 2^32, which a uint32_t product would
    // wrap to 0.
    const uint64_t pixels = uint64_t{width} * height;
    // Four bytes per pixel with the header subtracted, so the read below stays within
    // kMaxResourceFileBytes; a 4x2 texture reads 16 + 32 = 48 bytes.
    constexpr uint64_t kMaxPixels = (kMaxResourceFileBytes - kCookedTextureHeaderBytes) / 4;
    if (pixels > kMaxPixels) {
        return fail(
            fmt::format("Failed to read texture {}: a {}x{} .cooked_tex file would hold "
                        "more than {} bytes",
                        zunt::quoted(path.string()), width, height, kMaxResourceFileBytes));
    }
    Result<std::vector<uint8_t>> bytes =
        read_file_start(path, kCookedTextureHeaderBytes + pixels * 4);
    if (!bytes) {
        return read_failed(path, bytes.error());
    }
    return bytes;
}

Result<std::vector<uint8_t>> read_png_file(const std::filesystem::path& path) {
    Result<std::vector<uint8_t>> bytes = read_file_bytes(path, kMaxPngFileBytes);
    if (!bytes) {
        return read_failed(path, bytes.error());
    }
    return bytes;
}

// Decoding errors keep their own text behind the file's path.
Result<DecodedImage> decode_file(const std::filesystem::path& path, bool cooked) {
    Result<std::vector<uint8_t>> bytes =
        cooked ? read_cooked_texture_file(path) : read_png_file(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    // The decoder follows the cooked flag, not the bytes, so a .cooked_tex file without the RTEX
    // magic still reaches decode_cooked_tex.
    return context(cooked ? decode_cooked_tex(*bytes) : decode_png(*bytes),
                   "Failed to read texture " + zunt::quoted(path.string()));
}

}  // namespace

std::string_view texture_type_name(TextureType type) {
    switch (type) {
        case TextureType::Color:
            return "Color";
        case TextureType::Normal:
            return "Normal";
        case TextureType::MetallicRoughness:
            return "MetallicRoughness";
        case TextureType::Emissive:
            return "Emissive";
    }
    return "Unknown";
}

Texture Texture::create(std::string name, TextureType kind, ResourceLoader source) {
    return Texture{std::move(name), std::move(source), kind};
}

Result<DecodedImage> read_texture_image(const ResourceLoader& source,
                                        const std::filesystem::path& resources_dir) {
    if (const std::vector<uint8_t>* bytes = source.bytes()) {
        // Bytes carry no extension, so the magic picks the decoder, and no size cap applies here.
        return starts_with_rtex(*bytes) ? decode_cooked_tex(*bytes) : decode_png(*bytes);
    }
    const std::filesystem::path full = resources_dir / *source.path();
    std::filesystem::path cooked = full;
    // textures/wall.png becomes textures/wall.cooked_tex, which is used whenever it exists, even
    // though the path names the PNG.
    cooked.replace_extension("cooked_tex");
    // The error_code form keeps a failing existence check from throwing; the cooked file then
    // counts as absent.
    std::error_code ignored;
    if (std::filesystem::exists(cooked, ignored)) {
        return decode_file(cooked, /*cooked=*/true);
    }
    // Reached only without a cooked sibling; the error gains a hint built from the resources
    // directory and the relative path.
    if (Status valid = utils::validate_asset_path(full, {"png", "cooked_tex"}); !valid) {
        return std::unexpected(
            with_not_found_hint(std::move(valid.error()), resources_dir, *source.path()));
    }
    return decode_file(full, /*cooked=*/full.extension() == ".cooked_tex");
}

Status Texture::initialize(Engine& engine) {
    Result<DecodedImage> image = read_texture_image(source, engine.project_root());
    if (!image) {
        return std::unexpected(std::move(image.error()));
    }
    ZuntRenderer& renderer = engine.renderer();
    Result<RendererTexture> gpu_texture = RendererTexture::new_texture(
        renderer.get_device(), renderer.get_queue(), name, image->pixels, image->width,
        image->height, kind, renderer.mip_pipelines());
    if (!gpu_texture) {
        // GPU errors gain the resource kind as context, while a failure to add is passed on
        // unchanged.
        return std::unexpected(
            initializing_resource_failed("Texture", std::move(gpu_texture.error())));
    }
    auto added = engine.resource_manager().add_resource(std::move(*gpu_texture));
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

}  // namespace zunt
