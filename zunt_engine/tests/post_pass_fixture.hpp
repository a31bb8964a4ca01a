// The real renderer on a small window (under Xvfb) for the tests of the
// post-processing passes: input textures made from float texels, the scene's
// depth texture filled with chosen raw depths, a scene with one camera, an
// optional render state, one pass run through a frame's encoder, and float
// read-backs of the targets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "ecs/component_storage.hpp"
#include "ecs/components/camera_component.hpp"
#include "ecs/components/render_state_component.hpp"
#include "ecs/scene.hpp"
#include "graphics/pass.hpp"
#include "graphics/renderer.hpp"
#include "renderer_test_support.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::testing {

// The one- and two-channel float formats are named here. Any other format, such as RGBA16Float or
// RGBA32Float, counts as four channels.
inline uint32_t channels_of(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R16Float:
        case WGPUTextureFormat_R32Float:
            return 1;
        case WGPUTextureFormat_RG16Float:
        case WGPUTextureFormat_RG32Float:
            return 2;
        default:
            return 4;
    }
}

// Only these three formats are encoded as 16-bit halves. encode_texels and decode_texels treat
// every other format as 32-bit floats.
inline bool is_half(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_R16Float || format == WGPUTextureFormat_RG16Float ||
           format == WGPUTextureFormat_RGBA16Float;
}

