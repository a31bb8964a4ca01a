// GPU textures on the software adapter: mip chains made on the GPU against
// averages computed here, uploads level by level, the 32-bit float fallback,
// render targets and depth textures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "renderer/resources/renderer_texture.hpp"
#include "renderer/state/device_settings.hpp"
#include "renderer_test_support.hpp"

namespace zunt {
namespace {

using testing::draw_and_read;
using testing::level_view;
using testing::RendererGpuTest;

// How far a generated texel may be from the exact mean, in 8-bit steps. The
// software adapter filters 8-bit texels in fixed point and lands up to one
// step above the exact mean; sRGB texels are decoded before filtering and
// rounded once when encoded. A wrong filter (one texel instead of four, the
// mean of the encoded bytes) misses by far more.
constexpr double kUnormTolerance = 1.0 + 1e-9;
// Same one-step bound for sRGB colour channels; the alpha channel of an sRGB texture is linear and
// uses kUnormTolerance instead.
constexpr double kSrgbTolerance = 1.0 + 1e-9;

// Decodes one sRGB-encoded channel in [0, 1] to linear light: a straight segment up to 0.04045, a
// 2.4 power curve above it.
double srgb_to_linear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Inverse of srgb_to_linear on [0, 1], used to re-encode a linear mean before comparing it with
// the GPU's sRGB bytes.
double linear_to_srgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Builds width x height RGBA8 texels with every byte drawn uniformly from 0..255; a fixed seed
// gives the same image on each run, so a failing texel can be reproduced.
std::vector<uint8_t> random_pixels(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (uint8_t& p : pixels) {
        p = static_cast<uint8_t>(byte(random));
    }
    return pixels;
}

// Checks every level below the first against the 2 x 2 means of the level
// above it, as read back from the GPU (power-of-two sizes only).
void expect_mip_chain_of_means(const gpu::GpuContext& gpu, const RendererTexture& texture,
                               uint32_t width, uint32_t height, bool srgb) {
    // The expected storage format follows the caller's srgb flag, so the helper also checks which
    // format new_texture picked for a texture type.
    const WGPUTextureFormat format =
        srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    ASSERT_EQ(wgpuTextureGetFormat(texture.texture.get()), format);
    // All sizes passed here are powers of two; mip_level_count must agree with the count the
    // texture was created with.
    const uint32_t levels = mip_level_count(width, height);
    ASSERT_EQ(wgpuTextureGetMipLevelCount(texture.texture.get()), levels);

    // The reference for level 1 is level 0 as the GPU stores it, read by drawing it into a
    // 4-byte-per-texel target.
    Result<std::vector<uint8_t>> above =
        draw_and_read(gpu, level_view(texture.texture, 0), width, height, format, 4);
    ASSERT_TRUE(above.has_value()) << above.error()->display();
    // Each level is checked against the level just above it as read back, not against a chain
    // computed here, so a one-step rounding error does not build up from level to level.
    for (uint32_t level = 1; level < levels; ++level) {
        // Worked sizes for 64 x 32 at level 6: w = max(64 >> 6, 1) = 1 and h = max(32 >> 6, 1) =
        // 1, while the level above is 2 x 1, so span_x = 2 and span_y = 1.
        const uint32_t w = std::max(width >> level, 1u);
        const uint32_t h = std::max(height >> level, 1u);
        const uint32_t above_w = std::max(width >> (level - 1), 1u);
        const uint32_t above_h = std::max(height >> (level - 1), 1u);
        // A side of one texel has nothing to pair with: 2 x 1 sources average two.
        const uint32_t span_x = above_w > 1 ? 2 : 1;
        const uint32_t span_y = above_h > 1 ? 2 : 1;
        Result<std::vector<uint8_t>> got =
            draw_and_read(gpu, level_view(texture.texture, level), w, h, format, 4);
        ASSERT_TRUE(got.has_value()) << got.error()->display();
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    double sum = 0.0;
                    for (uint32_t dy = 0; dy < span_y; ++dy) {
                        for (uint32_t dx = 0; dx < span_x; ++dx) {
                            // Source texel (span_x*x + dx, span_y*y + dy) in the level above,
                            // times 4 bytes plus the channel; e.g. x = 3, y = 2, dx = 1, dy = 0
                            // with above_w = 64 gives (4*64 + 7)*4 + c = 1052 + c.
                            const size_t at =
                                (size_t{span_y * y + dy} * above_w + span_x * x + dx) * 4 + c;
                            const double value = (*above)[at] / 255.0;
                            // Colour channels of an sRGB texture are averaged in linear light;
                            // alpha and all channels of a unorm texture are averaged as stored.
                            sum += (srgb && c < 3) ? srgb_to_linear(value) : value;
                        }
                    }
                    const double mean = sum / (span_x * span_y);
                    // The expected byte is left unrounded as a double; the tolerance covers the
                    // GPU's own rounding.
                    const double expected = ((srgb && c < 3) ? linear_to_srgb(mean) : mean) * 255.0;
                    const double actual = (*got)[(size_t{y} * w + x) * 4 + c];
                    const double tolerance = (srgb && c < 3) ? kSrgbTolerance : kUnormTolerance;
                    // Every mismatch is counted, but ++wrong only runs when the texel misses, and
                    // only the first five misses of a level are printed to keep the output short.
                    if (std::abs(actual - expected) > tolerance && ++wrong <= 5) {
                        ADD_FAILURE()
                            << "level " << level << " texel (" << x << ", " << y << ") channel "
                            << c << ": " << actual << ", expected " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "level " << level;
        // The level just checked becomes the reference for the next one.
        above = std::move(got);
    }
}

// A Normal texture is stored as linear RGBA8Unorm, which the false srgb flag below asserts.
TEST_F(RendererGpuTest, MipChainOfRgba8UnormHoldsTheMeansOfTwoByTwoBlocks) {
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 32;
    const std::vector<uint8_t> pixels = random_pixels(kWidth, kHeight, 7);
    Result<RendererTexture> texture = RendererTexture::new_texture(
        gpu_.device, gpu_.queue, "normal_map", pixels, kWidth, kHeight, TextureType::Normal);
    ASSERT_TRUE(texture.has_value()) << texture.error()->display();
    EXPECT_EQ(texture->name, "normal_map");
    // Level 0 is the upload itself.
    Result<std::vector<uint8_t>> level0 = draw_and_read(
        gpu_, level_view(texture->texture, 0), kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, 4);
    ASSERT_TRUE(level0.has_value()) << level0.error()->display();
    // Level 0 must hold the uploaded bytes exactly, with no conversion.
    EXPECT_EQ(*level0, pixels);
    expect_mip_chain_of_means(gpu_, *texture, kWidth, kHeight, false);
}

TEST_F(RendererGpuTest, MipChainsNeedNoOptionalFeature) {
    // open reopens the device without the listed features (as the Float32Filterable test below
    // shows), here without any optional one, so mip generation must rely only on core features.
    open({kOptionalDeviceFeatures.begin(), kOptionalDeviceFeatures.end()});
    constexpr uint32_t kSide = 8;
    const std::vector<uint8_t> pixels = random_pixels(kSide, kSide, 11);
    Result<RendererTexture> texture = RendererTexture::new_texture(
        gpu_.device, gpu_.queue, "albedo", pixels, kSide, kSide, TextureType::Color);
    ASSERT_TRUE(texture.has_value()) << texture.error()->display();
    // A Color texture is stored as RGBA8UnormSrgb, so its chain is checked in linear space.
    expect_mip_chain_of_means(gpu_, *texture, kSide, kSide, true);
}

TEST_F(RendererGpuTest, MipChainOfRgba8UnormSrgbIsAveragedInLinearSpace) {
    constexpr uint32_t kWidth = 32;
    constexpr uint32_t kHeight = 32;
    std::vector<uint8_t> pixels = random_pixels(kWidth, kHeight, 11);
    // A block of black and white: linear averaging gives 188, averaging the
    // encoded bytes would give 128.
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x) {
            const uint8_t v = (x + y) % 2 == 0 ? 0 : 255;
            std::memcpy(&pixels[(size_t{y} * kWidth + x) * 4],
                        std::array<uint8_t, 4>{v, v, v, 255}.data(), 4);
        }
    }
    // Color and Emissive textures are both stored as sRGB and must both be filtered in linear
    // light.
    for (TextureType type : {TextureType::Color, TextureType::Emissive}) {
        Result<RendererTexture> texture = RendererTexture::new_texture(
            gpu_.device, gpu_.queue, "albedo", pixels, kWidth, kHeight, type);
        ASSERT_TRUE(texture.has_value()) << texture.error()->display();
        expect_mip_chain_of_means(gpu_, *texture, kWidth, kHeight, true);

        Result<std::vector<uint8_t>> level1 = draw_and_read(
            gpu_, level_view(texture->texture, 1), 16, 16, WGPUTextureFormat_RGBA8UnormSrgb, 4);
        ASSERT_TRUE(level1.has_value());
        // Texel (0, 0) of level 1 comes from the black and white block: decoded 0 and 1 average to
        // 0.5 linear, which encodes to 1.055*0.5^(1/2.4) - 0.055 ≈ 0.735, times 255 ≈ 187.5.
        EXPECT_NEAR((*level1)[0], 188, 1);
    }
}

// Textures made with one shared set draw their levels with one pipeline per
// format, built the first time the format is met, and their chains are the
// same means as with a pipeline of their own.
TEST_F(RendererGpuTest, TexturesOfASharedSetReuseOnePipelinePerFormat) {
    // An empty set: no pipeline exists until a texture with more than one level needs one.
    MipPipelines shared;
    EXPECT_EQ(shared.pipeline_count(), 0u);
    struct Made {
        RendererTexture texture;
        std::vector<uint8_t> pixels;
        TextureType type;
    };
    std::vector<Made> made;
    const TextureType types[] = {TextureType::Normal,   TextureType::Normal,
                                 TextureType::Color,    TextureType::MetallicRoughness,
                                 TextureType::Emissive, TextureType::Color};
    // Expected pipeline count after each texture: Normal makes the first (unorm) pipeline, the
    // second Normal reuses it, Color adds the sRGB one, and MetallicRoughness and Emissive reuse
    // the unorm and sRGB ones.
    const size_t counts_after[] = {1, 1, 2, 2, 2, 2};
    for (size_t i = 0; i < std::size(types); ++i) {
        std::vector<uint8_t> pixels = random_pixels(16, 8, 20 + uint32_t(i));
        Result<RendererTexture> texture = RendererTexture::new_texture(
            gpu_.device, gpu_.queue, "shared", pixels, 16, 8, types[i], &shared);
        ASSERT_TRUE(texture.has_value()) << texture.error()->display();
        EXPECT_EQ(shared.pipeline_count(), counts_after[i]) << "texture " << i;
        // Every texture is kept and checked only after all six are made, so building later
        // textures through the shared pipelines must leave earlier chains intact.
        made.push_back(Made{std::move(*texture), std::move(pixels), types[i]});
    }
    // A texture of a single level needs no pipeline.
    const std::vector<uint8_t> one(4, 9);
    ASSERT_TRUE(RendererTexture::new_texture(gpu_.device, gpu_.queue, "one", one, 1, 1,
                                             TextureType::Color, &shared));
    EXPECT_EQ(shared.pipeline_count(), 2u);
    for (const Made& m : made) {
        // Only Color and Emissive are sRGB; MetallicRoughness is checked as unorm, consistent with
        // it reusing the Normal pipeline above.
        const bool srgb = m.type == TextureType::Color || m.type == TextureType::Emissive;
        expect_mip_chain_of_means(gpu_, m.texture, 16, 8, srgb);
    }
}

TEST_F(RendererGpuTest, MipLevelCountsFollowTheLargerSide) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t levels;
    };
    // The expected counts are floor(log2(larger side)) + 1: 256 gives 8 + 1 = 9, 300 also gives 9,
    // and 3 x 1 gives 1 + 1 = 2.
    for (const Case& c : {Case{1, 1, 1}, Case{256, 64, 9}, Case{300, 200, 9}, Case{3, 1, 2}}) {
        // Every byte, alpha included, is 200, so any mean of any block is 200 even where odd sizes
        // like 300 x 200 and 3 x 1 shrink unevenly.
        const std::vector<uint8_t> pixels(size_t{c.width} * c.height * 4, 200);
        Result<RendererTexture> texture = RendererTexture::new_texture(
            gpu_.device, gpu_.queue, "sized", pixels, c.width, c.height, TextureType::Normal);
        ASSERT_TRUE(texture.has_value()) << texture.error()->display();
        EXPECT_EQ(wgpuTextureGetMipLevelCount(texture->texture.get()), c.levels)
            << c.width << " x " << c.height;
        // The last level is 1 x 1 and, for a uniform image, the same colour.
        Result<std::vector<uint8_t>> last =
            draw_and_read(gpu_, level_view(texture->texture, c.levels - 1), 1, 1,
                          WGPUTextureFormat_RGBA8Unorm, 4);
        ASSERT_TRUE(last.has_value()) << last.error()->display();
        EXPECT_EQ(*last, (std::vector<uint8_t>{200, 200, 200, 200}))
            << c.width << " x " << c.height;
    }
}

