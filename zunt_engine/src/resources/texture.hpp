// A CPU-side texture: an image from a cooked texture file, a PNG file or a
// byte buffer. Initialisation decodes it and creates its GPU twin of the same
// name; the texture keeps no pixels and no handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "handles.hpp"
#include "resources/resource_loader.hpp"
#include "resources/texture_decoding.hpp"

namespace zunt {

class Engine;

// The kind of a texture and the kind a texture slot expects. The GPU format
// follows it: Color and Emissive are sRGB, Normal and MetallicRoughness linear.
enum class TextureType : uint8_t { Color = 0, Normal = 1, MetallicRoughness = 2, Emissive = 3 };

// "Color", "Normal", "MetallicRoughness", "Emissive".
std::string_view texture_type_name(TextureType type);

struct Texture {
    using Handle = TextureHandle;

    std::string name;
    ResourceLoader source;
    TextureType kind = TextureType::Color;

    static Texture create(std::string name, TextureType kind, ResourceLoader source);

    // Decodes the image and adds its RendererTexture to that storage.
    Status initialize(Engine& engine);
};

// The pixels of a texture source. Bytes starting with "RTEX" are a cooked
// texture, other bytes a PNG. A path is relative to `resources_dir`; when the
// same path with the extension "cooked_tex" exists, that cooked twin is read
// instead and the named file is not looked at. Otherwise the path must name a
// "png" or "cooked_tex" file.
Result<DecodedImage> read_texture_image(const ResourceLoader& source,
                                        const std::filesystem::path& resources_dir);

}  // namespace zunt
