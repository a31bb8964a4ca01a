// Rendering on the software adapter, checked against values computed here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gpu_test_support.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::gpu {
namespace {

using testing_support::clear_attachment;
using testing_support::compile;
using testing_support::draw_into_new_target;
using testing_support::GpuTest;
using testing_support::make_texture;
using testing_support::read_texture;

// One triangle over the whole target, from the vertex index alone.
constexpr const char* kFullScreenVertex = R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 0.0, 1.0);
}
)";

// The pieces of a render pipeline that the tests vary.
struct PipelineSetup {
    // Must hold both vs_main and fs_main, since make_pipeline takes both stages from this one
    // module.
    WGPUShaderModule module = nullptr;
    // The default matches the RGBA8Unorm targets that the tests render into.
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8Unorm;
    WGPUPipelineLayout layout = nullptr;  // null: derived from the shader
    // Stored in the descriptor as a pointer, so it must outlive the make_pipeline call; null gives
    // a pipeline without depth, for passes with no depth attachment.
    const WGPUDepthStencilState* depth = nullptr;
    // Left empty when the vertex shader reads only vertex_index; each layout's attributes pointer
    // must stay valid until make_pipeline returns.
    std::vector<WGPUVertexBufferLayout> buffers;
};

// Builds a triangle-list pipeline with vs_main and fs_main from one module and a single colour
// target, inside capture_errors so a validation error comes back as a Result instead of reaching
// the uncaptured-error callback that fails the test in TearDown. On failure it records a non-fatal
// expectation and returns an empty RenderPipeline, and each caller stops on that with ASSERT_TRUE.
RenderPipeline make_pipeline(const GpuContext& gpu, const PipelineSetup& setup) {
    WGPUColorTargetState target{};
    target.format = setup.color_format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = setup.module;
    fragment.entryPoint = to_wgpu("fs_main");
    fragment.targetCount = 1;
    // target and fragment are locals referred to by address; they live until
    // create_render_pipeline has returned.
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.label = to_wgpu("test_pipeline");
    descriptor.layout = setup.layout;
    descriptor.vertex.module = setup.module;
    descriptor.vertex.entryPoint = to_wgpu("vs_main");
    descriptor.vertex.bufferCount = setup.buffers.size();
    descriptor.vertex.buffers = setup.buffers.data();
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.primitive.frontFace = WGPUFrontFace_CCW;
    // The depth test's quads run clockwise, against the CCW front face, so culling back faces
    // would drop them.
    descriptor.primitive.cullMode = WGPUCullMode_None;
    descriptor.depthStencil = setup.depth;
    descriptor.multisample.count = 1;
    // All bits set: with a sample count of 1 only bit 0 matters, and it must be on for anything to
    // be written.
    descriptor.multisample.mask = 0xFFFFFFFF;
    descriptor.fragment = &fragment;
    Result<RenderPipeline> pipeline = capture_errors(
        gpu.instance, gpu.device, [&] { return create_render_pipeline(gpu.device, descriptor); });
    // GoogleTest evaluates the streamed message only when the expectation fails, so error() is
    // reached only when there is an error.
    EXPECT_TRUE(pipeline.has_value()) << pipeline.error()->display();
    return pipeline ? std::move(*pipeline) : RenderPipeline{};
}

