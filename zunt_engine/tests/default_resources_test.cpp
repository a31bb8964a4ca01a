// The resources every engine starts with: names, handles, counts, contents
// and the limits that leave room for the game.
#include "resources/default_resources.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resource_test_support.hpp"
#include "resources/default_shaders.hpp"
#include "resources/material.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/sound.hpp"

namespace zunt {
namespace {

namespace defaults = default_resources;
using testing::text_of;

// Dereferences the storage lookup without checking it, so T must be a registered resource type;
// the result is the storage's current length, not its maximum.
template <class T>
size_t count(const Engine& engine) {
    return (*engine.resource_manager().get_resource_storage<T>())->len();
}

// Yields the stored name, or the lookup's error text, so a failed expectation shows why the handle
// did not resolve.
template <class T>
std::string name_of(const Engine& engine, typename T::Handle handle) {
    Result<const T*> found = engine.resource_manager().get_resource<T>(handle);
    return found ? (*found)->name : text_of(found.error());
}

// Gives the loader's in-memory bytes as text, or the marker "<path>" when it holds none, so a
// source read from a file never equals WGSL text.
std::string text_of_source(const ResourceLoader& source) {
    const std::vector<uint8_t>* bytes = source.bytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<path>";
}

// Each test gets its own engine from make_engine and initializes it in SetUp; a failed start
// aborts the test before any lookup.
class DefaultResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(build_.engine->initialize(std::nullopt)); }
    const Engine& engine() const { return *build_.engine; }

    // Members are built in declaration order, so no_colour_ exists before the engine in build_ is
    // made.
    testing::NoColour no_colour_;
    testing::EngineBuild build_ = testing::make_engine();
};

// Each CPU-side type and its renderer-side counterpart hold the same number of defaults, while PBR
// materials, meshes and sounds start empty.
TEST_F(DefaultResourcesTest, CountsHandlesAndNames) {
    EXPECT_EQ(count<Shader>(engine()), 2u);
    EXPECT_EQ(count<RendererShader>(engine()), 2u);
    EXPECT_EQ(count<Material>(engine()), 2u);
    EXPECT_EQ(count<RendererMaterial>(engine()), 2u);
    EXPECT_EQ(count<Texture>(engine()), 4u);
    EXPECT_EQ(count<RendererTexture>(engine()), 4u);
    EXPECT_EQ(count<PBRMaterial>(engine()), 0u);
    EXPECT_EQ(count<Mesh>(engine()), 0u);
    EXPECT_EQ(count<RendererMesh>(engine()), 0u);
    EXPECT_EQ(count<Sound>(engine()), 0u);

    // Handle {1, n} is the n-th default of its type, in the order the defaults are created.
    EXPECT_EQ(name_of<Shader>(engine(), {1, 1}), "zunt_engine_default_lit_shader");
    EXPECT_EQ(name_of<Shader>(engine(), {1, 2}), "zunt_engine_default_unlit_shader");
    EXPECT_EQ(name_of<Texture>(engine(), {1, 1}), "zunt_engine_default_color");
    EXPECT_EQ(name_of<Texture>(engine(), {1, 2}), "zunt_engine_default_normal");
    EXPECT_EQ(name_of<Texture>(engine(), {1, 3}), "zunt_engine_default_metallic_roughness");
    EXPECT_EQ(name_of<Texture>(engine(), {1, 4}), "zunt_engine_default_emissive");
    EXPECT_EQ(name_of<Material>(engine(), {1, 1}), "zunt_engine_default_lit_material");
    EXPECT_EQ(name_of<Material>(engine(), {1, 2}), "zunt_engine_default_unlit_material");
    // Every CPU-side default has its GPU twin of the same name.
    const ResourceManager& resources = engine().resource_manager();
    // These look up renderer-side storage by the CPU default's name, not by handle.
    for (std::string_view name : {defaults::kLitShader, defaults::kUnlitShader}) {
        EXPECT_TRUE(resources.get_resource_handle<RendererShader>(name)) << name;
    }
    for (std::string_view name :
         {defaults::kColorTexture, defaults::kNormalTexture, defaults::kMetallicRoughnessTexture,
          defaults::kEmissiveTexture}) {
        EXPECT_TRUE(resources.get_resource_handle<RendererTexture>(name)) << name;
    }
    for (std::string_view name : {defaults::kLitMaterial, defaults::kUnlitMaterial}) {
        EXPECT_TRUE(resources.get_resource_handle<RendererMaterial>(name)) << name;
    }
}