// Texels of `channels_of(format)` floats, rows top first, as the format's
// bytes.
inline std::vector<uint8_t> encode_texels(std::span<const float> values, WGPUTextureFormat format) {
    // The channel count is not checked here. upload compares it with the format before calling
    // this.
    std::vector<uint8_t> bytes;
    if (is_half(format)) {
        // Each value becomes two bytes in host byte order, so three values for RG16Float give six
        // bytes.
        bytes.resize(values.size() * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            const uint16_t half = glm::packHalf1x16(values[i]);
            std::memcpy(bytes.data() + i * 2, &half, 2);
        }
    } else {
        bytes.resize(values.size() * 4);
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return bytes;
}

// Trailing bytes that do not make up a whole value are dropped, because the count is rounded down.
inline std::vector<float> decode_texels(std::span<const uint8_t> bytes, WGPUTextureFormat format) {
    std::vector<float> values;
    if (is_half(format)) {
        values.resize(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t half = 0;
            std::memcpy(&half, bytes.data() + i * 2, 2);
            values[i] = glm::unpackHalf1x16(half);
        }
    } else {
        values.resize(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
    }
    return values;
}

// The value nearest to `value` that a 16-bit float holds.
inline float to_half(float value) {
    // Expected values can be rounded the same way a half target rounds them: 0.1f becomes
    // 0.0999755859375.
    return glm::unpackHalf1x16(glm::packHalf1x16(value));
}

// A float image: width x height texels of `channels` values each.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;
    std::vector<float> values;

    // The channel count is taken from the texel's length. For example, filled(2, 1, {1, 0, 0, 1})
    // holds 8 values.
    static Image filled(uint32_t width, uint32_t height, std::vector<float> texel) {
        Image image{width, height, static_cast<uint32_t>(texel.size()), {}};
        image.values.reserve(size_t{width} * height * texel.size());
        for (uint32_t i = 0; i < width * height; ++i) {
            image.values.insert(image.values.end(), texel.begin(), texel.end());
        }
        return image;
    }
    float at(int x, int y, uint32_t channel) const {
        // The index is (y·width + x)·channels + channel, with no bounds check. For width 4 and 4
        // channels, (1, 2, 3) gives (2·4 + 1)·4 + 3 = 39.
        return values[(size_t(y) * width + size_t(x)) * channels + channel];
    }
    float& at(int x, int y, uint32_t channel) {
        return values[(size_t(y) * width + size_t(x)) * channels + channel];
    }
    // The texel with coordinates clamped into the image.
    float clamped(int x, int y, uint32_t channel) const {
        // Out-of-range coordinates repeat the edge texel, so x = −1 reads column 0.
        x = std::clamp(x, 0, int(width) - 1);
        y = std::clamp(y, 0, int(height) - 1);
        return at(x, y, channel);
    }
};

class PostPassTest : public ::testing::Test {
  public:
    // The window, the surface and the scene depth texture.
    static constexpr uint32_t kSize = 64;

  protected:
    // CameraComponent must be registered before set_camera adds one to the single entity, which
    // serves as the camera of every frame.
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        window_ = make_test_window(kSize, kSize);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), window_config(kSize, kSize));
        ASSERT_TRUE(renderer.has_value()) << renderer.error()->display();
        renderer_ = std::move(*renderer);
        ASSERT_TRUE(scene_.register_component<CameraComponent>().has_value());
        Result<EntityHandle> camera = scene_.add_entity();
        ASSERT_TRUE(camera.has_value());
        camera_ = *camera;
        set_camera(CameraComponent{});
    }

    void set_camera(const CameraComponent& camera) {
        // The removal's result is ignored, so the first call, made when the entity has no camera
        // yet, still succeeds.
        Result<CameraComponent> removed = scene_.remove_component<CameraComponent>(camera_);
        (void)removed;
        ASSERT_TRUE(scene_.add_component(camera_, camera).has_value());
    }

    // Adds the render state, or replaces the one added before.
    void set_render_state(const RenderStateComponent& state) {
        // Erasing by the type's key first means that a later call replaces the earlier state.
        globals_.erase(std::string(type_key<RenderStateComponent>()));
        ASSERT_TRUE(component_storage::add_global_component_to(globals_, state).has_value());
    }

    PassFrame frame(float frame_time_ms = 16.0f) const {
        // This bundles the camera, resources, scene, globals and frame time that Pass::draw
        // receives.
        return PassFrame{camera_, resources_, scene_, globals_, frame_time_ms};
    }

    // A sampled texture of the format holding the image.
    RendererTextureHandle upload(const Image& image, WGPUTextureFormat format) {
        // A mismatch between the image and the format fails the test but still uploads. The upload
        // is a single mip level.
        EXPECT_EQ(image.channels, channels_of(format));
        const std::vector<uint8_t> bytes = encode_texels(image.values, format);
        const std::span<const uint8_t> level(bytes);
        return renderer_->create_texture_from_pixels("test_input", std::span(&level, 1),
                                                     image.width, image.height, format);
    }

    // A target of a fixed size, as the chain makes its targets.
    RendererTextureHandle target(uint32_t width, uint32_t height, WGPUTextureFormat format) {
        Result<RendererTextureHandle> handle = renderer_->create_render_target(
            PassTextureDesc{"test_target", {PassTextureSizeKind::Fixed, width, height}, format});
        EXPECT_TRUE(handle.has_value()) << handle.error()->display();
        // On failure the error is recorded and kNullRendererTexture is returned, so the test
        // carries on and reports the error.
        return handle ? *handle : kNullRendererTexture;
    }

    // The scene's depth texture (kSize x kSize, Depth32Float), each texel
    // written through the depth test with the raw value of `raw`.
    RendererTextureHandle depth_texture(const Image& raw) {
        EXPECT_EQ(raw.width, kSize);
        EXPECT_EQ(raw.height, kSize);
        Result<RendererTextureHandle> depth = renderer_->create_depth_texture("scene_depth");
        EXPECT_TRUE(depth.has_value()) << depth.error()->display();
        if (!depth) {
            return kNullRendererTexture;
        }
        // Depth textures are filled by the draw in fill_depth from an R32Float copy of the raw
        // values, not by a direct upload.
        const RendererTextureHandle source = upload(raw, WGPUTextureFormat_R32Float);
        fill_depth(*renderer_->get_render_target_view(source),
                   *renderer_->get_render_target_view(*depth));
        return *depth;
    }

    // init, then draw into a frame's encoder, submitted.
    void run(Pass& pass, float frame_time_ms = 16.0f) {
        // init runs before every draw through run. Tests that change a pass after init can call
        // draw directly.
        Status initialised = pass.init(*renderer_);
        ASSERT_TRUE(initialised.has_value()) << initialised.error()->display();
        draw(pass, frame_time_ms);
    }
    // Any GPU error of the draw or its submission fails the test.
    void draw(Pass& pass, float frame_time_ms = 16.0f) {
        // The error scopes are pushed before encoding and popped after submission, so validation
        // errors from both are reported.
        gpu::push_error_scopes(renderer_->get_device());
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(renderer_->get_device(), "test_encoder");
        // In place of a surface texture and view, the pass is given empty ones.
        Status drawn = pass.draw(encoder, *renderer_, gpu::Texture{}, gpu::TextureView{},
                                 frame(frame_time_ms));
        EXPECT_TRUE(drawn.has_value()) << drawn.error()->display();
        gpu::submit(renderer_->get_queue(), gpu::finish_command_encoder(encoder, "test_commands"));
        Status clean = gpu::pop_error_scopes(renderer_->instance(), renderer_->get_device());
        EXPECT_TRUE(clean.has_value()) << clean.error()->display();
    }

    Image read(RendererTextureHandle handle) {
        const RendererTexture* texture = renderer_->texture(handle);
        EXPECT_NE(texture, nullptr);
        if (texture == nullptr) {
            return {};
        }
        // Format and size come from the texture itself, so the read-back fits targets of any size.
        // For RGBA16Float that is 4 × 2 = 8 bytes per texel.
        const WGPUTextureFormat format = wgpuTextureGetFormat(texture->texture.get());
        const uint32_t width = wgpuTextureGetWidth(texture->texture.get());
        const uint32_t height = wgpuTextureGetHeight(texture->texture.get());
        const uint32_t channels = channels_of(format);
        // The read-back gets its own context that shares the renderer's instance, device and
        // queue.
        gpu::GpuContext context;
        context.instance = renderer_->instance().share();
        context.device = renderer_->get_device().share();
        context.queue = renderer_->get_queue().share();
        const std::vector<uint8_t> bytes = gpu::testing_support::read_texture(
            context, texture->texture, width, height, channels * (is_half(format) ? 2 : 4));
        return Image{width, height, channels, decode_texels(bytes, format)};
    }

    platform::WindowRef window_;
    std::unique_ptr<Renderer> renderer_;
    Scene scene_{"post_pass_test", 16};
    EntityHandle camera_;
    ResourceManager resources_;
    GlobalComponents globals_;

  private:
    void fill_depth(const gpu::TextureView& source, const gpu::TextureView& depth) {
        // The single triangle, with corners (−1,−3), (3,1) and (−1,1), covers the whole clip
        // square. Each fragment writes as its depth the texel at its own pixel.
        static constexpr std::string_view kShader = R"(
@group(0) @binding(0) var raw_depth: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0),
                                      vec2<f32>(-1.0, 1.0));
    return vec4<f32>(corners[i], 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @builtin(frag_depth) f32 {
    return textureLoad(raw_depth, vec2<i32>(p.xy), 0).r;
}
)";
        WGPUBindGroupLayoutEntry entry{};
        entry.binding = 0;
        entry.visibility = WGPUShaderStage_Fragment;
        // An R32Float texture is bound as unfilterable float, which WebGPU requires by default for
        // that format. textureLoad needs no sampler.
        entry.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
        entry.texture.viewDimension = WGPUTextureViewDimension_2D;
        PipelineV2Desc desc;
        desc.label = "test_depth_fill";
        desc.vertex_wgsl = kShader;
        desc.vertex_entry = "vs_main";
        desc.fragment_wgsl = kShader;
        desc.fragment_entry = "fs_main";
        desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        WGPUDepthStencilState depth_state{};
        depth_state.format = WGPUTextureFormat_Depth32Float;
        depth_state.depthWriteEnabled = WGPUOptionalBool_True;
        // With compare set to Always, every texel takes its raw value, whatever the clear value
        // and whatever any earlier depth.
        depth_state.depthCompare = WGPUCompareFunction_Always;
        depth_state.stencilFront.compare = WGPUCompareFunction_Always;
        depth_state.stencilBack.compare = WGPUCompareFunction_Always;
        desc.depth_stencil = depth_state;
        desc.multisample.count = 1;
        desc.multisample.mask = 0xFFFFFFFFu;
        desc.bind_group_layout_entries.push_back({entry});
        Result<PipelineV2> pipeline = renderer_->create_pipeline_v2(desc);
        ASSERT_TRUE(pipeline.has_value()) << pipeline.error()->display();

        WGPUBindGroupEntry binding{};
        binding.binding = 0;
        binding.textureView = source.get();
        WGPUBindGroupDescriptor group_descriptor{};
        group_descriptor.layout = pipeline->bind_group_layouts[0].get();
        group_descriptor.entryCount = 1;
        group_descriptor.entries = &binding;
        const gpu::BindGroup group =
            gpu::create_bind_group(renderer_->get_device(), group_descriptor);

        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(renderer_->get_device(), "test_depth_fill");
        WGPURenderPassDepthStencilAttachment attachment{};
        attachment.view = depth.get();
        attachment.depthLoadOp = WGPULoadOp_Clear;
        attachment.depthStoreOp = WGPUStoreOp_Store;
        // The clear to 1.0 is overwritten everywhere, because the triangle covers the whole
        // target. The pass has a depth attachment and no colour attachment.
        attachment.depthClearValue = 1.0f;
        WGPURenderPassDescriptor pass_descriptor{};
        pass_descriptor.depthStencilAttachment = &attachment;
        const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->pipeline.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        gpu::submit(renderer_->get_queue(),
                    gpu::finish_command_encoder(encoder, "test_depth_fill"));
    }
};

