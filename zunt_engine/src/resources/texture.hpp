// A CPU-side texture: an image from a cooked texture file, a PNG file or a
// byte buffer. Initialisation creates its GPU twin of the same name; the
// texture keeps no pixels and no handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "handles.hpp"
#include "resources/resource_loader.hpp"

namespace zunt {

class Engine;

// The kind of a texture and the kind a texture slot expects.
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

}  // namespace zunt