// The recording renderer logs each texture label it receives; these four placeholders are not
// engine textures and do not appear in the Texture count.
TEST_F(DefaultResourcesTest, PlaceholdersGoToTheRenderState) {
    EXPECT_EQ(build_.renderer->texture_labels,
              (std::vector<std::string>{
                  "zunt_engine_default_equirect", "zunt_engine_default_ibl_diffuse",
                  "zunt_engine_default_ibl_specular", "zunt_engine_default_brdf_lut"}));
    // The component lookup is dereferenced unchecked; initialization must have installed the
    // render state.
    const RenderStateComponent* state = *engine().get_global_component<RenderStateComponent>();
    // The recording renderer numbers its textures 1, 2, 3, ...
    EXPECT_EQ(state->environment_texture, (RendererTextureHandle{1, 1}));
    EXPECT_EQ(state->irradiance_texture, (RendererTextureHandle{1, 2}));
    EXPECT_EQ(state->specular_texture, (RendererTextureHandle{1, 3}));
    EXPECT_EQ(state->brdf_lut_texture, (RendererTextureHandle{1, 4}));
}

// Shader {1, 1} is the lit default and {1, 2} the unlit one, as the naming test shows.
TEST_F(DefaultResourcesTest, ShadersCarryTheirSourcesSlotsAndFlags) {
    const Shader* lit = *engine().resource_manager().get_resource<Shader>({1, 1});
    EXPECT_EQ(text_of_source(lit->vertex_source), default_shaders::kVertexWgsl);
    EXPECT_EQ(text_of_source(lit->fragment_source), default_shaders::kLitFragmentWgsl);
    ASSERT_EQ(lit->parameter_slots.size(), 4u);
    // Parameter slots are an ordered sequence: the index, not only the name, must match.
    const char* parameters[] = {"pbr_base", "pbr_factors", "pbr_sss", "pbr_misc"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lit->parameter_slots[i].first, parameters[i]);
        EXPECT_EQ(lit->parameter_slots[i].second.type, ShaderParameterType::Vec4);
    }
    struct Slot {
        const char* name;
        uint32_t texture;
        uint32_t sampler;
        TextureType kind;
    };
    // Each texture takes an even binding, with its sampler on the next odd one: color 0/1, normal
    // 2/3, metallic_roughness 4/5, emissive 6/7.
    const Slot lit_slots[] = {{"color", 0, 1, TextureType::Color},
                              {"normal", 2, 3, TextureType::Normal},
                              {"metallic_roughness", 4, 5, TextureType::MetallicRoughness},
                              {"emissive", 6, 7, TextureType::Emissive}};
    ASSERT_EQ(lit->texture_slots.size(), 4u);
    for (const Slot& slot : lit_slots) {
        // Texture slots are found by name, so their order is not checked here, unlike the
        // parameters.
        const ShaderTextureSlot& declared = lit->texture_slots.at(slot.name);
        EXPECT_EQ(declared.texture_binding, slot.texture) << slot.name;
        EXPECT_EQ(declared.sampler_binding, slot.sampler) << slot.name;
        EXPECT_EQ(declared.texture_type, slot.kind) << slot.name;
    }
    EXPECT_TRUE(lit->pass_engine_parameters);
    EXPECT_TRUE(lit->pass_camera_parameters);
    EXPECT_EQ(lit->handle, (ShaderHandle{1, 1}));

    const Shader* unlit = *engine().resource_manager().get_resource<Shader>({1, 2});
    EXPECT_EQ(text_of_source(unlit->vertex_source), default_shaders::kVertexWgsl);
    EXPECT_EQ(text_of_source(unlit->fragment_source), default_shaders::kUnlitFragmentWgsl);
    ASSERT_EQ(unlit->parameter_slots.size(), 1u);
    EXPECT_EQ(unlit->parameter_slots[0].first, "tint");
    // The unlit tint is declared as a Color slot, while the material stores it as a glm::vec3.
    EXPECT_EQ(unlit->parameter_slots[0].second.type, ShaderParameterType::Color);
    ASSERT_EQ(unlit->texture_slots.size(), 1u);
    EXPECT_EQ(unlit->texture_slots.at("color").texture_binding, 0u);
    EXPECT_EQ(unlit->texture_slots.at("color").sampler_binding, 1u);
    EXPECT_TRUE(unlit->pass_engine_parameters);
    EXPECT_TRUE(unlit->pass_camera_parameters);
}