inline float smoothstep(float edge0, float edge1, float x) {
    // This is the Hermite step. For edges 0 and 1, x = 0.25 gives 0.0625 · 2.5 = 0.15625. Equal
    // edges divide by zero.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Circle of confusion of linear depth d for the depth-of-field passes.
inline float circle_of_confusion(float d, float focus_point, float focus_scale) {
    const float fp = std::max(focus_point, 0.0001f);
    // Both distances are kept at least 0.0001 before their reciprocals are taken. With focus 2, d
    // = 4 and scale 1: 0.5 − 0.25 = 0.25. Depths nearer than the focus give negative values, and
    // the result is clamped to [−1, 1].
    return std::clamp((1.0f / fp - 1.0f / std::max(d, 0.0001f)) * focus_scale, -1.0f, 1.0f);
}

// Deterministic values in [low, high).
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    float next(float low, float high) {
        // The same seed always gives the same sequence, so random inputs and their expected
        // outputs agree from run to run.
        state_ = state_ * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^24, give a fraction in [0, 1) that a float
        // holds exactly.
        return low + (high - low) * float(state_ >> 8) / float(1u << 24);
    }

  private:
    uint32_t state_;
};

inline Image random_image(uint32_t width, uint32_t height, uint32_t channels, float low, float high,
                          uint32_t seed) {
    Image image{width, height, channels, std::vector<float>(size_t{width} * height * channels)};
    Lcg lcg(seed);
    // The values are filled in storage order, texel by texel and channel by channel.
    for (float& value : image.values) {
        value = lcg.next(low, high);
    }
    return image;
}

// Raw depth of a point at linear distance z for a camera with these planes:
// the inverse of z = n f / (f - raw (f - n)).
inline float raw_depth_for(float z, float near, float far) {
    // z = near gives 0 and z = far gives 1. With near 0.1, far 100 and z = 1: (100 − 10) / 99.9 ≈
    // 0.9009.
    return (far - near * far / z) / (far - near);
}

}  // namespace zunt::testing