TEST_F(RendererGpuTest, TexturesWithoutEnoughPixelsOrWithoutSizeAreRefused) {
    // 2 x 2 RGBA8 needs 2*2*4 = 16 bytes; 15 is one short.
    const std::vector<uint8_t> fifteen(15, 0);
    Result<RendererTexture> short_pixels = RendererTexture::new_texture(
        gpu_.device, gpu_.queue, "short", fifteen, 2, 2, TextureType::Color);
    ASSERT_FALSE(short_pixels.has_value());
    EXPECT_EQ(short_pixels.error()->display(),
              "Texture \"short\": 15 bytes of pixels for 2 x 2 RGBA8 (16 needed)");

    // For 0 x 4 the bytes needed are 0, which the empty span supplies, so only the zero-size rule
    // can refuse this texture.
    Result<RendererTexture> empty = RendererTexture::new_texture(gpu_.device, gpu_.queue, "empty",
                                                                 {}, 0, 4, TextureType::Color);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error()->display(), "Texture \"empty\" has a zero size (0 x 4)");

    // Level 0 of 8 x 4 RGBA32Float is 8*4*16 = 512 bytes; level 1 is 4 x 2, which needs 128, and
    // gets 127.
    const std::vector<uint8_t> level0(8 * 4 * 16, 0);
    const std::vector<uint8_t> level1(4 * 2 * 16 - 1, 0);
    // Each span is one mip level, in order from level 0.
    const std::span<const uint8_t> levels[] = {level0, level1};
    Result<RendererTexture> short_level = RendererTexture::new_from_pixels(
        gpu_.device, gpu_.queue, "short_level", levels, 8, 4, WGPUTextureFormat_RGBA32Float);
    ASSERT_FALSE(short_level.has_value());
    EXPECT_EQ(short_level.error()->display(),
              "Texture \"short_level\": level 1 has 127 bytes (128 needed)");
}