TEST_F(DefaultResourcesTest, TexturesAreOnePixelOfTheirKind) {
    struct Expected {
        TextureType kind;
        std::vector<uint8_t> pixel;
    };
    // Entries follow texture handles 1 to 4; a normal texel of 128, 128, 255 decodes to a vector
    // pointing straight out of the surface.
    const Expected expected[] = {{TextureType::Color, {255, 255, 255, 255}},
                                 {TextureType::Normal, {128, 128, 255, 255}},
                                 {TextureType::MetallicRoughness, {0, 255, 255, 255}},
                                 {TextureType::Emissive, {0, 0, 0, 255}}};
    for (uint32_t i = 0; i < 4; ++i) {
        const Texture* texture = *engine().resource_manager().get_resource<Texture>({1, i + 1});
        SCOPED_TRACE(texture->name);
        EXPECT_EQ(texture->kind, expected[i].kind);
        ASSERT_TRUE(texture->source.bytes());
        // The cooked byte count is checked before decoding, so a wrong container size fails here
        // first.
        EXPECT_EQ(texture->source.bytes()->size(), 20u);
        Result<DecodedImage> image = decode_cooked_tex(*texture->source.bytes());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 1u);
        EXPECT_EQ(image->height, 1u);
        EXPECT_EQ(image->pixels, expected[i].pixel);
    }
}

TEST_F(DefaultResourcesTest, MaterialsHoldTheirValuesAndTextures) {
    const Material* lit = *engine().resource_manager().get_resource<Material>({1, 1});
    EXPECT_EQ(lit->shader, (ShaderHandle{1, 1}));
    EXPECT_EQ(lit->shader_name, std::string(defaults::kLitShader));
    EXPECT_EQ(lit->parameters.size(), 4u);
    // std::get throws if the stored variant holds another type, which turns a wrong parameter type
    // into a test failure.
    EXPECT_EQ(std::get<glm::vec4>(lit->parameters.at("pbr_base")), glm::vec4(1, 1, 1, 0.5f));
    EXPECT_EQ(std::get<glm::vec4>(lit->parameters.at("pbr_factors")), glm::vec4(0, 0, 0, 0));
    EXPECT_EQ(std::get<glm::vec4>(lit->parameters.at("pbr_sss")), glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(std::get<glm::vec4>(lit->parameters.at("pbr_misc")), glm::vec4(1, 0, 0, 0));
    // A vector of pairs, so the material's texture order (color, normal, metallic_roughness,
    // emissive) is checked along with handles 1 to 4.
    const std::vector<std::pair<std::string, MaterialTexture>> lit_textures = {
        {"color", {{1, 1}}},
        {"normal", {{1, 2}}},
        {"metallic_roughness", {{1, 3}}},
        {"emissive", {{1, 4}}}};
    ASSERT_EQ(lit->textures.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lit->textures[i].first, lit_textures[i].first);
        EXPECT_EQ(lit->textures[i].second.texture, lit_textures[i].second.texture);
    }

    const Material* unlit = *engine().resource_manager().get_resource<Material>({1, 2});
    EXPECT_EQ(unlit->shader, (ShaderHandle{1, 2}));
    EXPECT_EQ(unlit->shader_name, std::string(defaults::kUnlitShader));
    EXPECT_EQ(unlit->parameters.size(), 1u);
    EXPECT_EQ(std::get<glm::vec3>(unlit->parameters.at("tint")), glm::vec3(1, 1, 1));
    ASSERT_EQ(unlit->textures.size(), 1u);
    EXPECT_EQ(unlit->textures[0].first, "color");
    EXPECT_EQ(unlit->textures[0].second.texture, (TextureHandle{1, 1}));
}