TEST_F(GpuTest, RenderIntoRgba8IsPixelExact) {
    // 50 texels of 4 bytes: rows of 200 bytes, padded to 256 for the read-back.
    constexpr uint32_t kWidth = 50;
    // No channel clamps: 5 x 49 = 245, 6 x 39 = 234, and 255 - x stays between 206 and 255.
    constexpr uint32_t kHeight = 40;
    // pos.xy is the pixel centre (x + 0.5), and the u32 conversion truncates it back to x;
    // dividing by 255 gives a float that RGBA8 stores as the same byte. Pixel (10, 20) gives 50,
    // 120, (70 + 60) % 256 = 130 and 245.
    ShaderModule module = compile(gpu, "gradient",
                                  (std::string(kFullScreenVertex) + R"(
@fragment fn fs_main(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    let p = vec2<u32>(pos.xy);
    let v = vec4<u32>(p.x * 5u, p.y * 6u, (p.x * 7u + p.y * 3u) % 256u, 255u - p.x);
    return vec4<f32>(v) / 255.0;
}
)")
                                      .c_str());
    ASSERT_TRUE(module);
    PipelineSetup setup;
    setup.module = module.get();
    RenderPipeline pipeline = make_pipeline(gpu, setup);
    ASSERT_TRUE(pipeline);

    std::vector<uint8_t> pixels = draw_into_new_target(gpu, pipeline, kWidth, kHeight);
    // draw_into_new_target strips the 256-byte row padding, so rows come back packed at 200 bytes.
    ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight * 4);
    // Every mismatch is counted but only the first five are printed, so a broken render does not
    // flood the log with up to 8000 channels.
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(size_t{y} * kWidth + x) * 4];
            // x is unsigned and below 50, so 255 - x cannot wrap.
            const std::array<uint32_t, 4> expected{5 * x, 6 * y, (7 * x + 3 * y) % 256, 255 - x};
            for (int c = 0; c < 4; ++c) {
                // Because of the short-circuit, ++wrong runs only after a mismatch, so it counts
                // bad channels, not all channels.
                if (p[c] != expected[c] && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                  << int(p[c]) << " instead of " << expected[c];
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Two quads with vertex colours: the near one (z 0.25) covers columns 4..19,
// the far one (z 0.75) columns 12..27; both rows 8..23 of a 32 x 32 target.
TEST_F(GpuTest, DepthTestWithDepth32FloatKeepsTheNearerSurface) {
    // With 32 pixels across a clip range of 2, each pixel is 1/16 wide, which the quad coordinates
    // below rely on.
    constexpr uint32_t kSize = 32;
    ShaderModule module = compile(gpu, "depth_quads", R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
}
@vertex fn vs_main(@location(0) position: vec3<f32>, @location(1) color: vec4<f32>) -> Out {
    return Out(vec4<f32>(position, 1.0), color);
}
@fragment fn fs_main(in: Out) -> @location(0) vec4<f32> {
    return in.color;
}
)");
    ASSERT_TRUE(module);

    struct Vertex {
        float position[3];
        float color[4];
    };
    // Three plus four floats with no padding: arrayStride and the colour attribute's offset of 12
    // depend on this.
    static_assert(sizeof(Vertex) == 28);
    // Pixel column c begins at x = c / 16 - 1 in clip space; row r at y = 1 - r / 16.
    auto quad = [](float x0, float x1, float z, std::array<float, 4> c) {
        // y0 = 0.5 is the top edge of row 8 and y1 = -0.5 the bottom edge of row 23; row centres
        // at y = 1 - (r + 0.5) / 16 fall between them only for rows 8..23.
        const float y0 = 1.0f - 8.0f / 16.0f;
        const float y1 = 1.0f - 24.0f / 16.0f;
        std::array<Vertex, 6> v{};
        // Two triangles over the same rectangle, split along the diagonal from (x0, y0) to (x1,
        // y1), all six vertices at depth z and in colour c.
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 6; ++i) {
            v[i] = Vertex{{corners[i][0], corners[i][1], z}, {c[0], c[1], c[2], c[3]}};
        }
        return v;
    };
    std::vector<Vertex> vertices;
    // Drawn near first, then far: the far quad must fail the depth test where
    // they overlap.
    for (const Vertex& v : quad(4.0f / 16 - 1, 20.0f / 16 - 1, 0.25f, {1, 0, 0, 1})) {
        vertices.push_back(v);
    }
    // Far quad: columns 12..27, green at depth 0.75; columns 12..19 overlap the near quad.
    for (const Vertex& v : quad(12.0f / 16 - 1, 28.0f / 16 - 1, 0.75f, {0, 1, 0, 1})) {
        vertices.push_back(v);
    }
    WGPUBufferDescriptor buffer_descriptor{};
    buffer_descriptor.label = to_wgpu("quad_vertices");
    // CopyDst is needed for the queue write below, Vertex for binding in the pass.
    buffer_descriptor.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
    // 12 vertices of 28 bytes: 336 bytes.
    buffer_descriptor.size = vertices.size() * sizeof(Vertex);
    Buffer vertex_buffer = create_buffer(gpu.device, buffer_descriptor);
    wgpuQueueWriteBuffer(gpu.queue.get(), vertex_buffer.get(), 0, vertices.data(),
                         vertices.size() * sizeof(Vertex));

    // Locations 0 and 1 match the shader's @location(0) vec3 position and @location(1) vec4
    // colour; offset 12 skips the three position floats.
    std::array<WGPUVertexAttribute, 2> attributes{};
    attributes[0].format = WGPUVertexFormat_Float32x3;
    attributes[0].offset = 0;
    attributes[0].shaderLocation = 0;
    attributes[1].format = WGPUVertexFormat_Float32x4;
    attributes[1].offset = 12;
    attributes[1].shaderLocation = 1;
    WGPUVertexBufferLayout buffer_layout{};
    buffer_layout.stepMode = WGPUVertexStepMode_Vertex;
    buffer_layout.arrayStride = sizeof(Vertex);
    buffer_layout.attributeCount = attributes.size();
    buffer_layout.attributes = attributes.data();

    // The format must match the depth attachment's texture, also Depth32Float.
    WGPUDepthStencilState depth{};
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = WGPUOptionalBool_True;
    // With the attachment cleared to 1.0, the near quad passes (0.25 < 1.0) and writes 0.25; the
    // far quad then fails where 0.75 is not less than 0.25 and passes elsewhere.
    depth.depthCompare = WGPUCompareFunction_Less;
    depth.stencilFront.compare = WGPUCompareFunction_Always;
    depth.stencilBack.compare = WGPUCompareFunction_Always;

    PipelineSetup setup;
    setup.module = module.get();
    setup.depth = &depth;
    setup.buffers = {buffer_layout};
    RenderPipeline pipeline = make_pipeline(gpu, setup);
    ASSERT_TRUE(pipeline);

    // CopySrc lets read_texture copy the target out after the pass.
    Texture target =
        make_texture(gpu, kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "target");
    // CopySrc here too, so the stored depths can be checked alongside the colours.
    Texture depth_texture =
        make_texture(gpu, kSize, kSize, WGPUTextureFormat_Depth32Float,
                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "depth");
    TextureView view = create_texture_view(target);
    TextureView depth_view = create_texture_view(depth_texture);

    CommandEncoder encoder = create_command_encoder(gpu.device, "depth_encoder");
    // Pixels that no quad covers read back as 0, 0, 255, 255.
    WGPURenderPassColorAttachment color = clear_attachment(view, WGPUColor{0, 0, 1, 1});
    WGPURenderPassDepthStencilAttachment depth_attachment{};
    depth_attachment.view = depth_view.get();
    depth_attachment.depthLoadOp = WGPULoadOp_Clear;
    // Store keeps the depth values after the pass ends, so the read-back sees them.
    depth_attachment.depthStoreOp = WGPUStoreOp_Store;
    // Matches expected_depth for uncovered pixels in the check below.
    depth_attachment.depthClearValue = 1.0f;
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.label = to_wgpu("depth_pass");
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &color;
    pass_descriptor.depthStencilAttachment = &depth_attachment;
    RenderPassEncoder pass = begin_render_pass(encoder, pass_descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    // Twelve vertices: the near quad's six first, then the far quad's six, the order the depth
    // test depends on.
    wgpuRenderPassEncoderDraw(pass.get(), 12, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    // Queue order puts this submission before the copies that read_texture submits, so the
    // read-backs see the finished draw.
    submit(gpu.queue, finish_command_encoder(encoder, "depth_commands"));

    std::vector<uint8_t> pixels = read_texture(gpu, target, kSize, kSize, 4);
    // A depth texture can only be copied whole, and only its depth aspect.
    std::vector<uint8_t> depth_bytes =
        read_texture(gpu, depth_texture, kSize, kSize, 4, WGPUTextureAspect_DepthOnly);
    // Both formats are 4 bytes per texel, so both read-backs are 32 x 32 x 4 bytes.
    ASSERT_EQ(pixels.size(), size_t{kSize} * kSize * 4);
    ASSERT_EQ(depth_bytes.size(), size_t{kSize} * kSize * 4);

    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool row = y >= 8 && y < 24;
            const bool near = row && x >= 4 && x < 20;
            const bool far = row && x >= 12 && x < 28;
            std::array<uint8_t, 4> expected_color{0, 0, 255, 255};
            float expected_depth = 1.0f;
            // near is tested first, so overlap pixels expect red at 0.25: (15, 10) is red at 0.25,
            // (25, 10) green at 0.75, (2, 10) blue at 1.0.
            if (near) {
                expected_color = {255, 0, 0, 255};
                expected_depth = 0.25f;
            } else if (far) {
                expected_color = {0, 255, 0, 255};
                expected_depth = 0.75f;
            }
            const size_t i = (size_t{y} * kSize + x) * 4;
            float depth_value = 0;
            // memcpy reads the float out of the byte vector without breaking aliasing rules.
            std::memcpy(&depth_value, &depth_bytes[i], 4);
            const bool color_ok = std::memcmp(&pixels[i], expected_color.data(), 4) == 0;
            // An exact comparison works: 0.25, 0.75 and 1.0 are exact in binary, and each quad has
            // the same z at every corner with w = 1.
            if ((!color_ok || depth_value != expected_depth) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): colour " << int(pixels[i])
                              << "," << int(pixels[i + 1]) << "," << int(pixels[i + 2]) << " depth "
                              << depth_value << "; expected depth " << expected_depth;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A uniform buffer, a sampled texture and a sampler reach the shader through
// a bind-group layout and a pipeline layout made by hand.
TEST_F(GpuTest, UniformTextureAndSamplerThroughExplicitBindGroup) {
    ShaderModule module = compile(gpu, "sampled",
                                  (std::string(kFullScreenVertex) + R"(
struct Params { scale: vec4<f32> }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var source: texture_2d<f32>;
@group(0) @binding(2) var source_sampler: sampler;
@fragment fn fs_main(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = pos.xy / 4.0;
    return textureSampleLevel(source, source_sampler, uv, 0.0) * params.scale;
}
)")
                                      .c_str());
    ASSERT_TRUE(module);

    // Binding numbers match @binding(0..2) in the shader; each is visible to the fragment stage
    // only, the one stage that reads them.
    std::array<WGPUBindGroupLayoutEntry, 3> layout_entries{};
    layout_entries[0].binding = 0;
    layout_entries[0].visibility = WGPUShaderStage_Fragment;
    layout_entries[0].buffer.type = WGPUBufferBindingType_Uniform;
    layout_entries[1].binding = 1;
    layout_entries[1].visibility = WGPUShaderStage_Fragment;
    // Float sample type and a 2D view match the shader's texture_2d<f32> over an RGBA8Unorm
    // source.
    layout_entries[1].texture.sampleType = WGPUTextureSampleType_Float;
    layout_entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
    layout_entries[2].binding = 2;
    layout_entries[2].visibility = WGPUShaderStage_Fragment;
    layout_entries[2].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor layout_descriptor{};
    layout_descriptor.label = to_wgpu("sampled_bind_group_layout");
    layout_descriptor.entryCount = layout_entries.size();
    layout_descriptor.entries = layout_entries.data();
    BindGroupLayout bind_group_layout = create_bind_group_layout(gpu.device, layout_descriptor);

    WGPUBindGroupLayout layouts[] = {bind_group_layout.get()};
    WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
    pipeline_layout_descriptor.label = to_wgpu("sampled_pipeline_layout");
    pipeline_layout_descriptor.bindGroupLayoutCount = 1;
    pipeline_layout_descriptor.bindGroupLayouts = layouts;
    // A bind group made from bind_group_layout fits a pipeline built with this explicit layout; it
    // would not fit a pipeline whose layout is derived from the shader.
    PipelineLayout pipeline_layout = create_pipeline_layout(gpu.device, pipeline_layout_descriptor);

    PipelineSetup setup;
    setup.module = module.get();
    setup.layout = pipeline_layout.get();
    RenderPipeline pipeline = make_pipeline(gpu, setup);
    ASSERT_TRUE(pipeline);

    // 2 x 2 source; every channel even so that halving it stays exact.
    const std::array<uint8_t, 16> texels{200, 100, 40, 255, 20,  60,  250, 255,
                                         0,   2,   4,  255, 254, 254, 254, 255};
    // TextureBinding for sampling, CopyDst for the queue write that fills it.
    Texture source =
        make_texture(gpu, 2, 2, WGPUTextureFormat_RGBA8Unorm,
                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst, "source");
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = source.get();
    WGPUTexelCopyBufferLayout data_layout{};
    data_layout.bytesPerRow = 8;  // queue writes need no row padding
    data_layout.rowsPerImage = 2;
    WGPUExtent3D write_size{2, 2, 1};
    // 16 bytes: two rows of two 4-byte texels.
    wgpuQueueWriteTexture(gpu.queue.get(), &destination, texels.data(), texels.size(), &data_layout,
                          &write_size);
    TextureView source_view = create_texture_view(source);

    WGPUSamplerDescriptor sampler_descriptor{};
    sampler_descriptor.label = to_wgpu("nearest_clamp");
    sampler_descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
    sampler_descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    sampler_descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    // Nearest filtering returns one texel unblended; linear filtering at uv 0.375 would mix texels
    // 0 and 1 and the halved values would no longer be exact.
    sampler_descriptor.magFilter = WGPUFilterMode_Nearest;
    sampler_descriptor.minFilter = WGPUFilterMode_Nearest;
    sampler_descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sampler_descriptor.lodMaxClamp = 32.0f;
    // The descriptor is zero-initialised, and a sampler needs maxAnisotropy of at least 1.
    sampler_descriptor.maxAnisotropy = 1;
    Sampler sampler = create_sampler(gpu.device, sampler_descriptor);

    // Halves red, green and blue and keeps alpha: 200 becomes exactly 100, and alpha stays 255.
    const std::array<float, 4> scale{0.5f, 0.5f, 0.5f, 1.0f};
    WGPUBufferDescriptor uniform_descriptor{};
    uniform_descriptor.label = to_wgpu("params");
    uniform_descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    // 16 bytes, the size of Params' single vec4<f32>.
    uniform_descriptor.size = sizeof(scale);
    Buffer uniform = create_buffer(gpu.device, uniform_descriptor);
    wgpuQueueWriteBuffer(gpu.queue.get(), uniform.get(), 0, scale.data(), sizeof(scale));

    std::array<WGPUBindGroupEntry, 3> entries{};
    entries[0].binding = 0;
    entries[0].buffer = uniform.get();
    entries[0].size = WGPU_WHOLE_SIZE;
    entries[1].binding = 1;
    entries[1].textureView = source_view.get();
    entries[2].binding = 2;
    entries[2].sampler = sampler.get();
    WGPUBindGroupDescriptor bind_group_descriptor{};
    bind_group_descriptor.label = to_wgpu("sampled_bind_group");
    bind_group_descriptor.layout = bind_group_layout.get();
    bind_group_descriptor.entryCount = entries.size();
    bind_group_descriptor.entries = entries.data();
    // Made inside capture_errors so entries that do not fit the layout come back as an error
    // value.
    Result<BindGroup> bind_group = capture_errors(gpu.instance, gpu.device, [&] {
        return create_bind_group(gpu.device, bind_group_descriptor);
    });
    ASSERT_TRUE(bind_group.has_value()) << bind_group.error()->display();

    // uv = (x + 0.5) / 4 spans 0..1 across exactly this 4 x 4 target: columns 0 and 1 give 0.125
    // and 0.375 (texel 0), columns 2 and 3 give 0.625 and 0.875 (texel 1).
    std::vector<uint8_t> pixels = draw_into_new_target(gpu, pipeline, 4, 4, bind_group->get());
    ASSERT_EQ(pixels.size(), 64u);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // Each 2 x 2 block of the target samples one texel.
            const uint8_t* texel = &texels[((y / 2) * 2 + x / 2) * 4];
            const uint8_t* p = &pixels[(y * 4 + x) * 4];
            EXPECT_EQ(p[0], texel[0] / 2) << "at " << x << ", " << y;
            EXPECT_EQ(p[1], texel[1] / 2) << "at " << x << ", " << y;
            EXPECT_EQ(p[2], texel[2] / 2) << "at " << x << ", " << y;
            EXPECT_EQ(p[3], texel[3]) << "at " << x << ", " << y;
        }
    }
}

// Buffer -> texture -> buffer, both copies with rows padded to 256 bytes. The
// source's padding is junk that must not travel; the destination's padding
// must be left as it was.
TEST_F(GpuTest, CopiesBetweenBuffersAndTexturesWithRowPaddingAreByteExact) {
    struct Case {
        uint32_t width;
        uint32_t height;
        WGPUTextureFormat format;
        uint32_t bytes_per_texel;
    };
    const Case cases[] = {
        {13, 7, WGPUTextureFormat_RGBA8Unorm, 4},  // 52-byte rows
        {64, 3, WGPUTextureFormat_RGBA8Unorm, 4},  // exactly 256: no padding
        {300, 2, WGPUTextureFormat_R8Unorm, 1},    // 300-byte rows: padded to 512
        {5, 4, WGPUTextureFormat_RGBA32Float, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", "
                                          << c.bytes_per_texel << " bytes per texel");
        // Bytes of data per row: 52, 256, 300 and 80 for the four cases.
        const uint32_t row = c.width * c.bytes_per_texel;
        // Rounded up to a multiple of 256, as the case comments show: 52 becomes 256, 256 stays,
        // 300 becomes 512, 80 becomes 256.
        const uint32_t padded = padded_bytes_per_row(row);
        // Padding counts after the last row too, so both buffers hold height full padded rows.
        const size_t total = size_t{padded} * c.height;

        // Padding starts as 0xEE, unlike the destination's 0xAB, so padding that travelled would
        // show.
        std::vector<uint8_t> upload(total, 0xEE);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t i = 0; i < row; ++i) {
                // A linear congruential step from a fixed seed, so each run gets the same bytes;
                // only the top byte of each state is kept.
                seed = seed * 1664525u + 1013904223u;
                upload[size_t{y} * padded + i] = static_cast<uint8_t>(seed >> 24);
            }
        }
        if (c.format == WGPUTextureFormat_RGBA32Float) {
            // Keep every float finite and not a NaN, so it cannot be canonicalised.
            for (uint32_t y = 0; y < c.height; ++y) {
                // On a little-endian host index 3 of each float is its highest byte, sign and high
                // exponent bits; masking with 0x3F clears the sign and top exponent bit, so the
                // exponent is never all ones.
                for (uint32_t i = 3; i < row; i += 4) {
                    upload[size_t{y} * padded + i] &= 0x3F;
                }
            }
        }

        WGPUBufferDescriptor source_descriptor{};
        source_descriptor.label = to_wgpu("copy_source");
        // CopyDst for the queue write, CopySrc for the copy into the texture.
        source_descriptor.usage = WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
        source_descriptor.size = total;
        Buffer source = create_buffer(gpu.device, source_descriptor);
        wgpuQueueWriteBuffer(gpu.queue.get(), source.get(), 0, upload.data(), total);

        WGPUBufferDescriptor destination_descriptor{};
        destination_descriptor.label = to_wgpu("copy_destination");
        // MapRead for read_buffer; CopyDst is the only other usage allowed beside it.
        destination_descriptor.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
        destination_descriptor.size = total;
        // Mapped at creation so the CPU fills it with 0xAB; it is unmapped before any copy, as a
        // mapped buffer cannot be used in a submission.
        destination_descriptor.mappedAtCreation = 1;
        Buffer destination = create_buffer(gpu.device, destination_descriptor);
        std::memset(wgpuBufferGetMappedRange(destination.get(), 0, total), 0xAB, total);
        wgpuBufferUnmap(destination.get());

        Texture texture =
            make_texture(gpu, c.width, c.height, c.format,
                         WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc, "copy_texture");
        CommandEncoder encoder = create_command_encoder(gpu.device, "copy_encoder");
        WGPUTexelCopyBufferInfo from_buffer{};
        from_buffer.buffer = source.get();
        from_buffer.layout.bytesPerRow = padded;
        from_buffer.layout.rowsPerImage = c.height;
        // Used for both copies; zero-initialised, it names mip level 0 at origin (0, 0, 0).
        WGPUTexelCopyTextureInfo texture_side{};
        texture_side.texture = texture.get();
        WGPUExtent3D size{c.width, c.height, 1};
        WGPUTexelCopyBufferInfo to_buffer{};
        to_buffer.buffer = destination.get();
        to_buffer.layout.bytesPerRow = padded;
        to_buffer.layout.rowsPerImage = c.height;
        // Recording, finishing and submitting all run in one error scope, so any validation error
        // among them lands in recorded.
        Status recorded = capture_errors(gpu.instance, gpu.device, [&] {
            wgpuCommandEncoderCopyBufferToTexture(encoder.get(), &from_buffer, &texture_side,
                                                  &size);
            wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &texture_side, &to_buffer, &size);
            submit(gpu.queue, finish_command_encoder(encoder, "copy_commands"));
        });
        ASSERT_TRUE(recorded.has_value()) << recorded.error()->display();

        Result<std::vector<uint8_t>> result = read_buffer(gpu.instance, destination, 0, total);
        ASSERT_TRUE(result.has_value()) << result.error()->display();
        // 0xAB wherever the copies must not write, and each row's data bytes from upload; for 13 x
        // 7 each 256-byte row is 52 data bytes then 204 bytes of 0xAB.
        std::vector<uint8_t> expected(total, 0xAB);
        for (uint32_t y = 0; y < c.height; ++y) {
            std::memcpy(&expected[size_t{y} * padded], &upload[size_t{y} * padded], row);
        }
        EXPECT_TRUE(*result == expected);
    }
}

