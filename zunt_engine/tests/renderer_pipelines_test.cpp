// The pipeline builder, GPU shaders, materials and cameras on the software
// adapter, with and without the optional device features.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "renderer/engine_parameters.hpp"
#include "renderer/mesh_vertex_layout.hpp"
#include "renderer/pipeline_v2.hpp"
#include "renderer/resources/renderer_camera.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "renderer/uniform_bind_group_layout.hpp"
#include "renderer_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/default_shaders.hpp"
#include "resources/resource_manager.hpp"
#include "style.hpp"

namespace zunt {
namespace {

using testing::RendererGpuTest;

// Vertex indices 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3); for i = 1, x = 1*4-1 = 3 and y =
// 0*4-1 = -1. The triangle covers the whole clip square, so every pixel of any target is drawn.
constexpr const char* kFullScreenVertex = R"(
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 0.0, 1.0);
}
)";

// One full-screen triangle into a 1 x 1 Rgba32Float target with the given
// groups bound in order; the target's four floats.
Result<std::array<float, 4>> draw_one_texel(const gpu::GpuContext& gpu, std::string fragment,
                                            const std::vector<WGPUBindGroupLayout>& layouts,
                                            const std::vector<WGPUBindGroup>& groups) {
    // The fragment text is appended to the vertex code, so both entry points live in one module.
    const std::string code = std::string(kFullScreenVertex) + fragment;
    Result<gpu::ShaderModule> module =
        gpu::create_wgsl_module(gpu.instance, gpu.device, "one_texel", code);
    if (!module) {
        return std::unexpected(std::move(module.error()));
    }
    // All device work runs inside capture_errors, so a device error reported during it becomes the
    // returned error rather than an unnoticed wrong texel.
    Result<std::vector<uint8_t>> bytes =
        gpu::capture_errors(gpu.instance, gpu.device, [&]() -> std::vector<uint8_t> {
            WGPUPipelineLayoutDescriptor layout_descriptor{};
            // Layouts are taken in index order as group numbers, so layouts[i] must describe the
            // group bound at slot i below.
            layout_descriptor.bindGroupLayoutCount = layouts.size();
            layout_descriptor.bindGroupLayouts = layouts.data();
            gpu::PipelineLayout layout = gpu::create_pipeline_layout(gpu.device, layout_descriptor);
            gpu::RenderPipeline pipeline = testing::make_triangle_pipeline(
                gpu, *module, layout.get(), WGPUTextureFormat_RGBA32Float);

            // A 1 x 1 RGBA32Float target holds one texel of four 32-bit floats, 16 bytes, which is
            // the size read back below.
            gpu::Texture output = gpu::testing_support::make_texture(
                gpu, 1, 1, WGPUTextureFormat_RGBA32Float,
                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "one_texel");
            gpu::TextureView view = gpu::create_texture_view(output);
            gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "one_texel");
            // Cleared to zero, so an undrawn texel reads as all zeros.
            WGPURenderPassColorAttachment attachment =
                gpu::testing_support::clear_attachment(view, WGPUColor{0, 0, 0, 0});
            WGPURenderPassDescriptor pass_descriptor{};
            pass_descriptor.colorAttachmentCount = 1;
            pass_descriptor.colorAttachments = &attachment;
            gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
            wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
            for (size_t i = 0; i < groups.size(); ++i) {
                wgpuRenderPassEncoderSetBindGroup(pass.get(), static_cast<uint32_t>(i), groups[i],
                                                  0, nullptr);
            }
            wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
            wgpuRenderPassEncoderEnd(pass.get());
            gpu::submit(gpu.queue, gpu::finish_command_encoder(encoder, "one_texel"));
            // Read back inside the callback, so errors from the readback are captured too.
            return gpu::testing_support::read_texture(gpu, output, 1, 1, 16);
        });
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    std::array<float, 4> texel{};
    // Copies exactly 16 bytes into the four floats, matching the 16 bytes per texel requested from
    // read_texture.
    std::memcpy(texel.data(), bytes->data(), sizeof(texel));
    return texel;
}

