// Shared pieces of the tests of the last screen-space passes (motion blur,
// bloom, tone mapping, lens): a real renderer on a small window (Xvfb),
// inputs uploaded as 32-bit float textures, outputs read back from 16-bit
// float targets, one pass drawn inside error scopes, and CPU samplers that
// mirror the GPU's bilinear clamp-to-edge filtering.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec4.hpp>

#include "ecs/component_storage.hpp"
#include "ecs/components/render_state_component.hpp"
#include "ecs/scene.hpp"
#include "graphics/pass.hpp"
#include "graphics/renderer.hpp"
#include "renderer_test_support.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::testing {

// Converts an IEEE 754 half (1 sign, 5 exponent and 10 mantissa bits) to a float. The mantissa is
// widened from 10 to 23 bits by a shift of 13, and the exponent is rebiased by 127 - 15 = 112. For
// example, 0x3C00 has exponent 15 and mantissa 0, which gives the bits 127 << 23, that is 1.0f.
inline float half_to_float(uint16_t half) {
    const uint32_t sign = uint32_t{half & 0x8000u} << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // A half subnormal has no implicit leading one, so it becomes a normal float computed
    // directly. For example, 0x0001 gives 2^-24.
    if (exponent == 0) {
        // Zero or subnormal: mantissa · 2^-24.
        const float value = static_cast<float>(mantissa) * 0x1p-24f;
        return sign != 0 ? -value : value;
    }
    // Exponent 31 is infinity when the mantissa is zero and NaN otherwise. The shifted mantissa
    // keeps that distinction in the float.
    if (exponent == 31) {
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    }
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// A width x height image of RGBA values, row-major, top row first.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    // Holds width * height entries, and the pixel at (x, y) is at index y * width + x.
    std::vector<glm::vec4> pixels;

    static Image filled(uint32_t width, uint32_t height, glm::vec4 value) {
        return {width, height, std::vector<glm::vec4>(size_t{width} * height, value)};
    }
    // Calls f in row order with x running fastest, so the push_back order matches the index that
    // at() reads.
    template <class F>
    static Image generated(uint32_t width, uint32_t height, F&& f) {
        Image image{width, height, {}};
        image.pixels.reserve(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                image.pixels.push_back(f(x, y));
            }
        }
        return image;
    }
    // Clamping the coordinates gives clamp-to-edge lookup: (-1, 0) reads the same pixel as (0, 0).
    const glm::vec4& at(int x, int y) const {
        x = std::clamp(x, 0, static_cast<int>(width) - 1);
        y = std::clamp(y, 0, static_cast<int>(height) - 1);
        return pixels[size_t(y) * width + size_t(x)];
    }
    // Bilinear at texture coordinate (u, v), clamped to the edge: what the
    // linear clamp sampler returns.
    glm::vec4 sample(float u, float v) const {
        // Subtracting 0.5 puts texel centres at whole numbers. With width 4, u = 0.5 gives x =
        // 1.5, and texels 1 and 2 are mixed half and half. With u = 0, x = -0.5 and x0 = -1, so
        // both taps clamp to texel 0.
        const float x = u * static_cast<float>(width) - 0.5f;
        const float y = v * static_cast<float>(height) - 0.5f;
        const float x0 = std::floor(x);
        const float y0 = std::floor(y);
        const float fx = x - x0;
        const float fy = y - y0;
        const int ix = static_cast<int>(x0);
        const int iy = static_cast<int>(y0);
        const glm::vec4 top = at(ix, iy) * (1.0f - fx) + at(ix + 1, iy) * fx;
        const glm::vec4 bottom = at(ix, iy + 1) * (1.0f - fx) + at(ix + 1, iy + 1) * fx;
        return top * (1.0f - fy) + bottom * fy;
    }
};

