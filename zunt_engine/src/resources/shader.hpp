// A CPU-side shader: two WGSL sources with the declaration of its parameter
// and texture slots. Initialisation builds its GPU twin of the same name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.hpp"
#include "handles.hpp"
#include "resources/resource_loader.hpp"
#include "resources/texture.hpp"

namespace zunt {

class Engine;

// The kind of a shader parameter and of a material parameter value.
enum class ShaderParameterType : uint8_t { Scalar = 0, Bool = 1, Color = 2, Vec4 = 3 };

// "Scalar", "Bool", "Color", "Vec4".
std::string_view shader_parameter_type_name(ShaderParameterType type);

struct ShaderParameterSlot {
    ShaderParameterType type = ShaderParameterType::Vec4;
};

struct ShaderTextureSlot {
    uint32_t texture_binding = 0;
    uint32_t sampler_binding = 0;
    TextureType texture_type = TextureType::Color;
};

// In the order of the shader's uniform block.
using ShaderParameterSlots = std::vector<std::pair<std::string, ShaderParameterSlot>>;
using ShaderTextureSlots = std::unordered_map<std::string, ShaderTextureSlot>;

struct Shader {
    using Handle = ShaderHandle;

    std::string name;
    ResourceLoader vertex_source;
    ResourceLoader fragment_source;
    ShaderParameterSlots parameter_slots;
    ShaderTextureSlots texture_slots;
    bool pass_engine_parameters = true;
    bool pass_camera_parameters = true;
    // The shader's own handle, written when it is stored.
    std::optional<ShaderHandle> handle;

    static Shader create(std::string name, ResourceLoader vertex_source,
                         ResourceLoader fragment_source, ShaderParameterSlots parameter_slots,
                         ShaderTextureSlots texture_slots, bool pass_engine_parameters,
                         bool pass_camera_parameters);

    // Reads both sources, checks that they are UTF-8, has the renderer build
    // the GPU shader and adds that RendererShader to its storage.
    Status initialize(Engine& engine);
};

// The WGSL bytes of a source: a copy of a byte buffer, or the file at a path
// relative to `resources_dir`, which must exist and end in ".wgsl". `kind` is
// "vertex" or "fragment" and names the stage in the read error.
Result<std::vector<uint8_t>> read_wgsl_bytes(const ResourceLoader& source,
                                             const std::filesystem::path& resources_dir,
                                             std::string_view kind);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const uint8_t> bytes);

}  // namespace zunt