// A uniform buffer entry at the given binding, visible only to the fragment stage; all other
// fields stay zeroed.
WGPUBindGroupLayoutEntry uniform_entry(uint32_t binding) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = binding;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    return entry;
}

// --- The pipeline builder ---------------------------------------------------

TEST_F(RendererGpuTest, PipelineBuilderMakesOneLayoutPerEntryListInGroupOrder) {
    // a is in group 0; b and c are in group 1 at bindings 0 and 1, matching the two entry lists
    // below.
    const std::string fragment = R"(
struct A { value: vec4<f32> }
struct B { value: vec4<f32> }
@group(0) @binding(0) var<uniform> a: A;
@group(1) @binding(0) var<uniform> b: B;
@group(1) @binding(1) var<uniform> c: B;
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    return a.value + b.value + c.value;
}
)";
    const std::string code = std::string(kFullScreenVertex) + fragment;
    PipelineV2Desc desc;
    desc.label = "two_groups";
    desc.vertex_wgsl = code;
    desc.vertex_entry = "vs_main";
    desc.fragment_wgsl = code;
    desc.fragment_entry = "fs_main";
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA16Float;
    target.writeMask = WGPUColorWriteMask_All;
    desc.color_targets = {target};
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    // One inner list per group, in group order: group 0 gets one entry and group 1 gets two.
    desc.bind_group_layout_entries = {{uniform_entry(0)}, {uniform_entry(0), uniform_entry(1)}};
    Result<PipelineV2> built = build_pipeline_v2(gpu_.instance, gpu_.device, desc);
    ASSERT_TRUE(built.has_value()) << built.error()->display();
    ASSERT_EQ(built->bind_group_layouts.size(), 2u);
    EXPECT_TRUE(built->pipeline);

    // The second layout is the one with two entries: a group of two buffers
    // fits it.
    WGPUBufferDescriptor buffer_descriptor{};
    buffer_descriptor.usage = WGPUBufferUsage_Uniform;
    buffer_descriptor.size = 16;
    gpu::Buffer buffer = gpu::create_buffer(gpu_.device, buffer_descriptor);
    std::array<WGPUBindGroupEntry, 2> entries{};
    for (uint32_t i = 0; i < 2; ++i) {
        entries[i].binding = i;
        entries[i].buffer = buffer.get();
        entries[i].size = 16;
    }
    WGPUBindGroupDescriptor group{};
    group.layout = built->bind_group_layouts[1].get();
    group.entryCount = 2;
    group.entries = entries.data();
    // Creating the group inside capture_errors turns any mismatch with the layout into a failed
    // Status; g is released when the lambda ends.
    Status made = gpu::capture_errors(gpu_.instance, gpu_.device, [&] {
        gpu::BindGroup g = gpu::create_bind_group(gpu_.device, group);
    });
    EXPECT_TRUE(made.has_value()) << made.error()->display();
}

TEST_F(RendererGpuTest, PipelineBuilderReportsWgslThatDoesNotCompile) {
    PipelineV2Desc desc;
    desc.label = "broken";
    desc.vertex_wgsl = kFullScreenVertex;
    desc.vertex_entry = "vs_main";
    // "return 1;" gives an integer where vec4<f32> is declared, so this module fails to compile.
    desc.fragment_wgsl = "@fragment fn fs_main() -> @location(0) vec4<f32> { return 1; }";
    desc.fragment_entry = "fs_main";
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    Result<PipelineV2> built = build_pipeline_v2(gpu_.instance, gpu_.device, desc);
    ASSERT_FALSE(built.has_value());
    const std::string text = built.error()->display();
    // rfind at position 0 tests that the text starts with the prefix. The message names the
    // failing module after its fragment entry point.
    EXPECT_EQ(text.rfind("Pipeline \"broken\": Shader module \"fs_main\" did not compile", 0), 0u)
        << text;
}