// A channel may differ by `tolerance` plus `relative` times the expected
// value's magnitude. The first `count` pixels outside become failures;
// returns how many pixels differed.
inline int expect_images_near(const Image& actual, const Image& expected, float tolerance,
                              const char* what, float relative = 0.0f, int count = 5) {
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
    // The dimension checks above have already recorded the mismatch. A result of -1 tells the
    // caller that no comparison ran.
    if (actual.pixels.size() != expected.pixels.size()) {
        return -1;
    }
    int wrong = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const float a = actual.pixels[i][c];
            const float e = expected.pixels[i][c];
            if (!(std::fabs(a - e) <= tolerance + relative * std::fabs(e))) {
                if (++wrong <= count) {
                    ADD_FAILURE() << what << ": pixel (" << i % actual.width << ", "
                                  << i / actual.width << ") channel " << c << " is " << a
                                  << ", expected " << e;
                }
                break;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": pixels outside the tolerance " << tolerance;
    return wrong;
}

// Level 0 of a texture with COPY_SRC usage, rows without padding.
inline std::vector<uint8_t> read_texture_bytes(const Renderer& renderer,
                                               const gpu::Texture& texture, uint32_t width,
                                               uint32_t height, uint32_t bytes_per_texel) {
    const uint32_t row = width * bytes_per_texel;
    // WebGPU requires bytesPerRow of a texture-to-buffer copy to be a multiple of 256. The buffer
    // therefore holds rows at the padded stride, and only the first row bytes of each row are kept
    // afterwards.
    const uint32_t padded_row = gpu::padded_bytes_per_row(row);
    WGPUBufferDescriptor buffer_descriptor{};
    buffer_descriptor.label = gpu::to_wgpu("test_readback");
    buffer_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    buffer_descriptor.size = uint64_t{padded_row} * height;
    gpu::Buffer buffer = gpu::create_buffer(renderer.get_device(), buffer_descriptor);
    gpu::CommandEncoder encoder =
        gpu::create_command_encoder(renderer.get_device(), "test_readback");
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture.get();
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination{};
    destination.buffer = buffer.get();
    destination.layout.bytesPerRow = padded_row;
    destination.layout.rowsPerImage = height;
    const WGPUExtent3D size{width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &size);
    // The copy has to be submitted before read_buffer maps the buffer, or the buffer would not yet
    // hold the texture's data.
    gpu::submit(renderer.get_queue(), gpu::finish_command_encoder(encoder, "test_readback"));
    Result<std::vector<uint8_t>> padded =
        gpu::read_buffer(renderer.instance(), buffer, 0, size_t{padded_row} * height);
    EXPECT_TRUE(padded.has_value()) << padded.error()->display();
    std::vector<uint8_t> pixels;
    // When the read fails, the result is empty, and read_rgba16f then yields an image with the
    // texture's size but no pixels.
    if (padded) {
        for (uint32_t y = 0; y < height; ++y) {
            pixels.insert(pixels.end(), padded->begin() + size_t{y} * padded_row,
                          padded->begin() + size_t{y} * padded_row + row);
        }
    }
    return pixels;
}

// Level 0 of an Rgba16Float texture of the renderer's texture map.
inline Image read_rgba16f(const Renderer& renderer, RendererTextureHandle handle) {
    const RendererTexture* texture = renderer.texture(handle);
    if (texture == nullptr) {
        ADD_FAILURE() << "no texture under the handle";
        return {};
    }
    const uint32_t width = wgpuTextureGetWidth(texture->texture.get());
    const uint32_t height = wgpuTextureGetHeight(texture->texture.get());
    EXPECT_EQ(wgpuTextureGetFormat(texture->texture.get()), WGPUTextureFormat_RGBA16Float);
    const std::vector<uint8_t> bytes =
        read_texture_bytes(renderer, texture->texture, width, height, 8);
    Image image{width, height, {}};
    // Each 8-byte texel holds four halves in RGBA order. The bound check ignores a trailing
    // partial texel.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::array<uint16_t, 4> halves;
        std::memcpy(halves.data(), bytes.data() + i, 8);
        image.pixels.emplace_back(half_to_float(halves[0]), half_to_float(halves[1]),
                                  half_to_float(halves[2]), half_to_float(halves[3]));
    }
    return image;
}

class PostPassTest : public ::testing::Test {
  protected:
    // Sets both the window size and the default size of the targets that the tests create.
    static constexpr uint32_t kSize = 64;

    void SetUp() override {
        // Without a display the test is skipped. If window or renderer creation fails, the ASSERT
        // returns from SetUp and renderer_ stays null.
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        window_ = make_test_window(kSize, kSize);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> made =
            Renderer::create(window_.share(), window_config(kSize, kSize));
        ASSERT_TRUE(made.has_value()) << made.error()->display();
        renderer_ = std::move(*made);
    }

    Renderer& renderer() { return *renderer_; }

