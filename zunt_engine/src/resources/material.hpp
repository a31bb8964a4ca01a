// A CPU-side material: a shader with textures in its slots and parameter
// values, built with MaterialBuilder. Initialisation validates it and builds
// its GPU twin of the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "error.hpp"
#include "handles.hpp"

namespace zunt {

class Engine;
class MaterialBuilder;
struct DeferredUpdateQueue;

// A parameter value; the alternative's index is its ShaderParameterType:
// Scalar, Bool, Color (r, g, b), Vec4.
using MaterialParameter = std::variant<float, bool, glm::vec3, glm::vec4>;

struct MaterialTexture {
    TextureHandle texture;
};

struct Material {
    using Handle = MaterialHandle;

    std::string name;
    // (1, 1): the first shader ever stored, the default lit shader.
    ShaderHandle shader{1u, 1u};
    // In the order given; a slot name may occur twice (the later one wins).
    std::vector<std::pair<std::string, MaterialTexture>> textures;
    std::unordered_map<std::string, MaterialParameter> parameters;
    uint8_t rendering_order = 31;
    // Set by initialisation to the name of the material's shader.
    std::optional<std::string> shader_name;
    // The material's own handle, written when it is stored.
    std::optional<MaterialHandle> handle;
    // Shared with the DeferredUpdateComponent from initialisation on.
    std::shared_ptr<DeferredUpdateQueue> deferred_update_queue;

    static MaterialBuilder create(std::string name);

    // Takes a share of the deferred-update queue (a missing
    // DeferredUpdateComponent stops the program), validates every texture
    // against the shader's slots, records the shader's name and adds the
    // RendererMaterial to its storage.
    Status initialize(Engine& engine);

    // Whether `texture` may go into the shader's slot `slot`: the shader's
    // lookup error; the texture's lookup error under the context
    // InvalidTextureHandleForSlot (slot); MaterialTextureSlotNotFound (slot);
    // WrongTextureType (texture kind, slot, slot kind).
    Status validate_texture(const Engine& engine, std::string_view slot,
                            TextureHandle texture) const;
};

class MaterialBuilder {
  public:
    explicit MaterialBuilder(Material material) : material_(std::move(material)) {}

    MaterialBuilder& shader(ShaderHandle shader);
    // Appends (slot name, texture) to the texture list.
    MaterialBuilder& texture(std::string slot, TextureHandle texture);
    // These replace an earlier value of the same name.
    MaterialBuilder& color_parameter(std::string name, float r, float g, float b);
    MaterialBuilder& vec4_parameter(std::string name, float x, float y, float z, float w);

    Material& material() { return material_; }
    Material build() { return std::move(material_); }

  private:
    Material material_;
};

}  // namespace zunt