// A triangle at depth 1.5, beyond the far plane, over a black 4 x 4 target:
// drawn white where depth is not clipped, left black where it is.
Result<uint8_t> draw_beyond_far_plane(const gpu::GpuContext& gpu) {
    // The same full-screen triangle, but with z = 1.5 and w = 1, so its depth of 1.5 lies past the
    // far plane at 1.
    const std::string code = R"(
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 1.5, 1.0);
}
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    return vec4<f32>(1.0);
}
)";
    PipelineV2Desc desc;
    desc.label = "beyond_far";
    desc.vertex_wgsl = code;
    desc.fragment_wgsl = code;
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA8Unorm;
    target.writeMask = WGPUColorWriteMask_All;
    desc.color_targets = {target};
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    // Requests unclipped depth. Whether the device honours the request is what the two tests below
    // tell apart.
    desc.primitive.unclippedDepth = 1;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    Result<PipelineV2> built = build_pipeline_v2(gpu.instance, gpu.device, desc);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    gpu::Texture output = gpu::testing_support::make_texture(
        gpu, 4, 4, WGPUTextureFormat_RGBA8Unorm,
        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "beyond_far");
    gpu::TextureView view = gpu::create_texture_view(output);
    gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "beyond_far");
    // Cleared to opaque black; only a drawn fragment makes the red byte 255.
    WGPURenderPassColorAttachment attachment =
        gpu::testing_support::clear_attachment(view, WGPUColor{0, 0, 0, 1});
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &attachment;
    gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
    wgpuRenderPassEncoderSetPipeline(pass.get(), built->pipeline.get());
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    gpu::submit(gpu.queue, gpu::finish_command_encoder(encoder, "beyond_far"));
    std::vector<uint8_t> pixels = gpu::testing_support::read_texture(gpu, output, 4, 4, 4);
    // The first byte of the 4-byte RGBA8 pixel is red; an empty readback counts as black.
    return pixels.empty() ? uint8_t{0} : pixels[0];
}

// Runs only when the adapter offers the feature. Then the fixture's device has it, the triangle
// survives, and the first pixel turns white.
TEST_F(RendererGpuTest, UnclippedDepthIsUsedWithDepthClipControl) {
    if (!adapter_offers(WGPUFeatureName_DepthClipControl)) {
        GTEST_SKIP() << "the adapter lacks DepthClipControl";
    }
    ASSERT_TRUE(device_has(WGPUFeatureName_DepthClipControl));
    Result<uint8_t> red = draw_beyond_far_plane(gpu_);
    ASSERT_TRUE(red.has_value()) << red.error()->display();
    EXPECT_EQ(*red, 255);
}

TEST_F(RendererGpuTest, WithoutDepthClipControlPipelinesBuildWithClippedDepth) {
    // Reopens the device with DepthClipControl left out, as the next check confirms.
    open({WGPUFeatureName_DepthClipControl});
    ASSERT_FALSE(device_has(WGPUFeatureName_DepthClipControl));
    // The pipeline still builds with unclipped depth requested, but the triangle is clipped and
    // the pixel stays black.
    Result<uint8_t> red = draw_beyond_far_plane(gpu_);
    ASSERT_TRUE(red.has_value()) << red.error()->display();
    EXPECT_EQ(*red, 0);
}

// --- GPU shaders --------------------------------------------------------------

struct SharedLayouts {
    // Supplies the bind group layout, bind group and buffer that the engine parameter tests use.
    EngineParameters engine;
    gpu::BindGroupLayout camera;
};

// EXPECT is used rather than ASSERT because gtest's ASSERT needs a void function. On failure,
// engine stays default-built.
SharedLayouts shared_layouts(const gpu::GpuContext& gpu) {
    SharedLayouts layouts;
    Result<EngineParameters> engine = EngineParameters::create(gpu.device);
    EXPECT_TRUE(engine.has_value()) << engine.error()->display();
    if (engine) {
        layouts.engine = std::move(*engine);
    }
    layouts.camera =
        create_uniform_bind_group_layout(gpu.device, "camera_parameters_bind_group_layout");
    return layouts;
}

