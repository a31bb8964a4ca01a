// Shared pieces of the renderer's GPU tests: a device on the software adapter
// with a chosen set of optional features, a read-back of texture levels that
// have no COPY_SRC usage, and a small window for the renderer itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_config.hpp"
#include "gpu_test_support.hpp"
#include "renderer/state/device_settings.hpp"
#include "webgpu/gpu.hpp"
#include "window/window.hpp"

namespace zunt::testing {

// A device with every optional feature the adapter offers, less `masked`.
// GPU errors outside every error scope fail the test.
class RendererGpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu::testing_support::prepare_gpu_test_process();
        open({});
    }
    void TearDown() override {
        for (const std::string& error : *uncaptured_) {
            ADD_FAILURE() << "GPU error outside any error scope: " << error;
        }
        gpu_ = gpu::GpuContext{};
    }

    // Replaces the device by one without the masked features.
    void open(std::vector<WGPUFeatureName> masked) {
        gpu_ = gpu::GpuContext{};
        Result<gpu::Instance> instance = gpu::create_instance();
        ASSERT_TRUE(instance.has_value()) << instance.error()->display();
        gpu_.instance = std::move(*instance);
        Result<gpu::Adapter> adapter = gpu::request_adapter(gpu_.instance, gpu::AdapterRequest{});
        ASSERT_TRUE(adapter.has_value()) << adapter.error()->display();
        gpu_.adapter = std::move(*adapter);
        gpu::DeviceRequest request;
        request.label = "renderer_test_device";
        request.required_features =
            requested_device_features(gpu::get_adapter_features(gpu_.adapter), masked);
        // The list outlives the device: the callback may run until the
        // device is gone.
        std::shared_ptr<std::vector<std::string>> errors = uncaptured_;
        request.callbacks.uncaptured_error = [errors](WGPUErrorType type, std::string_view text) {
            errors->push_back(fmt::format("{}: {}", gpu::error_type_name(type), text));
        };
        Result<gpu::Device> device =
            gpu::request_device(gpu_.instance, gpu_.adapter, std::move(request));
        ASSERT_TRUE(device.has_value()) << device.error()->display();
        gpu_.device = std::move(*device);
        gpu_.queue = gpu::get_queue(gpu_.device);
    }

    bool adapter_offers(WGPUFeatureName feature) const {
        return wgpuAdapterHasFeature(gpu_.adapter.get(), feature) != 0;
    }
    bool device_has(WGPUFeatureName feature) const {
        return wgpuDeviceHasFeature(gpu_.device.get(), feature) != 0;
    }

    gpu::GpuContext gpu_;
    std::shared_ptr<std::vector<std::string>> uncaptured_ =
        std::make_shared<std::vector<std::string>>();
};

// One full-screen triangle that copies texel (x, y) of its source, or the
// linear-filtered sample at the texel's centre when `sample` is set.
inline std::string copy_shader(bool sample) {
    std::string code = R"(
@group(0) @binding(0) var source: texture_2d<f32>;
@group(0) @binding(1) var source_sampler: sampler;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 0.0, 1.0);
}
)";
    code += sample ? R"(
@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    let size = vec2<f32>(textureDimensions(source));
    return textureSampleLevel(source, source_sampler, p.xy / size, 0.0);
}
)"
                   : R"(
@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    return textureLoad(source, vec2<i32>(p.xy), 0);
}
)";
    return code;
}

// A pipeline that draws one triangle list with `module`'s vs_main and
// fs_main into one colour target of `format`, no blending, no depth.
inline gpu::RenderPipeline make_triangle_pipeline(const gpu::GpuContext& gpu,
                                                  const gpu::ShaderModule& module,
                                                  WGPUPipelineLayout layout,
                                                  WGPUTextureFormat format) {
    WGPUColorTargetState target{};
    target.format = format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module.get();
    fragment.entryPoint = gpu::to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.layout = layout;
    descriptor.vertex.module = module.get();
    descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.multisample.count = 1;
    descriptor.multisample.mask = 0xFFFFFFFFu;
    descriptor.fragment = &fragment;
    return gpu::create_render_pipeline(gpu.device, descriptor);
}

