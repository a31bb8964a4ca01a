// Materials: the builder, texture-slot validation and initialisation.
#include "resources/material.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ecs/components/deferred_update_component.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "resource_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/shader.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

using testing::text_of;

// A 1x1 cooked texture of the given kind.
Texture one_pixel(std::string name, TextureType kind) {
    const auto bytes = default_resources::cooked_pixel(1, 2, 3, 255);
    return Texture::create(std::move(name), kind,
                           ResourceLoader::from_bytes({bytes.begin(), bytes.end()}));
}

// Each test gets a new engine that must initialise, plus two one-pixel textures of different kinds
// and the default lit and unlit shaders, so slot checks can mix kinds and shaders.
class MaterialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lookups below dereference their results, so they rely on initialisation having
        // stored both default shaders.
        ASSERT_TRUE(build_.engine->initialize(std::nullopt));
        color_ = *engine().add_resource_internal(one_pixel("wood", TextureType::Color));
        normal_ = *engine().add_resource_internal(one_pixel("wood_normal", TextureType::Normal));
        lit_ =
            *engine().resource_manager().get_resource_handle<Shader>(default_resources::kLitShader);
        unlit_ = *engine().resource_manager().get_resource_handle<Shader>(
            default_resources::kUnlitShader);
    }

    Engine& engine() { return *build_.engine; }
    // Both counters are read before and after failing adds, to show that a rejected material
    // leaves neither the material storage nor the renderer's storage changed.
    size_t count_materials() {
        return (*engine().resource_manager().get_resource_storage<Material>())->len();
    }
    size_t count_gpu_materials() {
        return (*engine().resource_manager().get_resource_storage<RendererMaterial>())->len();
    }

    // Declared before build_, so it is constructed before the engine is made and destroyed after
    // it.
    testing::NoColour no_colour_;
    testing::EngineBuild build_ = testing::make_engine();
    TextureHandle color_;
    TextureHandle normal_;
    ShaderHandle lit_;
    ShaderHandle unlit_;
};

// Each case must fail with exactly one message: pairs are checked in the order they were added,
// and the first bad pair decides the error.
TEST_F(MaterialTest, SlotValidationFindsTheFirstBadTexture) {
    // A bad texture handle is reported as the slot error, then ": ", then the handle error, so
    // both parts are joined here in that order.
    const std::string stale_texture = EngineError::InvalidTextureHandleForSlot("color").display() +
                                      ": " +
                                      EngineError::InvalidResourceHandle("Texture").display();
    struct Case {
        const char* name;
        ShaderHandle* shader;
        std::vector<std::pair<std::string, TextureHandle>> textures;
        std::string error;  // after "Adding Resource Material failed: "
    };
    // "slot of another shader" passes because the unlit shader has no "normal" slot. "stale
    // texture before a later wrong kind" shows that a bad handle in an earlier slot is reported
    // before a wrong kind in a later slot. "repeated slot checked again" shows that a second pair
    // for the same slot is checked on its own.
    const Case cases[] = {
        {"wrong kind",
         &lit_,
         {{"color", normal_}},
         EngineError::WrongTextureType("Normal", "color", "Color").display()},
        {"kind checked per slot",
         &lit_,
         {{"color", color_}, {"normal", color_}},
         EngineError::WrongTextureType("Color", "normal", "Normal").display()},
        {"unknown slot",
         &lit_,
         {{"albedo", color_}},
         EngineError::MaterialTextureSlotNotFound("albedo").display()},
        {"slot of another shader",
         &unlit_,
         {{"normal", normal_}},
         EngineError::MaterialTextureSlotNotFound("normal").display()},
        {"stale texture", &lit_, {{"color", TextureHandle{1, 99}}}, stale_texture},
        {"stale texture before a later wrong kind",
         &lit_,
         {{"color", TextureHandle{3, 1}}, {"normal", color_}},
         EngineError::InvalidTextureHandleForSlot("color").display() + ": " +
             EngineError::InvalidResourceHandle("Texture").display()},
        {"first error wins",
         &lit_,
         {{"color", normal_}, {"albedo", color_}},
         EngineError::WrongTextureType("Normal", "color", "Color").display()},
        {"repeated slot checked again",
         &lit_,
         {{"color", color_}, {"color", normal_}},
         EngineError::WrongTextureType("Normal", "color", "Color").display()},
    };
    // These counts are taken once, so every case must leave both storages as they were.
    const size_t materials = count_materials();
    const size_t gpu_materials = count_gpu_materials();
    for (const Case& c : cases) {
        // A failure names the case that caused it.
        SCOPED_TRACE(c.name);
        MaterialBuilder builder = Material::create("brick");
        // The shader is set on the material inside the builder, because the case holds a pointer
        // to a fixture handle.
        builder.material().shader = *c.shader;
        for (const auto& [slot, texture] : c.textures) {
            builder.texture(slot, texture);
        }
        Result<MaterialHandle> added = engine().add_resource_internal(builder.build());
        // An unexpected success stops the whole test, since added.error() below would then be
        // invalid.
        ASSERT_FALSE(added);
        EXPECT_EQ(text_of(added.error()), "Adding Resource Material failed: " + c.error);
        // A material that fails validation must leave no partial entry behind, whether a Material
        // or a RendererMaterial.
        EXPECT_EQ(count_materials(), materials);
        EXPECT_EQ(count_gpu_materials(), gpu_materials);
    }
}

