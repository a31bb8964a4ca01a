// The default resources built by an engine on the real renderer (a window
// under Xvfb), with every optional device feature and with none.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "graphics/renderer.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "renderer_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/material.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

namespace defaults = default_resources;
using testing::text_of;

// Engine owns the renderer once it is moved in, so the raw pointer kept here is valid only while
// engine lives and lets the test query the renderer directly.
struct RealEngine {
    Renderer* renderer = nullptr;  // owned by the engine
    std::unique_ptr<Engine> engine;
};

RealEngine make_real_engine(platform::WindowRef window, RendererOptions options) {
    // On failure the EXPECT records the error and an empty RealEngine comes back, which is why
    // every caller asserts that engine is set before going on.
    RealEngine made;
    Result<std::unique_ptr<Renderer>> renderer =
        Renderer::create(std::move(window), testing::window_config(64, 48), options);
    EXPECT_TRUE(renderer) << renderer.error()->display();
    if (!renderer) {
        return made;
    }
    // Taken before the move below, since moving empties the unique_ptr.
    made.renderer = renderer->get();
    made.engine = std::make_unique<Engine>(
        std::make_unique<testing::FakeGame>(testing::make_journal(), nullptr), "/nowhere",
        std::move(*renderer), EngineConfig{});
    return made;
}

// Looks the resource up by name and then by handle; the reference belongs to the engine's resource
// manager and must not outlive the engine.
template <class T>
const T& resource_named(const Engine& engine, std::string_view name) {
    const ResourceManager& resources = engine.resource_manager();
    Result<typename T::Handle> handle = resources.get_resource_handle<T>(name);
    EXPECT_TRUE(handle) << name;
    return **resources.get_resource<T>(*handle);
}

TEST(DefaultResourcesOnTheRenderer, BuildWithAndWithoutTheOptionalFeatures) {
    ZUNT_SKIP_WITHOUT_DISPLAY();
    gpu::testing_support::prepare_gpu_test_process();
    testing::NoColour no_colour;
    platform::WindowRef window = testing::make_test_window(64, 48);
    ASSERT_TRUE(window);
    // Every optional device feature, used as the mask in the second pass.
    const std::vector<WGPUFeatureName> all(kOptionalDeviceFeatures.begin(),
                                           kOptionalDeviceFeatures.end());
    // Two passes on one shared window: an empty mask withholds nothing, and the full list
    // withholds every optional feature, so the defaults must build either way.
    for (const std::vector<WGPUFeatureName>& masked : {std::vector<WGPUFeatureName>{}, all}) {
        SCOPED_TRACE(masked.empty() ? "every feature offered" : "no optional feature");
        RealEngine real = make_real_engine(window.share(), RendererOptions{masked});
        ASSERT_TRUE(real.engine);
        // Only the masked pass can check this; in the first pass the device may still lack a
        // feature.
        if (!masked.empty()) {
            for (WGPUFeatureName feature : all) {
                EXPECT_FALSE(real.renderer->has_feature(feature));
            }
        }
        // Initialization is where the default shaders, materials and textures are created at 64 ×
        // 48.
        Status started = real.engine->initialize(Extent2D{64, 48});
        ASSERT_TRUE(started) << text_of(started.error());
        const Engine& engine = *real.engine;

        // Both built-in shaders need a pipeline and both bind-group layouts, in either pass.
        for (std::string_view name : {defaults::kLitShader, defaults::kUnlitShader}) {
            const RendererShader& shader = resource_named<RendererShader>(engine, name);
            EXPECT_TRUE(shader.pipeline) << name;
            EXPECT_TRUE(shader.parameters_layout) << name;
            EXPECT_TRUE(shader.textures_layout) << name;
        }
        // One 16-byte cell per parameter slot.
        const RendererMaterial& lit =
            resource_named<RendererMaterial>(engine, defaults::kLitMaterial);
        // 64 bytes means the lit material has four 16-byte parameter slots; the unlit one below
        // has a single slot.
        EXPECT_EQ(wgpuBufferGetSize(lit.parameters_buffer.get()), 64u);
        EXPECT_TRUE(lit.textures_bind_group);
        const RendererMaterial& unlit =
            resource_named<RendererMaterial>(engine, defaults::kUnlitMaterial);
        EXPECT_EQ(wgpuBufferGetSize(unlit.parameters_buffer.get()), 16u);
        EXPECT_TRUE(unlit.textures_bind_group);
        for (std::string_view name :
             {defaults::kColorTexture, defaults::kNormalTexture,
              defaults::kMetallicRoughnessTexture, defaults::kEmissiveTexture}) {
            const RendererTexture& texture = resource_named<RendererTexture>(engine, name);
            // Each default texture is a single pixel wide.
            EXPECT_EQ(wgpuTextureGetWidth(texture.texture.get()), 1u) << name;
        }

        // The placeholders are in the renderer's own map.
        const RenderStateComponent* state = *engine.get_global_component<RenderStateComponent>();
        // These handles belong to the renderer, not the resource manager, so they are checked
        // through the renderer's own lookup.
        for (RendererTextureHandle handle : {state->environment_texture, state->irradiance_texture,
                                             state->specular_texture, state->brdf_lut_texture}) {
            EXPECT_NE(real.renderer->texture(handle), nullptr);
        }

        // A game material with only a colour texture: the other slots of the
        // lit shader take the default textures.
        Result<MaterialHandle> game_material = real.engine->add_resource_internal(
            Material::create("game_material")
                .texture("color", *engine.resource_manager().get_resource_handle<Texture>(
                                      defaults::kColorTexture))
                .vec4_parameter("pbr_base", 0.5f, 0.5f, 0.5f, 1.0f)
                .build());
        // Building the material must not fail even though only the colour slot is given.
        ASSERT_TRUE(game_material) << text_of(game_material.error());
        // A bind group is only made when every texture slot is filled, here by the defaults.
        EXPECT_TRUE(resource_named<RendererMaterial>(engine, "game_material").textures_bind_group);
    }
}