// Both default shaders, lit and unlit, must build for the two sRGB colour formats with
// Depth32Float depth and with both the engine and camera groups. They must keep their parameter
// slots in the given order and type.
void expect_default_shaders_build(const gpu::GpuContext& gpu) {
    const SharedLayouts layouts = shared_layouts(gpu);
    struct Case {
        std::string_view name;
        std::string_view fragment;
        ShaderParameterSlots parameters;
        ShaderTextureSlots textures;
    };
    const Case cases[] = {
        {default_resources::kLitShader, default_shaders::kLitFragmentWgsl,
         default_resources::lit_parameter_slots(), default_resources::lit_texture_slots()},
        {default_resources::kUnlitShader, default_shaders::kUnlitFragmentWgsl,
         default_resources::unlit_parameter_slots(), default_resources::unlit_texture_slots()},
    };
    for (const Case& c : cases) {
        for (WGPUTextureFormat format :
             {WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA8UnormSrgb}) {
            Result<RendererShader> shader = RendererShader::create(
                c.name, gpu.device, format, WGPUTextureFormat_Depth32Float,
                mesh_vertex_buffer_layouts(), default_shaders::kVertexWgsl, c.fragment,
                c.parameters, c.textures, layouts.engine.bind_group_layout, layouts.camera, true,
                true);
            ASSERT_TRUE(shader.has_value()) << shader.error()->display();
            EXPECT_TRUE(shader->pipeline);
            EXPECT_TRUE(shader->parameters_layout);
            EXPECT_TRUE(shader->textures_layout);
            ASSERT_EQ(shader->parameter_slots.size(), c.parameters.size());
            for (size_t i = 0; i < c.parameters.size(); ++i) {
                EXPECT_EQ(shader->parameter_slots[i].first, c.parameters[i].first);
                EXPECT_EQ(shader->parameter_slots[i].second.type, c.parameters[i].second.type);
            }
        }
    }
}

TEST_F(RendererGpuTest, DefaultShadersBuildWithAllOptionalFeatures) {
    expect_default_shaders_build(gpu_);
}

TEST_F(RendererGpuTest, DefaultShadersBuildWithoutAnyOptionalFeature) {
    // open takes the features to leave out, here every optional one, so the default shaders must
    // not depend on any of them.
    open({kOptionalDeviceFeatures.begin(), kOptionalDeviceFeatures.end()});
    for (WGPUFeatureName feature : kOptionalDeviceFeatures) {
        ASSERT_FALSE(device_has(feature));
    }
    expect_default_shaders_build(gpu_);
}

