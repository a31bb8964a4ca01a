/*
 * Turns a Shader description into a GPU shader stored by the engine. initialize reads the vertex
 * WGSL and then the fragment WGSL. Each comes either as a copy of in-memory bytes or from a .wgsl
 * file under the project root. It then checks both texts for strict UTF-8, hands them with the
 * slot tables and both parameter flags to the renderer, and adds the resulting RendererShader to
 * the resource manager. Each step returns at its first error, so a failed read is reported before
 * any encoding problem, and nothing is added on failure.
 */
#include "resources/shader.hpp"

#include "debug_text.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "resources/resource_errors.hpp"
#include "utils.hpp"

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
    // Reached only for a value outside the four enumerators, such as one cast from a stray
    // uint8_t.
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

Result<std::vector<uint8_t>> read_wgsl_bytes(const ResourceLoader& source,
                                             const std::filesystem::path& resources_dir,
                                             std::string_view kind) {
    // In-memory bytes skip path validation and are returned as a copy.
    if (const std::vector<uint8_t>* bytes = source.bytes()) {
        return *bytes;
    }
    // A loader without bytes is taken to hold a path, which the join makes relative to the
    // directory passed in.
    const std::filesystem::path full = resources_dir / *source.path();
    // Only file sources are checked here, and only the wgsl extension is accepted.
    if (Status valid = utils::validate_asset_path(full, {"wgsl"}); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    Result<std::vector<uint8_t>> bytes = read_file_bytes(full);
    if (!bytes) {
        // The system's reason is left out of this message.
        return fail("Failed to read " + std::string(kind) +
                    " shader file: " + zunt::quoted(full.string()));
    }
    return bytes;
}

// Walks one sequence at a time: an ASCII byte advances by one, and a lead byte fixes the length
// and the allowed range of the second byte. For the euro sign E2 82 AC, 0xE2 gives length 3 with a
// range of 0x80 to 0xBF. 0x82 fits, 0xAC is a continuation byte, and i moves on by 3. Empty input
// is valid.
bool is_valid_utf8(std::span<const uint8_t> bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint8_t low = 0x80;  // allowed range of the second byte
        uint8_t high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (b == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) {
                low = 0x90;
            } else if (b == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            // Continuation bytes 0x80 to 0xBF, the overlong leads 0xC0 and 0xC1, and 0xF5 and
            // above cannot start a sequence.
            return false;
        }
        // Checking the remaining length first keeps the reads below inside the span; i < n here,
        // so n - i cannot wrap.
        if (n - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

Status Shader::initialize(Engine& engine) {
    Result<std::vector<uint8_t>> vertex =
        read_wgsl_bytes(vertex_source, engine.project_root(), "vertex");
    if (!vertex) {
        return std::unexpected(std::move(vertex.error()));
    }
    Result<std::vector<uint8_t>> fragment =
        read_wgsl_bytes(fragment_source, engine.project_root(), "fragment");
    if (!fragment) {
        return std::unexpected(std::move(fragment.error()));
    }
    if (!is_valid_utf8(*vertex)) {
        return fail("Vertex shader for " + name + " is not valid UTF-8 WGSL");
    }
    if (!is_valid_utf8(*fragment)) {
        return fail("Fragment shader for " + name + " is not valid UTF-8 WGSL");
    }
    // The views borrow the two vectors, which stay alive until this method returns.
    const std::string_view vertex_text(reinterpret_cast<const char*>(vertex->data()),
                                       vertex->size());
    const std::string_view fragment_text(reinterpret_cast<const char*>(fragment->data()),
                                         fragment->size());
    Result<RendererShader> gpu_shader = engine.renderer().create_shader_struct(
        name, vertex_text, fragment_text, texture_slots, parameter_slots, pass_engine_parameters,
        pass_camera_parameters);
    if (!gpu_shader) {
        // Renderer errors gain the resource kind as context, while errors from the resource
        // manager below are passed on unchanged.
        return std::unexpected(
            initializing_resource_failed("Shader", std::move(gpu_shader.error())));
    }
    auto added = engine.resource_manager().add_resource(std::move(*gpu_shader));
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

}  // namespace zunt