// Textures that the game adds through the engine share the renderer's mip
// pipelines: one per format, whatever the number of textures.
TEST(TexturesOnTheRenderer, ShareTheRenderersMipPipelines) {
    ZUNT_SKIP_WITHOUT_DISPLAY();
    gpu::testing_support::prepare_gpu_test_process();
    testing::NoColour no_colour;
    platform::WindowRef window = testing::make_test_window(64, 48);
    ASSERT_TRUE(window);
    RealEngine real = make_real_engine(window.share(), RendererOptions{});
    ASSERT_TRUE(real.engine);
    ASSERT_TRUE(real.engine->initialize(Extent2D{64, 48}));
    // The pipeline set exists after initialization even when it holds no pipeline yet.
    ASSERT_NE(real.renderer->mip_pipelines(), nullptr);
    // The default textures are 1 x 1: no level to draw.
    EXPECT_EQ(real.renderer->mip_pipelines()->pipeline_count(), 0u);

    // Cooked RGBA8 textures of 4 x 4.
    std::vector<uint8_t> cooked = {'R', 'T', 'E', 'X', 1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
    // The header is "RTEX", version 1, width 4 and height 4, little-endian; then 4 × 4 pixels × 4
    // bytes = 64 bytes of value 200.
    cooked.resize(cooked.size() + 4 * 4 * 4, 200);
    // Five textures of two types: three Color and two Normal.
    const TextureType types[] = {TextureType::Color, TextureType::Color, TextureType::Normal,
                                 TextureType::Color, TextureType::Normal};
    for (size_t i = 0; i < std::size(types); ++i) {
        // Distinct names make each call add a new resource, not reuse an earlier one.
        Result<TextureHandle> added = real.engine->add_resource_internal(Texture::create(
            "game_texture_" + std::to_string(i), types[i], ResourceLoader::from_bytes(cooked)));
        ASSERT_TRUE(added) << text_of(added.error());
    }
    // Five textures but two pipelines, one for each type's format: later textures of a type reuse
    // the first one's pipeline.
    EXPECT_EQ(real.renderer->mip_pipelines()->pipeline_count(), 2u);
}

}  // namespace
}  // namespace zunt