// Two levels of an 8 x 4 float texture: 8 x 16 bytes a row at level 0 and
// 4 x 16 at level 1.
std::vector<std::vector<uint8_t>> float_levels() {
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t n = 0; n < 2; ++n) {
        // 8 x 4 texels at level 0, 4 x 2 = 8 at level 1.
        const uint32_t texels = (8u >> n) * (4u >> n);
        std::vector<float> values(texels * 4);
        for (size_t i = 0; i < values.size(); ++i) {
            // Values a half float holds exactly.
            values[i] = 0.25f * static_cast<float>(i % 13) + 0.5f * static_cast<float>(n);
        }
        std::vector<uint8_t> bytes(values.size() * 4);
        // The floats are copied in host byte order, the same layout the readback below produces.
        std::memcpy(bytes.data(), values.data(), bytes.size());
        levels.push_back(std::move(bytes));
    }
    return levels;
}

void expect_float_upload(const gpu::GpuContext& gpu, bool float32_filterable) {
    const std::vector<std::vector<uint8_t>> levels = float_levels();
    const std::span<const uint8_t> spans[] = {levels[0], levels[1]};
    Result<RendererTexture> texture = RendererTexture::new_from_pixels(
        gpu.device, gpu.queue, "equirect", spans, 8, 4, WGPUTextureFormat_RGBA32Float);
    ASSERT_TRUE(texture.has_value()) << texture.error()->display();
    // Without Float32Filterable the 32-bit float data is stored as RGBA16Float, so the texture can
    // still be sampled with filtering.
    EXPECT_EQ(wgpuTextureGetFormat(texture->texture.get()),
              float32_filterable ? WGPUTextureFormat_RGBA32Float : WGPUTextureFormat_RGBA16Float);
    ASSERT_EQ(wgpuTextureGetMipLevelCount(texture->texture.get()), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        // Both storage formats are read back into a 32-bit float target of 16 bytes a texel, so
        // the comparison is the same whichever format was chosen.
        Result<std::vector<uint8_t>> got =
            draw_and_read(gpu, level_view(texture->texture, n), 8 >> n, 4 >> n,
                          WGPUTextureFormat_RGBA32Float, 16);
        ASSERT_TRUE(got.has_value()) << got.error()->display();
        EXPECT_EQ(*got, levels[n]) << "level " << n;
    }
    // Bound as a filterable texture with its own linear sampler, the way the
    // sky pass binds the environment: a uniform image samples as itself.
    const std::vector<float> white(4, 1.0f);
    std::vector<uint8_t> white_bytes(16);
    std::memcpy(white_bytes.data(), white.data(), 16);
    const std::span<const uint8_t> one_level[] = {white_bytes};
    Result<RendererTexture> placeholder =
        RendererTexture::new_from_pixels(gpu.device, gpu.queue, "zunt_engine_default_equirect",
                                         one_level, 1, 1, WGPUTextureFormat_RGBA32Float);
    ASSERT_TRUE(placeholder.has_value()) << placeholder.error()->display();
    // Drawing the 1 x 1 texture over a 4 x 4 target through its own sampler forces filtering;
    // every filtered sample of a uniform image is exactly 1.0.
    Result<std::vector<uint8_t>> sampled = draw_and_read(
        gpu, placeholder->view, 4, 4, WGPUTextureFormat_RGBA32Float, 16, &placeholder->sampler);
    ASSERT_TRUE(sampled.has_value()) << sampled.error()->display();
    std::vector<float> values(sampled->size() / sizeof(float));
    std::memcpy(values.data(), sampled->data(), sampled->size());
    for (float v : values) {
        EXPECT_EQ(v, 1.0f);
    }
}

