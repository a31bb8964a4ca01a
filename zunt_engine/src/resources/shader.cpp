#include "resources/shader.hpp"

#include "engine.hpp"
#include "renderer/resources/renderer_shader.hpp"

namespace zunt {

std::string_view shader_parameter_type_name(ShaderParameterType type) {
    switch (type) {
        case ShaderParameterType::Scalar:
            return "Scalar";
        case ShaderParameterType::Bool:
            return "Bool";
        case ShaderParameterType::Color:
            return "Color";
        case ShaderParameterType::Vec4:
            return "Vec4";
    }
    return "Unknown";
}

Shader Shader::create(std::string name, ResourceLoader vertex_source,
                      ResourceLoader fragment_source, ShaderParameterSlots parameter_slots,
                      ShaderTextureSlots texture_slots, bool pass_engine_parameters,
                      bool pass_camera_parameters) {
    return Shader{.name = std::move(name),
                  .vertex_source = std::move(vertex_source),
                  .fragment_source = std::move(fragment_source),
                  .parameter_slots = std::move(parameter_slots),
                  .texture_slots = std::move(texture_slots),
                  .pass_engine_parameters = pass_engine_parameters,
                  .pass_camera_parameters = pass_camera_parameters,
                  .handle = std::nullopt};
}

// Registers the GPU twin under the shader's name; reading the WGSL sources
// and building the pipeline join with the renderer's shaders.
Status Shader::initialize(Engine& engine) {
    auto added = engine.resource_manager().add_resource(RendererShader{name});
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

}  // namespace zunt
