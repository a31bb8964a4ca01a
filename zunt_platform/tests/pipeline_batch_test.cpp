// Render pipelines compiled side by side in a PipelineBatch: they draw as
// synchronously made ones do, and a refused one is reported by its batch with
// the library's message.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gpu_test_support.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/pipeline_batch.hpp"

namespace zunt::gpu {
namespace {

using testing_support::compile;
using testing_support::GpuTest;

constexpr uint32_t kSize = 4;

// A full-screen triangle in one colour per fragment entry.
constexpr const char* kShader = R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 0.0, 1.0);
}
@fragment fn fs_red() -> @location(0) vec4<f32> { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
@fragment fn fs_green() -> @location(0) vec4<f32> { return vec4<f32>(0.0, 1.0, 0.0, 1.0); }
@fragment fn fs_blue() -> @location(0) vec4<f32> { return vec4<f32>(0.0, 0.0, 1.0, 1.0); }
)";

// A `format` other than RGBA8Unorm makes a pipeline the library refuses (the
// shader writes floats).
RenderPipeline make_pipeline(const GpuContext& gpu, WGPUShaderModule module, const char* label,
                             const char* fragment_entry,
                             WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm) {
    WGPUColorTargetState target{};
    target.format = format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = to_wgpu(fragment_entry);
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.label = to_wgpu(label);
    descriptor.vertex.module = module;
    descriptor.vertex.entryPoint = to_wgpu("vs_main");
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.primitive.cullMode = WGPUCullMode_None;
    descriptor.multisample.count = 1;
    descriptor.multisample.mask = 0xFFFFFFFF;
    descriptor.fragment = &fragment;
    return create_render_pipeline(gpu.device, descriptor);
}

// Every pixel of a small target the pipeline drew into.
std::vector<uint8_t> draw(const GpuContext& gpu, const RenderPipeline& pipeline) {
    return testing_support::draw_into_new_target(gpu, pipeline, kSize, kSize);
}

std::vector<uint8_t> filled(std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    }
    return pixels;
}

TEST_F(GpuTest, PipelinesOfABatchDrawLikeSynchronousOnes) {
    ShaderModule module = compile(gpu, "batch_shader", kShader);
    ASSERT_TRUE(module);
    std::vector<RenderPipeline> pipelines;
    {
        PipelineBatch batch(gpu.instance, gpu.device);
        pipelines.push_back(make_pipeline(gpu, module.get(), "red", "fs_red"));
        pipelines.push_back(make_pipeline(gpu, module.get(), "green", "fs_green"));
        pipelines.push_back(make_pipeline(gpu, module.get(), "blue", "fs_blue"));
        Status made = batch.wait();
        ASSERT_TRUE(made.has_value()) << made.error()->display();
    }
    // Made after the batch closed: synchronously.
    pipelines.push_back(make_pipeline(gpu, module.get(), "red_again", "fs_red"));

    EXPECT_EQ(draw(gpu, pipelines[0]), filled({255, 0, 0, 255}));
    EXPECT_EQ(draw(gpu, pipelines[1]), filled({0, 255, 0, 255}));
    EXPECT_EQ(draw(gpu, pipelines[2]), filled({0, 0, 255, 255}));
    EXPECT_EQ(draw(gpu, pipelines[3]), filled({255, 0, 0, 255}));

    // A shared owner keeps the pipeline when the first one goes; one still
    // compiling when its batch goes unwaited finishes on first use.
    RenderPipeline shared = pipelines[1].share();
    pipelines.clear();
    EXPECT_EQ(draw(gpu, shared), filled({0, 255, 0, 255}));
    RenderPipeline unwaited;
    {
        PipelineBatch batch(gpu.instance, gpu.device);
        unwaited = make_pipeline(gpu, module.get(), "blue_unwaited", "fs_blue");
    }
    EXPECT_EQ(draw(gpu, unwaited), filled({0, 0, 255, 255}));
}

TEST_F(GpuTest, ARefusedPipelineIsReportedByItsBatchAndTheOthersStayUsable) {
    ShaderModule module = compile(gpu, "batch_shader", kShader);
    ASSERT_TRUE(module);

    // The same refusal made synchronously, caught by an error scope.
    Status synchronous = capture_errors(gpu.instance, gpu.device, [&] {
        (void)make_pipeline(gpu, module.get(), "bad", "fs_red", WGPUTextureFormat_RGBA8Uint);
    });
    ASSERT_FALSE(synchronous.has_value());

    PipelineBatch batch(gpu.instance, gpu.device);
    RenderPipeline good = make_pipeline(gpu, module.get(), "good", "fs_green");
    RenderPipeline bad =
        make_pipeline(gpu, module.get(), "bad", "fs_red", WGPUTextureFormat_RGBA8Uint);
    RenderPipeline unlabelled =
        make_pipeline(gpu, module.get(), "", "fs_red", WGPUTextureFormat_RGBA8Uint);
    {
        // A batch opened inside another takes the pipelines made meanwhile
        // and reports their refusals itself.
        PipelineBatch nested(gpu.instance, gpu.device);
        RenderPipeline inner =
            make_pipeline(gpu, module.get(), "inner", "fs_red", WGPUTextureFormat_RGBA8Uint);
        Status refused = nested.wait();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error()->display().rfind("Pipeline \"inner\": Validation error: ", 0), 0u)
            << refused.error()->display();
    }
    Status made = batch.wait();
    ASSERT_FALSE(made.has_value());
    // The first refusal only, in the library's words as the synchronous call
    // reports them.
    const std::string text = made.error()->display();
    EXPECT_EQ(text.rfind("Pipeline \"bad\": Validation error: ", 0), 0u) << text;
    EXPECT_NE(text.find("RGBA8Uint"), std::string::npos) << text;
    EXPECT_NE(synchronous.error()->display().find("RGBA8Uint"), std::string::npos);

    EXPECT_FALSE(bad);
    EXPECT_FALSE(unlabelled);
    EXPECT_EQ(draw(gpu, good), filled({0, 255, 0, 255}));
}

}  // namespace
}  // namespace zunt::gpu