TEST_F(RendererGpuTest, ShaderGroupsAreNumberedByWhatTheShaderAsksFor) {
    const SharedLayouts layouts = shared_layouts(gpu_);
    // Camera only: the camera block is group 0; the one texture slot group 1.
    const std::string vertex = R"(
struct CameraParams { camera_position: vec3<f32>, camera_view_projection: mat4x4<f32> }
@group(0) @binding(0) var<uniform> camera: CameraParams;
@vertex
fn vs_main(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> {
    return camera.camera_view_projection * vec4<f32>(position, 1.0);
}
)";
    const std::string fragment = R"(
@group(1) @binding(3) var albedo: texture_2d<f32>;
@group(1) @binding(5) var albedo_sampler: sampler;
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    return textureSample(albedo, albedo_sampler, vec2<f32>(0.5));
}
)";
    // albedo's texture sits at binding 3 and its sampler at binding 5, the bindings the fragment
    // declares.
    const ShaderTextureSlots textures = {{"albedo", {3, 5, TextureType::Color}}};
    // false, true means no engine group and the camera group on. With no parameter slots, the
    // textures take group 1, right after the camera.
    Result<RendererShader> shader = RendererShader::create(
        "camera_only", gpu_.device, WGPUTextureFormat_BGRA8UnormSrgb, std::nullopt,
        mesh_vertex_buffer_layouts(), vertex, fragment, {}, textures,
        layouts.engine.bind_group_layout, layouts.camera, false, true);
    ASSERT_TRUE(shader.has_value()) << shader.error()->display();
    // No parameter slots means no parameters layout at all, not an empty one.
    EXPECT_FALSE(shader->parameters_layout);
    EXPECT_TRUE(shader->textures_layout);
    EXPECT_FALSE(shader->pass_engine_parameters);
    EXPECT_TRUE(shader->pass_camera_parameters);

    // The same code asked to put the engine parameters first does not fit.
    Result<RendererShader> misnumbered = RendererShader::create(
        "misnumbered", gpu_.device, WGPUTextureFormat_BGRA8UnormSrgb, std::nullopt,
        mesh_vertex_buffer_layouts(), vertex, fragment, {}, textures,
        layouts.engine.bind_group_layout, layouts.camera, true, true);
    // With the engine group on, it claims group 0 and the camera moves to group 1, so the shader's
    // group(0) camera uniform no longer fits. The error starts with the shader's name.
    ASSERT_FALSE(misnumbered.has_value());
    EXPECT_EQ(misnumbered.error()->display().rfind("Shader \"misnumbered\": ", 0), 0u);
}

// --- Materials and cameras ------------------------------------------------------

// A shader with a Scalar, a Color and a Bool parameter (in that order) and a
// Normal texture slot, stored with the four default textures.
class MaterialTest : public RendererGpuTest {
  protected:
    // Each test gets its own resource manager holding one 1 x 1 default texture per TextureType,
    // named by default_texture_name. An empty texture slot falls back to these.
    void SetUp() override {
        RendererGpuTest::SetUp();
        // Error texts are compared without colour.
        set_colour_mode(ColourMode::Never);
        layouts_ = shared_layouts(gpu_);
        resources_.register_resource_type<RendererShader>(10);
        resources_.register_resource_type<RendererTexture>(10);
        const std::array<std::pair<TextureType, std::array<uint8_t, 4>>, 4> defaults = {{
            {TextureType::Color, {255, 255, 255, 255}},
            {TextureType::Normal, {128, 128, 255, 255}},
            {TextureType::MetallicRoughness, {0, 255, 0, 255}},
            {TextureType::Emissive, {0, 0, 0, 255}},
        }};
        for (const auto& [type, pixel] : defaults) {
            Result<RendererTexture> texture = RendererTexture::new_texture(
                gpu_.device, gpu_.queue, default_resources::default_texture_name(type), pixel, 1, 1,
                type);
            // A fatal failure here ends SetUp early, and gtest then does not run the test body.
            ASSERT_TRUE(texture.has_value()) << texture.error()->display();
            ASSERT_TRUE(resources_.add_resource(std::move(*texture)).has_value());
        }
    }

    // Builds and stores a shader with neither the engine nor the camera group, so parameters take
    // group 0 and textures group 1 as kMaterialFragment declares, and returns its handle.
    RendererShaderHandle add_shader(std::string name, ShaderParameterSlots parameters,
                                    ShaderTextureSlots textures, std::string fragment) {
        // Passes the position straight through; only the fragment matters in these tests.
        const std::string vertex = R"(
@vertex
fn vs_main(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> {
    return vec4<f32>(position, 1.0);
}
)";
        Result<RendererShader> shader = RendererShader::create(
            name, gpu_.device, WGPUTextureFormat_RGBA8Unorm, std::nullopt,
            mesh_vertex_buffer_layouts(), vertex, fragment, parameters, textures,
            layouts_.engine.bind_group_layout, layouts_.camera, false, false);
        EXPECT_TRUE(shader.has_value()) << shader.error()->display();
        auto added = resources_.add_resource(std::move(*shader));
        EXPECT_TRUE(added.has_value());
        return added->first;
    }

    SharedLayouts layouts_;
    ResourceManager resources_;
};

