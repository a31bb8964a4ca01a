#include "resources/texture.hpp"

#include "engine.hpp"
#include "renderer/resources/renderer_texture.hpp"

namespace zunt {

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

// Registers the GPU twin under the texture's name; decoding and the upload
// join with the renderer's textures.
Status Texture::initialize(Engine& engine) {
    auto added = engine.resource_manager().add_resource(RendererTexture{name});
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

}  // namespace zunt
