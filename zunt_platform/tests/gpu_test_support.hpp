// Shared pieces of the GPU tests: a fresh device per test on the software
// adapter, and a read-back of texture contents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "webgpu/gpu.hpp"

namespace zunt::gpu::testing_support {

// Call before the first GPU call of the process. Points Mesa's shader cache
// into the build folder (unless the caller chose a folder already). Under
// AddressSanitizer it also keeps the software Vulkan driver mapped for the
// life of the process: the Vulkan loader unloads it when the last GPU
// instance goes, and the leak report at exit could then no longer name the
// driver's own allocations (nor apply their suppression).
void prepare_gpu_test_process();

// A test with its own instance, adapter, device and queue. Errors outside any
// error scope are collected in `uncaptured` and fail the test in TearDown.
class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    GpuContext gpu;
    std::vector<std::string> uncaptured;
};

// An RGBA-style 2D texture of one level.
Texture make_texture(const GpuContext& gpu, uint32_t width, uint32_t height,
                     WGPUTextureFormat format, WGPUTextureUsage usage, const char* label);

// Copies level 0 of the texture into a buffer with 256-byte rows, waits, and
// returns the rows without their padding (`bytes_per_texel` × width each).
std::vector<uint8_t> read_texture(const GpuContext& gpu, const Texture& texture, uint32_t width,
                                  uint32_t height, uint32_t bytes_per_texel,
                                  WGPUTextureAspect aspect = WGPUTextureAspect_All);

// A colour attachment cleared to `clear` and stored.
WGPURenderPassColorAttachment clear_attachment(const TextureView& view, WGPUColor clear);

// Draws three vertices with `pipeline` (and `bind_group` as group 0 when
// given) into a new RGBA8 target of `width` x `height` cleared to transparent
// black, and returns the target's pixels.
std::vector<uint8_t> draw_into_new_target(const GpuContext& gpu, const RenderPipeline& pipeline,
                                          uint32_t width, uint32_t height,
                                          WGPUBindGroup bind_group = nullptr);

// The module, or a failed assertion that prints the error.
ShaderModule compile(const GpuContext& gpu, const char* label, const char* code);

}  // namespace zunt::gpu::testing_support