// align(16) places roughness at byte 0, tint at 16 and flag at 32, 48 bytes in all, which is the
// buffer size the material test checks.
constexpr const char* kMaterialFragment = R"(
// One 16-byte cell per slot.
struct MaterialParams { roughness: f32, @align(16) tint: vec3<f32>, @align(16) flag: u32 }
@group(0) @binding(0) var<uniform> params: MaterialParams;
@group(1) @binding(2) var normal_map: texture_2d<f32>;
@group(1) @binding(3) var normal_sampler: sampler;
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    let n = textureSample(normal_map, normal_sampler, vec2<f32>(0.5));
    return vec4<f32>(params.roughness, f32(params.flag), n.x, n.z);
}
)";

// Slot order fixes cell order: the Scalar goes in cell 0, the Color in cell 1 and the Bool in cell
// 2.
const ShaderParameterSlots kThreeSlots = {
    {"roughness", {ShaderParameterType::Scalar}},
    {"tint", {ShaderParameterType::Color}},
    {"flag", {ShaderParameterType::Bool}},
};

TEST(MaterialParameters, PackIntoOneSixteenByteCellPerSlot) {
    auto block_of = [](const MaterialParameters& parameters) {
        return RendererMaterial::pack_parameters(kThreeSlots, parameters);
    };
    // Lays four 32-bit words into one 16-byte cell.
    auto cell = [](std::array<uint32_t, 4> words) {
        std::vector<uint8_t> bytes(16);
        std::memcpy(bytes.data(), words.data(), 16);
        return bytes;
    };
    auto join = [](std::vector<std::vector<uint8_t>> cells) {
        std::vector<uint8_t> all;
        for (const auto& c : cells) {
            all.insert(all.end(), c.begin(), c.end());
        }
        return all;
    };
    const uint32_t half = 0x3F000000u;  // 0.5f
    const std::vector<uint8_t> zero = cell({0, 0, 0, 0});
    // true packs as the integer 1 in the first word of its cell, and the absent tint leaves cell 1
    // zero.
    EXPECT_EQ(block_of({{"roughness", 0.5f}, {"flag", true}}),
              join({cell({half, 0, 0, 0}), zero, cell({1, 0, 0, 0})}));
    // Absent slots still take their cells, so the block stays 48 bytes.
    EXPECT_EQ(block_of({{"roughness", 0.5f}}), join({cell({half, 0, 0, 0}), zero, zero}));
    // A value of another kind counts as none.
    EXPECT_EQ(block_of({{"tint", glm::vec4(1, 1, 1, 1)}, {"flag", 2.0f}}),
              join({zero, zero, zero}));
    const uint32_t one = 0x3F800000u;
    // A Color takes a vec3: three words followed by a zero pad. false packs as zero.
    EXPECT_EQ(block_of({{"tint", glm::vec3(1, 0.5f, 0)}, {"flag", false}}),
              join({zero, cell({one, half, 0, 0}), zero}));
    const ShaderParameterSlots vec4_slot = {{"v", {ShaderParameterType::Vec4}}};
    // A Vec4 fills all four words of its cell.
    EXPECT_EQ(RendererMaterial::pack_parameters(vec4_slot, {{"v", glm::vec4(1, 0.5f, 0.5f, 1)}}),
              cell({one, half, half, one}));
    // No slots give an empty block, whatever values are passed.
    EXPECT_TRUE(RendererMaterial::pack_parameters({}, {{"v", 1.0f}}).empty());
}

