/*
 * Provides the per-test GPU setup and the helpers the render tests call. Before a GpuTest opens
 * its headless device, prepare_gpu_test_process makes sure the shader-cache variable was set
 * during static initialisation and, under AddressSanitizer, keeps the software Vulkan driver
 * loaded; the device's uncaptured-error callback appends to the fixture's list, which TearDown
 * reports before dropping the device. draw_into_new_target creates a target with make_texture,
 * clears it through clear_attachment, issues one three-vertex draw and hands the target to
 * read_texture, which copies through a buffer with 256-byte rows and returns packed rows.
 */
#include "gpu_test_support.hpp"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#include <fmt/format.h>

namespace zunt::gpu::testing_support {

namespace {

// Set while the process starts, before any thread runs: setenv while another
// thread reads the environment (a driver's, the audio mixer's) may crash it.
const bool shader_cache_dir_set = [] {
    // The last argument 0 leaves a value already in the environment untouched.
    setenv("MESA_SHADER_CACHE_DIR", ZUNT_TEST_MESA_SHADER_CACHE_DIR, 0);
    // As a namespace-scope initialiser this runs during static initialisation, before main.
    return true;
}();

}  // namespace

// The driver handle is a function-local static, so dlopen runs once however many tests call this.
void prepare_gpu_test_process() {
    (void)shader_cache_dir_set;
#if defined(__SANITIZE_ADDRESS__)
    // RTLD_NODELETE keeps the library mapped even after every handle to it is closed.
    static void* const kept_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept_driver;
#endif
}

void GpuTest::SetUp() {
    prepare_gpu_test_process();
    DeviceRequest request;
    request.label = "test_device";
    request.callbacks.uncaptured_error = [this](WGPUErrorType type, std::string_view message) {
        uncaptured.push_back(fmt::format("{}: {}", error_type_name(type), message));
    };
    Result<GpuContext> opened = open_headless_gpu(AdapterRequest{}, std::move(request));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an empty
    // context.
    ASSERT_TRUE(opened.has_value()) << opened.error()->display();
    gpu = std::move(*opened);
}

void GpuTest::TearDown() {
    // Reported here, so a stray error fails the test that caused it.
    for (const std::string& error : uncaptured) {
        ADD_FAILURE() << "GPU error outside any error scope: " << error;
    }
    // The device goes before `uncaptured`, which its callback writes to.
    gpu = GpuContext{};
}

// Any format: the tests use it for RGBA8, R8, RGBA32Float and Depth32Float textures.
Texture make_texture(const GpuContext& gpu, uint32_t width, uint32_t height,
                     WGPUTextureFormat format, WGPUTextureUsage usage, const char* label) {
    WGPUTextureDescriptor descriptor{};
    descriptor.label = to_wgpu(label);
    descriptor.usage = usage;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{width, height, 1};
    descriptor.format = format;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    return create_texture(gpu.device, descriptor);
}

// For a 50 x 40 RGBA8 texture, 200-byte rows pad to 256, so the buffer holds 10240 bytes and the
// result 8000.
std::vector<uint8_t> read_texture(const GpuContext& gpu, const Texture& texture, uint32_t width,
                                  uint32_t height, uint32_t bytes_per_texel,
                                  WGPUTextureAspect aspect) {
    const uint32_t row = width * bytes_per_texel;
    const uint32_t padded_row = padded_bytes_per_row(row);
    WGPUBufferDescriptor buffer_descriptor{};
    buffer_descriptor.label = to_wgpu("test_readback");
    buffer_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    buffer_descriptor.size = uint64_t{padded_row} * height;
    Buffer buffer = create_buffer(gpu.device, buffer_descriptor);

    CommandEncoder encoder = create_command_encoder(gpu.device, "test_readback_encoder");
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture.get();
    source.aspect = aspect;
    WGPUTexelCopyBufferInfo destination{};
    destination.buffer = buffer.get();
    destination.layout.bytesPerRow = padded_row;
    destination.layout.rowsPerImage = height;
    WGPUExtent3D size{width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &size);
    submit(gpu.queue, finish_command_encoder(encoder, "test_readback_commands"));

    Result<std::vector<uint8_t>> padded =
        read_buffer(gpu.instance, buffer, 0, size_t{padded_row} * height);
    EXPECT_TRUE(padded.has_value()) << padded.error()->display();
    // On failure an empty vector comes back, so the caller's size assertion fails instead of
    // reading past the end.
    if (!padded) {
        return {};
    }
    std::vector<uint8_t> pixels(size_t{row} * height);
    // Row y starts at y x padded_row in the buffer and at y x row in the result, which drops the
    // padding.
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + size_t{y} * row, padded->data() + size_t{y} * padded_row, row);
    }
    return pixels;
}

WGPURenderPassColorAttachment clear_attachment(const TextureView& view, WGPUColor clear) {
    WGPURenderPassColorAttachment attachment{};
    attachment.view = view.get();
    // Only 3D textures have depth slices, so a 2D view takes the undefined value.
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = clear;
    return attachment;
}

std::vector<uint8_t> draw_into_new_target(const GpuContext& gpu, const RenderPipeline& pipeline,
                                          uint32_t width, uint32_t height,
                                          WGPUBindGroup bind_group) {
    Texture target =
        make_texture(gpu, width, height, WGPUTextureFormat_RGBA8Unorm,
                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "draw_target");
    TextureView view = create_texture_view(target);
    CommandEncoder encoder = create_command_encoder(gpu.device, "draw_encoder");
    WGPURenderPassColorAttachment color = clear_attachment(view, WGPUColor{0, 0, 0, 0});
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.label = to_wgpu("draw_pass");
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &color;
    RenderPassEncoder pass = begin_render_pass(encoder, pass_descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    // Without a bind group the pipeline must use no bindings.
    if (bind_group != nullptr) {
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, bind_group, 0, nullptr);
    }
    // No vertex buffer is bound, so the pipeline's vertex shader must build positions from
    // vertex_index alone.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    submit(gpu.queue, finish_command_encoder(encoder, "draw_commands"));
    return read_texture(gpu, target, width, height, 4);
}

ShaderModule compile(const GpuContext& gpu, const char* label, const char* code) {
    Result<ShaderModule> module = create_wgsl_module(gpu.instance, gpu.device, label, code);
    // On failure the expectation prints the compiler's error, and the empty module returned is
    // what the caller ASSERTs on.
    EXPECT_TRUE(module.has_value()) << module.error()->display();
    return module ? std::move(*module) : ShaderModule{};
}

}  // namespace zunt::gpu::testing_support
