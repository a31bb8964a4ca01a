#include "resources/texture.hpp"

#include <cstring>

#include "debug_text.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resources/resource_errors.hpp"
#include "utils.hpp"

namespace zunt {
namespace {

bool starts_with_rtex(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RTEX", 4) == 0;
}

Result<std::vector<uint8_t>> read_texture_file(const std::filesystem::path& path) {
    Result<std::vector<uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) {
        return fail("Failed to read texture " + zunt::quoted(path.string()) + ": " +
                    bytes.error()->display());
    }
    return bytes;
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
        return starts_with_rtex(*bytes) ? decode_cooked_tex(*bytes) : decode_png(*bytes);
    }
    const std::filesystem::path full = resources_dir / *source.path();
    std::filesystem::path cooked = full;
    cooked.replace_extension("cooked_tex");
    std::error_code ignored;
    if (std::filesystem::exists(cooked, ignored)) {
        Result<std::vector<uint8_t>> bytes = read_texture_file(cooked);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        return decode_cooked_tex(*bytes);
    }
    if (Status valid = utils::validate_asset_path(full, {"png", "cooked_tex"}); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    Result<std::vector<uint8_t>> bytes = read_texture_file(full);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return full.extension() == ".cooked_tex" ? decode_cooked_tex(*bytes) : decode_png(*bytes);
}

Status Texture::initialize(Engine& engine) {
    Result<DecodedImage> image = read_texture_image(source, engine.project_root());
    if (!image) {
        return std::unexpected(std::move(image.error()));
    }
    const ZuntRenderer& renderer = engine.renderer();
    Result<RendererTexture> gpu_texture =
        RendererTexture::new_texture(renderer.get_device(), renderer.get_queue(), name,
                                     image->pixels, image->width, image->height, kind);
    if (!gpu_texture) {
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