// No texture is given for normal_map, so the default normal texture is bound in that slot.
TEST_F(MaterialTest, BindsItsParametersAndTheDefaultTextureOfAnEmptySlot) {
    const ShaderTextureSlots textures = {{"normal_map", {2, 3, TextureType::Normal}}};
    const RendererShaderHandle shader =
        add_shader("three_slots", kThreeSlots, textures, kMaterialFragment);
    Result<RendererMaterial> material =
        RendererMaterial::create(gpu_.device, gpu_.queue, resources_, "rough", shader, {},
                                 {{"roughness", 0.5f}, {"flag", true}});
    ASSERT_TRUE(material.has_value()) << material.error()->display();
    EXPECT_EQ(material->name, "rough");
    EXPECT_EQ(material->shader, shader);
    ASSERT_TRUE(material->parameters_buffer);
    // Three cells of 16 bytes each.
    EXPECT_EQ(wgpuBufferGetSize(material->parameters_buffer.get()), 48u);
    ASSERT_TRUE(material->parameters_bind_group);
    ASSERT_TRUE(material->textures_bind_group);

    const RendererShader& stored = **resources_.get_resource<RendererShader>(shader);
    // Draws with the shader's own layouts and the material's groups. texel[0] is roughness,
    // texel[1] is the flag as 1.0, and texel[2] and texel[3] are the normal map's x and z.
    Result<std::array<float, 4>> texel = draw_one_texel(
        gpu_, kMaterialFragment, {stored.parameters_layout.get(), stored.textures_layout.get()},
        {material->parameters_bind_group.get(), material->textures_bind_group.get()});
    ASSERT_TRUE(texel.has_value()) << texel.error()->display();
    EXPECT_FLOAT_EQ((*texel)[0], 0.5f);
    EXPECT_FLOAT_EQ((*texel)[1], 1.0f);
    // The default normal texture (128, 128, 255, 255).
    EXPECT_NEAR((*texel)[2], 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR((*texel)[3], 1.0f, 1e-6);
}

TEST_F(MaterialTest, WithoutParameterSlotsThereIsNoBufferAndAMissingShaderIsNotFound) {
    const std::string fragment = R"(
@fragment
fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";
    const RendererShaderHandle shader = add_shader("plain", {}, {}, fragment);
    Result<RendererMaterial> material =
        RendererMaterial::create(gpu_.device, gpu_.queue, resources_, "plain", shader, {}, {});
    ASSERT_TRUE(material.has_value()) << material.error()->display();
    // With no slots there is no buffer and no parameters group, and with no texture slots there is
    // no texture group either.
    EXPECT_FALSE(material->parameters_buffer);
    EXPECT_FALSE(material->parameters_bind_group);
    EXPECT_FALSE(material->textures_bind_group);

    // A handle the manager never issued. The message shows it as version 3, index 1 and names the
    // material.
    Result<RendererMaterial> stale = RendererMaterial::create(
        gpu_.device, gpu_.queue, resources_, "stale", RendererShaderHandle{3, 1}, {}, {});
    ASSERT_FALSE(stale.has_value());
    EXPECT_TRUE(is_renderer_error(stale.error(), RendererError::Kind::RendererResourceNotFound));
    EXPECT_EQ(stale.error()->display(),
              "Renderer Resource not found \n\nSource: RendererShader (version 3, index 1) of "
              "material \"stale\"");
}

TEST_F(MaterialTest, AMissingTextureOrDefaultTextureIsNotFound) {
    const ShaderTextureSlots textures = {{"normal_map", {2, 3, TextureType::Normal}}};
    const RendererShaderHandle shader =
        add_shader("three_slots", kThreeSlots, textures, kMaterialFragment);
    // A texture handle that is not in the manager, given for the shader's only slot.
    Result<RendererMaterial> stale_texture =
        RendererMaterial::create(gpu_.device, gpu_.queue, resources_, "stale_texture", shader,
                                 {{"normal_map", RendererTextureHandle{5, 2}}}, {});
    ASSERT_FALSE(stale_texture.has_value());
    EXPECT_TRUE(
        is_renderer_error(stale_texture.error(), RendererError::Kind::RendererResourceNotFound));
    EXPECT_EQ(stale_texture.error()->display(),
              "Renderer Resource not found \n\nSource: RendererTexture (version 5, index 2) for "
              "texture slot \"normal_map\"");

    // Without the default textures, an empty slot has nothing to bind.
    resources_.register_resource_type<RendererTexture>(10);
    // Registering the texture type again leaves no default textures, so the empty slot finds
    // nothing. The message names the default it looked for and the slot.
    Result<RendererMaterial> no_default =
        RendererMaterial::create(gpu_.device, gpu_.queue, resources_, "no_default", shader, {}, {});
    ASSERT_FALSE(no_default.has_value());
    EXPECT_TRUE(
        is_renderer_error(no_default.error(), RendererError::Kind::RendererResourceNotFound));
    EXPECT_EQ(no_default.error()->display(),
              "Renderer Resource not found \n\nSource: RendererTexture "
              "\"zunt_engine_default_normal\", the default for texture slot \"normal_map\"");
}

TEST_F(RendererGpuTest, CamerasStartAtTheOriginWithTheIdentityMatrix) {
    const SharedLayouts layouts = shared_layouts(gpu_);
    Result<RendererCamera> camera = RendererCamera::create(gpu_.device, layouts.camera);
    ASSERT_TRUE(camera.has_value()) << camera.error()->display();
    // 80 bytes: camera_position as a vec3 padded to a 16-byte cell, followed by the 64-byte
    // view-projection matrix.
    EXPECT_EQ(wgpuBufferGetSize(camera->buffer.get()), 80u);
    // Floats 0 to 3 hold the position, all zero. The matrix starts at float 4, so its diagonal
    // sits at 4 + 5c: 4, 9, 14 and 19.
    std::array<float, 20> expected{};
    for (size_t c = 0; c < 4; ++c) {
        expected[4 + 4 * c + c] = 1.0f;
    }
    std::array<float, 20> block{};
    std::memcpy(block.data(), camera->block.data(), sizeof(block));
    EXPECT_EQ(block, expected);

    // What the GPU holds: position and the matrix diagonal as the shaders
    // read them.
    Result<std::array<float, 4>> texel =
        draw_one_texel(gpu_, R"(
struct CameraParams { camera_position: vec3<f32>, camera_view_projection: mat4x4<f32> }
@group(0) @binding(0) var<uniform> camera: CameraParams;
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    let m = camera.camera_view_projection;
    return vec4<f32>(m[0][0] + m[1][1] + m[2][2] + m[3][3], m[3][0] + m[0][3],
                     camera.camera_position.x + 7.0, camera.camera_position.z);
}
)",
                       {layouts.camera.get()}, {camera->bind_group.get()});
    ASSERT_TRUE(texel.has_value()) << texel.error()->display();
    // The trace is 1+1+1+1 = 4, the off-diagonal pair sums to 0, position.x gives 0 + 7 = 7, and
    // position.z gives 0.
    EXPECT_EQ(*texel, (std::array<float, 4>{4.0f, 0.0f, 7.0f, 0.0f}));

    // The engine parameters hold zeros.
    texel =
        draw_one_texel(gpu_, R"(
struct EngineParams { delta_time: f32, fog_density: f32, fog_color: vec3<f32> }
@group(0) @binding(0) var<uniform> engine: EngineParams;
@fragment
fn fs_main() -> @location(0) vec4<f32> {
    return vec4<f32>(engine.delta_time + 3.0, engine.fog_density, engine.fog_color.x, engine.fog_color.z);
}
)",
                       {layouts.engine.bind_group_layout.get()}, {layouts.engine.bind_group.get()});
    ASSERT_TRUE(texel.has_value()) << texel.error()->display();
    // delta_time gives 0 + 3 = 3, and the fog values read as zero.
    EXPECT_EQ(*texel, (std::array<float, 4>{3.0f, 0.0f, 0.0f, 0.0f}));
    // delta_time and fog_density take bytes 0 to 7, the vec3 fog_color aligns to 16 and ends at
    // 28, and the struct rounds up to 32.
    EXPECT_EQ(wgpuBufferGetSize(layouts.engine.buffer.get()), 32u);
}

}  // namespace
}  // namespace zunt