// Adds resources until one is refused: how many went in, and the refusal.
template <class Make>
std::pair<int, std::string> fill(Engine& engine, Make make) {
    // The loop stops at 1000 tries; a limit that never refuses returns {-1, ""}, which matches
    // none of the expectations.
    for (int i = 0; i < 1000; ++i) {
        auto added = make(engine, "game_" + std::to_string(i));
        if (!added) {
            // Adds 0 to i-1 succeeded, so i is how many went in before the refusal.
            return {i, text_of(added.error())};
        }
    }
    return {-1, ""};
}

// Stores copies of `record` directly, as the game-facing code does.
template <class T>
auto store(T record) {
    // Mutable because the captured copy's name is overwritten on each call, so every add stores
    // the same record under a new name.
    return [record](Engine& engine, std::string name) mutable -> Result<typename T::Handle> {
        record.name = std::move(name);
        // Adds straight to the resource manager, bypassing the engine, so the error carries no
        // "Adding Resource ... failed" prefix.
        auto added = engine.resource_manager().add_resource(record);
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
        return added->first;
    };
}

// The default limit is 10 per type, so the game can add 10 minus what the defaults use: 8 shaders,
// 8 materials and 6 textures, and the full 10 for PBR materials, meshes and sounds.
TEST_F(DefaultResourcesTest, TheDefaultLimitsLeaveRoomForTheGame) {
    Engine& e = *build_.engine;
    auto shader = [](Engine& engine, std::string name) {
        // add_resource_internal goes through the engine, so each add also needs room on the
        // renderer side, and that side's limit produces the refusal.
        return engine.add_resource_internal(
            Shader::create(std::move(name), ResourceLoader::from_bytes({}),
                           ResourceLoader::from_bytes({}), {}, {}, true, true));
    };
    auto material = [](Engine& engine, std::string name) {
        return engine.add_resource_internal(Material::create(std::move(name)).build());
    };
    auto texture = [](Engine& engine, std::string name) {
        // Every texture gets the same valid cooked one-pixel image, so only the limit can refuse
        // it.
        const auto bytes = defaults::cooked_pixel(1, 1, 1, 1);
        return engine.add_resource_internal(
            Texture::create(std::move(name), TextureType::Color,
                            ResourceLoader::from_bytes({bytes.begin(), bytes.end()})));
    };
    // The refusal names the setting, that it is the default, and what did not
    // fit.
    auto limit = [](std::string_view type, std::string_view key, int index) {
        return EngineError::ResourceLimitReached(
                   std::string(type),
                   fmt::format("{} = 10 (default), adding \"game_{}\"", key, index))
            .display();
    };
    // The GPU twin is refused first.
    EXPECT_EQ(fill(e, shader), std::make_pair(8, "Adding Resource Shader failed: " +
                                                     limit("RendererShader", "MAX_SHADERS", 8)));
    EXPECT_EQ(fill(e, material),
              std::make_pair(8, "Adding Resource Material failed: " +
                                    limit("RendererMaterial", "MAX_MATERIALS", 8)));
    EXPECT_EQ(fill(e, texture), std::make_pair(6, "Adding Resource Texture failed: " +
                                                      limit("RendererTexture", "MAX_TEXTURES", 6)));
    // PBR materials share MAX_MATERIALS but have their own storage, so the 8 plain materials added
    // above do not reduce their 10.
    EXPECT_EQ(fill(e, store(PBRMaterial{})),
              std::make_pair(10, limit("PBRMaterial", "MAX_MATERIALS", 10)));
    EXPECT_EQ(fill(e, store(Mesh{})), std::make_pair(10, limit("Mesh", "MAX_MESHES", 10)));
    EXPECT_EQ(fill(e, store(Sound{})), std::make_pair(10, limit("Sound", "MAX_SOUNDS", 10)));
}