TEST_F(GpuTest, CopyWithUnpaddedRowsIsAnErrorValue) {
    Texture texture = make_texture(gpu, 13, 2, WGPUTextureFormat_RGBA8Unorm,
                                   WGPUTextureUsage_CopySrc, "unpadded_source");
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = WGPUBufferUsage_CopyDst;
    // 104 bytes: two tightly packed rows of 52.
    descriptor.size = 13 * 4 * 2;
    Buffer buffer = create_buffer(gpu.device, descriptor);
    CommandEncoder encoder = create_command_encoder(gpu.device, "unpadded_encoder");
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture.get();
    WGPUTexelCopyBufferInfo destination{};
    destination.buffer = buffer.get();
    destination.layout.bytesPerRow = 13 * 4;  // not a multiple of 256
    destination.layout.rowsPerImage = 2;
    WGPUExtent3D size{13, 2, 1};
    // The copy is only recorded; the encoder's validation error surfaces when it is finished,
    // which is why finishing runs inside the captured scope too.
    Status status = capture_errors(gpu.instance, gpu.device, [&] {
        wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &size);
        CommandBuffer commands = finish_command_encoder(encoder, "unpadded_commands");
    });
    ASSERT_FALSE(status.has_value());
    // Only a GpuError has a type to check; any other error fails here and prints itself.
    auto* error = dynamic_cast<const GpuError*>(status.error().get());
    ASSERT_NE(error, nullptr) << status.error()->display();
    EXPECT_EQ(error->type(), WGPUErrorType_Validation);
    // 256 is the multiple bytesPerRow must reach.
    EXPECT_NE(error->message().find("256"), std::string::npos) << error->message();
}

}  // namespace
}  // namespace zunt::gpu