// Draws `view` (one level) texel for texel into a width x height target of
// `target_format` and reads the target back, `bytes_per_texel` a texel.
// With a sampler, the source is bound as filterable float and sampled with
// it; without, it is bound as unfilterable float and loaded.
inline Result<std::vector<uint8_t>> draw_and_read(const gpu::GpuContext& gpu,
                                                  const gpu::TextureView& view, uint32_t width,
                                                  uint32_t height, WGPUTextureFormat target_format,
                                                  uint32_t bytes_per_texel,
                                                  const gpu::Sampler* sampler = nullptr) {
    const bool sample = sampler != nullptr;
    Result<gpu::ShaderModule> module =
        gpu::create_wgsl_module(gpu.instance, gpu.device, "test_copy", copy_shader(sample));
    if (!module) {
        return std::unexpected(std::move(module.error()));
    }
    // Made only when sampling; the shader's sampler binding is then used.
    gpu::Sampler unused_sampler;
    std::array<WGPUBindGroupLayoutEntry, 2> entries{};
    entries[0].binding = 0;
    entries[0].visibility = WGPUShaderStage_Fragment;
    entries[0].texture.sampleType =
        sample ? WGPUTextureSampleType_Float : WGPUTextureSampleType_UnfilterableFloat;
    entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
    entries[1].binding = 1;
    entries[1].visibility = WGPUShaderStage_Fragment;
    entries[1].sampler.type =
        sample ? WGPUSamplerBindingType_Filtering : WGPUSamplerBindingType_NonFiltering;
    if (!sample) {
        WGPUSamplerDescriptor nearest{};
        nearest.magFilter = WGPUFilterMode_Nearest;
        nearest.minFilter = WGPUFilterMode_Nearest;
        nearest.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        nearest.lodMaxClamp = 32.0f;
        nearest.maxAnisotropy = 1;
        unused_sampler = gpu::create_sampler(gpu.device, nearest);
    }

    return gpu::capture_errors(gpu.instance, gpu.device, [&]() -> std::vector<uint8_t> {
        WGPUBindGroupLayoutDescriptor layout_descriptor{};
        layout_descriptor.entryCount = entries.size();
        layout_descriptor.entries = entries.data();
        gpu::BindGroupLayout layout = gpu::create_bind_group_layout(gpu.device, layout_descriptor);
        WGPUBindGroupLayout raw_layout = layout.get();
        WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
        pipeline_layout_descriptor.bindGroupLayoutCount = 1;
        pipeline_layout_descriptor.bindGroupLayouts = &raw_layout;
        gpu::PipelineLayout pipeline_layout =
            gpu::create_pipeline_layout(gpu.device, pipeline_layout_descriptor);

        gpu::RenderPipeline pipeline =
            make_triangle_pipeline(gpu, *module, pipeline_layout.get(), target_format);

        std::array<WGPUBindGroupEntry, 2> bindings{};
        bindings[0].binding = 0;
        bindings[0].textureView = view.get();
        bindings[1].binding = 1;
        bindings[1].sampler = sample ? sampler->get() : unused_sampler.get();
        WGPUBindGroupDescriptor group_descriptor{};
        group_descriptor.layout = layout.get();
        group_descriptor.entryCount = bindings.size();
        group_descriptor.entries = bindings.data();
        gpu::BindGroup group = gpu::create_bind_group(gpu.device, group_descriptor);

        gpu::Texture output = gpu::testing_support::make_texture(
            gpu, width, height, target_format,
            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "test_copy_target");
        gpu::TextureView output_view = gpu::create_texture_view(output);
        gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "test_copy");
        WGPURenderPassColorAttachment attachment =
            gpu::testing_support::clear_attachment(output_view, WGPUColor{0, 0, 0, 0});
        WGPURenderPassDescriptor pass_descriptor{};
        pass_descriptor.colorAttachmentCount = 1;
        pass_descriptor.colorAttachments = &attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        gpu::submit(gpu.queue, gpu::finish_command_encoder(encoder, "test_copy"));
        return gpu::testing_support::read_texture(gpu, output, width, height, bytes_per_texel);
    });
}

// A view of one mip level.
inline gpu::TextureView level_view(const gpu::Texture& texture, uint32_t level) {
    WGPUTextureViewDescriptor descriptor{};
    descriptor.dimension = WGPUTextureViewDimension_2D;
    descriptor.baseMipLevel = level;
    descriptor.mipLevelCount = 1;
    descriptor.arrayLayerCount = 1;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::create_texture_view(texture, &descriptor);
}

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

#define ZUNT_SKIP_WITHOUT_DISPLAY()                                                        \
    if (!::zunt::testing::have_display()) {                                                \
        GTEST_SKIP() << "no DISPLAY: renderer tests need an X server (xvfb-run -a ctest)"; \
    }

// Xvfb resets itself when its last client leaves (unless started with
// -noreset); a test that connects during the reset finds no display. With
// tests running in parallel that happens now and then: try again briefly.
inline platform::WindowRef make_test_window(uint32_t width, uint32_t height) {
    platform::WindowSettings settings;
    settings.title = "zunt_renderer_test";
    settings.width = width;
    settings.height = height;
    settings.resizable = true;
    settings.visible = true;
    Result<platform::WindowRef> window = platform::Window::create(settings);
    for (int attempt = 0; !window && attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = platform::Window::create(settings);
    }
    EXPECT_TRUE(window.has_value()) << window.error()->display();
    return window ? std::move(*window) : platform::WindowRef{};
}

inline EngineConfig window_config(uint32_t width, uint32_t height) {
    return EngineConfig::from_ini(
        fmt::format("WINDOW_WIDTH={}\nWINDOW_HEIGHT={}\n", width, height));
}

}  // namespace zunt::testing