// The counts show the creation order: shaders, then textures, then materials. A texture refusal
// leaves materials at 0, and a material refusal leaves both shaders and all four textures in
// place.
TEST(DefaultResourceLimits, ALimitTooSmallStopsTheStartAtTheResourceThatNoLongerFits) {
    testing::NoColour no_colour;
    struct Case {
        const char* config;
        std::string error;  // after "Failed to create default resources: "
        size_t shaders, textures, materials;
    };
    // The refusal says which setting is too small, who set it, what did not
    // fit and how many the default resources need.
    const Case cases[] = {
        {"MAX_TEXTURES=3",
         "Adding Resource Texture failed: Cannot add Resource RendererTexture. Maximum number of "
         "resources reached. \n\nSource: MAX_TEXTURES = 3 (set in config.ini), adding "
         "\"zunt_engine_default_emissive\"; the engine's default resources alone need "
         "MAX_TEXTURES = 4",
         2, 3, 0},
        {"MAX_SHADERS=1",
         "Adding Resource Shader failed: Cannot add Resource RendererShader. Maximum number of "
         "resources reached. \n\nSource: MAX_SHADERS = 1 (set in config.ini), adding "
         "\"zunt_engine_default_unlit_shader\"; the engine's default resources alone need "
         "MAX_SHADERS = 2",
         1, 0, 0},
        {"MAX_MATERIALS=1",
         "Adding Resource Material failed: Cannot add Resource RendererMaterial. Maximum number "
         "of resources reached. \n\nSource: MAX_MATERIALS = 1 (set in config.ini), adding "
         "\"zunt_engine_default_unlit_material\"; the engine's default resources alone need "
         "MAX_MATERIALS = 2",
         2, 4, 1},
        {"MAX_TEXTURES=0",
         "Adding Resource Texture failed: Cannot add Resource RendererTexture. Maximum number of "
         "resources reached. \n\nSource: MAX_TEXTURES = 0 (set in config.ini), adding "
         "\"zunt_engine_default_color\"; the engine's default resources alone need "
         "MAX_TEXTURES = 4",
         2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Each case builds a fresh engine whose config holds just that one line; every other limit
        // keeps its default.
        testing::EngineBuild build = testing::make_engine(testing::config_from(c.config));
        Status started = build.engine->initialize(std::nullopt);
        ASSERT_FALSE(started);
        EXPECT_EQ(text_of(started.error()), "Failed to create default resources: " + c.error);
        EXPECT_EQ(count<Shader>(*build.engine), c.shaders);
        EXPECT_EQ(count<Texture>(*build.engine), c.textures);
        EXPECT_EQ(count<Material>(*build.engine), c.materials);
        // The game never started.
        EXPECT_EQ(std::count(build.journal->begin(), build.journal->end(), "game start"), 0);
    }
    // The last texture that still fits is the metallic-roughness one.
    testing::EngineBuild three = testing::make_engine(testing::config_from("MAX_TEXTURES=3"));
    (void)three.engine->initialize(std::nullopt);
    EXPECT_EQ(name_of<Texture>(*three.engine, {1, 3}), "zunt_engine_default_metallic_roughness");
    EXPECT_FALSE(three.engine->resource_manager().get_resource_handle<RendererTexture>(
        defaults::kEmissiveTexture));
}

// A negative value falls back to the default of 10, while values that are too large end at a
// per-type ceiling: 65536 for shaders and 255 for materials. The shader value is beyond the range
// of a 32-bit int.
TEST(DefaultResourceLimits, NegativeAndHugeLimitsAreReadSafely) {
    testing::NoColour no_colour;
    testing::EngineBuild build = testing::make_engine(testing::config_from(
        "MAX_TEXTURES=-1\nMAX_SHADERS=99999999999\nMAX_MATERIALS=100000\nMAX_SOUNDS=-7"));
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    const ResourceManager& resources = build.engine->resource_manager();
    EXPECT_EQ((*resources.get_resource_storage<Texture>())->maximum(), 10u);
    EXPECT_EQ((*resources.get_resource_storage<RendererTexture>())->maximum(), 10u);
    EXPECT_EQ((*resources.get_resource_storage<Shader>())->maximum(), 65536u);
    EXPECT_EQ((*resources.get_resource_storage<RendererShader>())->maximum(), 65536u);
    EXPECT_EQ((*resources.get_resource_storage<Material>())->maximum(), 255u);
    EXPECT_EQ((*resources.get_resource_storage<Sound>())->maximum(), 10u);
}

}  // namespace
}  // namespace zunt
