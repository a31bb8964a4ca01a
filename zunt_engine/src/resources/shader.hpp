// A CPU-side shader: two WGSL sources with the declaration of its parameter
// and texture slots. Initialisation builds its GPU twin of the same name.
#pragma once

#include <cstdint>
#include <optional>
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

    // Reads both sources and adds its RendererShader to that storage.
    Status initialize(Engine& engine);
};

}  // namespace zunt