TEST_F(RendererGpuTest, FloatTexturesUploadLevelByLevelWithFloat32Filterable) {
    // The test only means something where the adapter could grant the feature at all.
    if (!adapter_offers(WGPUFeatureName_Float32Filterable)) {
        GTEST_SKIP() << "the adapter lacks Float32Filterable";
    }
    // The default device must have asked for the feature when the adapter offered it.
    ASSERT_TRUE(device_has(WGPUFeatureName_Float32Filterable));
    expect_float_upload(gpu_, true);
}

TEST_F(RendererGpuTest, FloatTexturesStayFilterableWithoutFloat32Filterable) {
    // Reopening without Float32Filterable makes the fallback path run even on an adapter that
    // offers it.
    open({WGPUFeatureName_Float32Filterable});
    ASSERT_FALSE(device_has(WGPUFeatureName_Float32Filterable));
    expect_float_upload(gpu_, false);
}

TEST_F(RendererGpuTest, EightBitUploadsUseFourBytesATexel) {
    const std::vector<uint8_t> level0 = random_pixels(4, 2, 3);
    // Level 1 of a 4 x 2 texture is 2 x 1 texels, so 2*4 = 8 bytes.
    const std::vector<uint8_t> level1 = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::span<const uint8_t> levels[] = {level0, level1};
    Result<RendererTexture> texture = RendererTexture::new_from_pixels(
        gpu_.device, gpu_.queue, "brdf", levels, 4, 2, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(texture.has_value()) << texture.error()->display();
    // A texture whose levels are all uploaded gets only copy-destination and binding usage.
    EXPECT_EQ(wgpuTextureGetUsage(texture->texture.get()),
              WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    for (uint32_t n = 0; n < 2; ++n) {
        Result<std::vector<uint8_t>> got = draw_and_read(
            gpu_, level_view(texture->texture, n), 4 >> n, 2 >> n, WGPUTextureFormat_RGBA8Unorm, 4);
        ASSERT_TRUE(got.has_value()) << got.error()->display();
        EXPECT_EQ(*got, n == 0 ? level0 : level1) << "level " << n;
    }
}

// Render targets have one level and, unlike depth textures, can be copied from.
TEST_F(RendererGpuTest, RenderTargetsAndDepthTexturesHaveTheirFormatsAndUsages) {
    Result<RendererTexture> target = RendererTexture::new_render_target(
        gpu_.device, "hdr_color", 40, 30, WGPUTextureFormat_RGBA16Float);
    ASSERT_TRUE(target.has_value()) << target.error()->display();
    EXPECT_EQ(target->name, "hdr_color");
    EXPECT_EQ(wgpuTextureGetWidth(target->texture.get()), 40u);
    EXPECT_EQ(wgpuTextureGetHeight(target->texture.get()), 30u);
    EXPECT_EQ(wgpuTextureGetFormat(target->texture.get()), WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(wgpuTextureGetMipLevelCount(target->texture.get()), 1u);
    EXPECT_EQ(wgpuTextureGetUsage(target->texture.get()), WGPUTextureUsage_CopySrc |
                                                              WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_RenderAttachment);

    // The depth texture takes only its width and height from the surface configuration; the other
    // fields stay zeroed.
    WGPUSurfaceConfiguration size{};
    size.width = 64;
    size.height = 36;
    Result<RendererTexture> depth = RendererTexture::new_depth_texture(gpu_.device, size, "depth");
    ASSERT_TRUE(depth.has_value()) << depth.error()->display();
    EXPECT_EQ(wgpuTextureGetWidth(depth->texture.get()), 64u);
    EXPECT_EQ(wgpuTextureGetHeight(depth->texture.get()), 36u);
    EXPECT_EQ(wgpuTextureGetFormat(depth->texture.get()), WGPUTextureFormat_Depth32Float);
    EXPECT_EQ(wgpuTextureGetUsage(depth->texture.get()),
              WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);

    // A format the device cannot render to comes back as an error, not as
    // an error object.
    Result<RendererTexture> bad = RendererTexture::new_render_target(
        gpu_.device, "bad", 4, 4, WGPUTextureFormat_RGB9E5Ufloat);
    ASSERT_FALSE(bad.has_value());
}

}  // namespace
}  // namespace zunt