TEST_F(MaterialTest, AStaleShaderIsReported) {
    const std::string stale = "Adding Resource Material failed: " +
                              EngineError::InvalidResourceHandle("Shader").display();
    // Found by the slot check when there are textures, by the shader lookup
    // otherwise.
    EXPECT_EQ(text_of(engine()
                          .add_resource_internal(Material::create("a")
                                                     .shader(ShaderHandle{1, 9})
                                                     .texture("color", color_)
                                                     .build())
                          .error()),
              stale);
    // There are no textures here, so only the shader lookup can find the stale handle; the text
    // must still match the first call's.
    EXPECT_EQ(
        text_of(engine()
                    .add_resource_internal(Material::create("b").shader(ShaderHandle{1, 9}).build())
                    .error()),
        stale);
}

TEST_F(MaterialTest, AGoodMaterialRecordsItsShaderAndSharesTheQueue) {
    Result<MaterialHandle> added = engine().add_resource_internal(
        Material::create("brick").texture("color", color_).texture("normal", normal_).build());
    ASSERT_TRUE(added) << text_of(added.error());
    // The engine fills in the material's shader, name, handle and queue when it is added.
    const Material* stored = *engine().resource_manager().get_resource<Material>(*added);
    // No shader chosen: the first shader stored, the default lit shader.
    EXPECT_EQ(stored->shader, (ShaderHandle{1, 1}));
    EXPECT_EQ(stored->shader_name, std::string(default_resources::kLitShader));
    EXPECT_EQ(stored->handle, *added);
    // The material holds the same queue as the global DeferredUpdateComponent rather than one of
    // its own.
    EXPECT_EQ(stored->deferred_update_queue,
              (*engine().get_global_component<DeferredUpdateComponent>())->queue);
    // Adding the material also registers a renderer material under the same name.
    EXPECT_TRUE(engine().resource_manager().get_resource_handle<RendererMaterial>("brick"));
}

// Parameters are keyed by name, so a later value replaces an earlier one. Textures are a list of
// pairs, so adding a slot twice keeps both entries in order.
TEST(MaterialBuilder, ParametersReplaceEarlierValuesAndTexturesKeepTheirOrder) {
    Material material = Material::create("m")
                            .vec4_parameter("p", 1, 2, 3, 4)
                            .vec4_parameter("p", 5, 6, 7, 8)
                            .color_parameter("tint", 1, 0, 0)
                            .color_parameter("tint", 0, 1, 0)
                            .texture("color", TextureHandle{1, 2})
                            .texture("color", TextureHandle{1, 3})
                            .build();
    EXPECT_EQ(std::get<glm::vec4>(material.parameters.at("p")), glm::vec4(5, 6, 7, 8));
    EXPECT_EQ(std::get<glm::vec3>(material.parameters.at("tint")), glm::vec3(0, 1, 0));
    ASSERT_EQ(material.textures.size(), 2u);
    // Index 1 is the second "color" pair, not a replacement of the first.
    EXPECT_EQ(material.textures[1].second.texture, (TextureHandle{1, 3}));
    // The builder sets 31 when no order is given.
    EXPECT_EQ(material.rendering_order, 31);
    // Until the engine adds the material, the shader name, handle and queue are all left empty.
    EXPECT_FALSE(material.shader_name);
    EXPECT_FALSE(material.handle);
    EXPECT_FALSE(material.deferred_update_queue);
}

TEST(MaterialDeathTest, InitialisationStopsWithoutTheDeferredUpdateComponent) {
    // The engine's textures live on a device with threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::EngineBuild build = testing::make_engine();
    // Only RenderStateComponent is added, so creating the default resources runs without a
    // DeferredUpdateComponent. The child process must exit with code 1 and write the critical
    // message.
    ASSERT_TRUE(build.engine->add_global_component(RenderStateComponent{}));
    // The default materials are the first to need the queue.
    EXPECT_EXIT((void)build.engine->create_default_resources(), ::testing::ExitedWithCode(1),
                "Critical: No DeferredUpdateComponent");
}

}  // namespace
}  // namespace zunt