    // An input texture holding the image as Rgba32Float.
    RendererTextureHandle upload(const Image& image) {
        std::vector<float> floats;
        floats.reserve(image.pixels.size() * 4);
        for (const glm::vec4& p : image.pixels) {
            floats.insert(floats.end(), {p.r, p.g, p.b, p.a});
        }
        return upload_floats(floats, image.width, image.height, WGPUTextureFormat_RGBA32Float);
    }
    // R32Float from the images's red channel (a linear depth input).
    RendererTextureHandle upload_red(const Image& image) {
        std::vector<float> floats;
        for (const glm::vec4& p : image.pixels) {
            floats.push_back(p.r);
        }
        return upload_floats(floats, image.width, image.height, WGPUTextureFormat_R32Float);
    }
    // Rg32Float from the red and green channels (a velocity input).
    RendererTextureHandle upload_rg(const Image& image) {
        std::vector<float> floats;
        for (const glm::vec4& p : image.pixels) {
            floats.insert(floats.end(), {p.r, p.g});
        }
        return upload_floats(floats, image.width, image.height, WGPUTextureFormat_RG32Float);
    }
    // Uploads the floats' raw host bytes as the single mip level of a texture in the given format.
    RendererTextureHandle upload_floats(const std::vector<float>& floats, uint32_t width,
                                        uint32_t height, WGPUTextureFormat format) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(floats.data()),
                                             floats.size() * sizeof(float));
        const std::array<std::span<const uint8_t>, 1> levels{bytes};
        return renderer_->create_texture_from_pixels("test_input", levels, width, height, format);
    }

    RendererTextureHandle target(uint32_t width, uint32_t height,
                                 WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float) {
        Result<RendererTextureHandle> made = renderer_->create_render_target(
            PassTextureDesc{"test_output", {PassTextureSizeKind::Fixed, width, height}, format});
        EXPECT_TRUE(made.has_value()) << made.error()->display();
        // On failure the error has already been recorded, and the null handle comes back so that
        // the caller can continue.
        return made ? *made : kNullRendererTexture;
    }

    // Level 0 of an Rgba16Float texture of the renderer's texture map.
    Image read(RendererTextureHandle handle) { return read_rgba16f(*renderer_, handle); }

    std::vector<uint8_t> read_bytes(const gpu::Texture& texture, uint32_t width, uint32_t height,
                                    uint32_t bytes_per_texel) {
        return read_texture_bytes(*renderer_, texture, width, height, bytes_per_texel);
    }

    // A stand-in for the window's surface texture: Bgra8Unorm that may also
    // be viewed as Bgra8UnormSrgb, as the surface is configured.
    gpu::Texture make_surface_texture(uint32_t width, uint32_t height) {
        const WGPUTextureFormat srgb = WGPUTextureFormat_BGRA8UnormSrgb;
        WGPUTextureDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu("test_surface");
        descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        descriptor.dimension = WGPUTextureDimension_2D;
        descriptor.size = WGPUExtent3D{width, height, 1};
        descriptor.format = WGPUTextureFormat_BGRA8Unorm;
        descriptor.mipLevelCount = 1;
        descriptor.sampleCount = 1;
        descriptor.viewFormatCount = 1;
        descriptor.viewFormats = &srgb;
        return gpu::create_texture(renderer_->get_device(), descriptor);
    }

    void set_render_state(const RenderStateComponent& state) {
        // Any earlier RenderStateComponent is erased before the given one is added.
        globals_.erase(std::string(type_key<RenderStateComponent>()));
        ASSERT_TRUE(component_storage::add_global_component_to(globals_, state).has_value());
    }
    void remove_render_state() { globals_.erase(std::string(type_key<RenderStateComponent>())); }

    // Records the pass's draw into its own encoder and submits it; every GPU
    // error meanwhile fails the test.
    void draw(Pass& pass, float frame_time_ms = 16.0f, const gpu::Texture* surface = nullptr) {
        // A default EntityHandle is passed, so this frame names no camera entity.
        const PassFrame frame{EntityHandle{}, resources_, scene_, globals_, frame_time_ms};
        const gpu::Device& device = renderer_->get_device();
        // Error scopes are pushed before any GPU work and popped after the submit, so any
        // validation error from the pass's commands is captured.
        gpu::push_error_scopes(device);
        {
            gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "test_pass");
            gpu::Texture none;
            const gpu::Texture& surface_texture = surface != nullptr ? *surface : none;
            gpu::TextureView surface_view;
            Status drawn = pass.draw(encoder, *renderer_, surface_texture, surface_view, frame);
            ASSERT_TRUE(drawn.has_value()) << drawn.error()->display();
            gpu::submit(renderer_->get_queue(), gpu::finish_command_encoder(encoder, "test_pass"));
        }
        // Returns an error if any error was captured while the scopes were open.
        Status clean = gpu::pop_error_scopes(renderer_->instance(), device);
        EXPECT_TRUE(clean.has_value()) << clean.error()->display();
    }

    void init(Pass& pass) {
        Status initialised = pass.init(*renderer_);
        ASSERT_TRUE(initialised.has_value()) << initialised.error()->display();
    }

    platform::WindowRef window_;
    std::unique_ptr<Renderer> renderer_;
    // The scene, the global components and the resource manager are the state that draw passes to
    // the pass in its PassFrame.
    Scene scene_{"post_pass_test", 16};
    GlobalComponents globals_;
    ResourceManager resources_;
};

// Linear to sRGB-encoded, as an sRGB store does it (0 to 1).
inline float srgb_encode(float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

}  // namespace zunt::testing
