// The default shaders on the software adapter: their pipelines build with and
// without the optional device features, and a drawn quad matches the lighting
// computed on the CPU in world space.
#include "resources/default_shaders.hpp"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/engine_parameters.hpp"
#include "renderer/mesh_vertex_layout.hpp"
#include "renderer/resources/renderer_camera.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "renderer/uniform_bind_group_layout.hpp"
#include "renderer_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/resource_manager.hpp"

namespace zunt {
namespace {

namespace defaults = default_resources;

// A linear Unorm target stores the shader's output as-is, so bytes can be compared with the CPU's
// linear colours, without sRGB encoding.
constexpr WGPUTextureFormat kTargetFormat = WGPUTextureFormat_RGBA8Unorm;
// 32 by 32 gives 1024 pixels; the draw test expects more than 200 of them to fall well inside the
// quad.
constexpr uint32_t kSize = 32;
// Colour bytes may differ from the CPU's by rounding and by the GPU's
// approximations of pow, exp and normalize.
constexpr int kTolerance = 2;

// The vertex shader is shared, so only the fragment source and slot declarations differ between
// the two defaults.
struct DefaultShader {
    const char* name;
    std::string_view fragment;
    ShaderParameterSlots parameters;
    ShaderTextureSlots textures;
};

// Lit comes first and unlit second, built from the same slot functions the default resources use.
std::vector<DefaultShader> default_shaders() {
    return {{"lit", default_shaders::kLitFragmentWgsl, defaults::lit_parameter_slots(),
             defaults::lit_texture_slots()},
            {"unlit", default_shaders::kUnlitFragmentWgsl, defaults::unlit_parameter_slots(),
             defaults::unlit_texture_slots()}};
}

// The pipeline as the renderer builds it for the surface.
class DefaultShaderTest : public testing::RendererGpuTest {
  protected:
    // Needs an open device in gpu_, so it must run after open(); it replaces engine_ and
    // camera_layout_ each time.
    void make_layouts() {
        Result<EngineParameters> engine = EngineParameters::create(gpu_.device);
        ASSERT_TRUE(engine) << engine.error()->display();
        engine_ = std::move(*engine);
        camera_layout_ =
            create_uniform_bind_group_layout(gpu_.device, "camera_parameters_bind_group_layout");
    }

    // The depth format must match the Depth32Float depth texture that draw attaches.
    Result<RendererShader> build(const DefaultShader& shader, WGPUTextureFormat color_format) {
        return RendererShader::create(shader.name, gpu_.device, color_format,
                                      WGPUTextureFormat_Depth32Float, mesh_vertex_buffer_layouts(),
                                      default_shaders::kVertexWgsl, shader.fragment,
                                      shader.parameters, shader.textures, engine_.bind_group_layout,
                                      camera_layout_, true, true);
    }

    // Holds the engine bind group layout used by build, plus the buffer and bind group that draw
    // fills and binds at group 0.
    EngineParameters engine_;
    gpu::BindGroupLayout camera_layout_;
};

TEST_F(DefaultShaderTest, PipelinesBuildWithAndWithoutTheOptionalFeatures) {
    const std::vector<WGPUFeatureName> all(kOptionalDeviceFeatures.begin(),
                                           kOptionalDeviceFeatures.end());
    // The empty list masks nothing; the full list masks every optional feature.
    for (const std::vector<WGPUFeatureName>& masked : {std::vector<WGPUFeatureName>{}, all}) {
        SCOPED_TRACE(masked.empty() ? "every feature the adapter offers" : "no optional feature");
        open(masked);
        make_layouts();
        for (WGPUFeatureName feature : kOptionalDeviceFeatures) {
            // The device has a feature only when nothing is masked and the adapter offers it.
            EXPECT_EQ(device_has(feature), masked.empty() && adapter_offers(feature));
        }
        for (const DefaultShader& shader : default_shaders()) {
            // Each shader is built against three surface formats, sRGB and linear, BGRA and RGBA.
            for (WGPUTextureFormat format :
                 {WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm,
                  WGPUTextureFormat_RGBA8UnormSrgb}) {
                SCOPED_TRACE(shader.name);
                Result<RendererShader> built = build(shader, format);
                ASSERT_TRUE(built) << built.error()->display();
                EXPECT_TRUE(built->pipeline);
                EXPECT_TRUE(built->parameters_layout);
                EXPECT_TRUE(built->textures_layout);
            }
        }
    }
}

// --- Drawing --------------------------------------------------------------------

// Rows (a, b, c) as a matrix.
glm::mat3 from_rows(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // glm::mat3 takes its arguments as columns; the transpose turns them into rows.
    return glm::transpose(glm::mat3(a, b, c));
}

// The object's rotation: about z first, then y, then x.
glm::mat3 rotation(glm::vec3 r) {
    const glm::mat3 x =
        from_rows({1, 0, 0}, {0, std::cos(r.x), -std::sin(r.x)}, {0, std::sin(r.x), std::cos(r.x)});
    const glm::mat3 y =
        from_rows({std::cos(r.y), 0, std::sin(r.y)}, {0, 1, 0}, {-std::sin(r.y), 0, std::cos(r.y)});
    const glm::mat3 z =
        from_rows({std::cos(r.z), -std::sin(r.z), 0}, {std::sin(r.z), std::cos(r.z), 0}, {0, 0, 1});
    // Applied to a column vector, the rightmost matrix acts first, so z is applied before y and y
    // before x.
    return x * y * z;
}

struct Scene {
    // One instance of the quad [-1, 1]^2 in the object's xy plane, facing -z
    // (towards the camera), tangent +x, bitangent +y.
    glm::vec3 position{0.0f, 0.0f, 0.5f};
    glm::vec3 rotation{0.35f, -0.3f, 0.6f};
    // The quad's object z is 0, so the z scale does not move any of its points.
    glm::vec3 scale{0.8f, 0.6f, 1.7f};
    // The clip matrix is the identity: clip x, y are world x, y; depth is z.
    glm::vec3 camera_position{0.3f, -0.2f, -4.0f};
    float fog_density = 0.15f;
    glm::vec3 fog_color{0.1f, 0.2f, 0.9f};
    // A normal tilted towards the tangent and bitangent, lit well by the
    // fixed light; a wrong tangent frame or rotation changes the shade.
    std::array<uint8_t, 4> normal_texel{60, 220, 160, 255};
    // The colour texture is decoded from sRGB, so the CPU passes these bytes through
    // srgb_to_linear.
    std::array<uint8_t, 4> color_texel{200, 150, 100, 255};  // sRGB
    glm::vec4 pbr_base{1.0f, 0.8f, 0.6f, 0.3f};
    glm::vec3 tint{0.5f, 1.0f, 0.25f};
};

// The standard sRGB-to-linear curve; for example, byte 200 gives 0.784, which maps to about 0.577.
float srgb_to_linear(uint8_t byte) {
    const float c = byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// What the pixel at the centre (x, y) should show, or nothing when the quad
// does not cover it well inside its edges.
std::optional<glm::vec3> expected_color(const Scene& scene, bool lit, float x, float y) {
    const glm::mat3 r = rotation(scene.rotation);
    const glm::vec3 normal = glm::normalize(r * glm::vec3(0, 0, -1));
    // The plane through the instance position: world z under (x, y).
    const float z =
        scene.position.z -
        (normal.x * (x - scene.position.x) + normal.y * (y - scene.position.y)) / normal.z;
    const glm::vec3 world(x, y, z);
    // The inverse rotation is the transpose, and dividing by scale undoes it, giving quad
    // coordinates in [-1, 1].
    const glm::vec3 object = glm::transpose(r) * (world - scene.position) / scene.scale;
    // The 0.95 margin skips pixels near the edges, where the GPU's coverage and interpolation can
    // differ from this point test.
    if (std::abs(object.x) > 0.95f || std::abs(object.y) > 0.95f) {
        return std::nullopt;
    }
    const glm::vec3 albedo(srgb_to_linear(scene.color_texel[0]),
                           srgb_to_linear(scene.color_texel[1]),
                           srgb_to_linear(scene.color_texel[2]));
    glm::vec3 color;
    if (lit) {
        // World space: the tangent-space maths of the shader must agree.
        const glm::vec3 t = glm::normalize(r * glm::vec3(1, 0, 0));
        const glm::vec3 b = glm::normalize(r * glm::vec3(0, 1, 0));
        glm::vec3 n_tangent;
        for (int i = 0; i < 3; ++i) {
            // Maps a byte to [-1, 1]: 60, 220 and 160 become about -0.53, 0.73 and 0.25 before
            // normalizing.
            n_tangent[i] = scene.normal_texel[i] / 255.0f * 2.0f - 1.0f;
        }
        n_tangent = glm::normalize(n_tangent);
        const glm::vec3 n =
            glm::normalize(t * n_tangent.x + b * n_tangent.y + normal * n_tangent.z);
        // A point light at (-10, 10, -10); light and view are directions from the shaded point.
        const glm::vec3 light = glm::normalize(glm::vec3(-10, 10, -10) - world);
        const glm::vec3 view = glm::normalize(scene.camera_position - world);
        const glm::vec3 half = glm::normalize(view + light);
        const float diffuse = std::max(glm::dot(n, light), 0.0f);
        // Blinn-Phong with exponent 32, scaled by 1 − pbr_base.w, which is 0.7 in this scene.
        const float specular =
            std::pow(std::max(glm::dot(n, half), 0.0f), 32.0f) * (1.0f - scene.pbr_base.w);
        // The 0.02 ambient term keeps surfaces facing away from the light from going fully black.
        color = (0.02f + diffuse + specular) * albedo * glm::vec3(scene.pbr_base);
    } else {
        color = albedo * scene.tint;
    }
    const float d = glm::length(scene.camera_position - world);
    const float density = scene.fog_density;
    // Squared exponential fog. Near the quad's centre, the distance is about 4.51, so 0.0225 ×
    // 20.4 ≈ 0.46, which gives about 0.37 fog.
    const float fog = std::clamp(1.0f - std::exp(-(density * density * d * d)), 0.0f, 1.0f);
    return glm::mix(color, scene.fog_color, fog);
}

template <class T>
void put(std::vector<uint8_t>& bytes, size_t offset, const T& value) {
    if (bytes.size() < offset + sizeof(T)) {
        bytes.resize(offset + sizeof(T));
    }
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

gpu::Buffer buffer_with(const gpu::GpuContext& gpu, WGPUBufferUsage usage,
                        const std::vector<uint8_t>& bytes) {
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    // Rounds the size up to a multiple of 4, so 36 stays 36 and 37 becomes 40.
    descriptor.size = (bytes.size() + 3) / 4 * 4;
    gpu::Buffer buffer = gpu::create_buffer(gpu.device, descriptor);
    wgpuQueueWriteBuffer(gpu.queue.get(), buffer.get(), 0, bytes.data(), bytes.size());
    return buffer;
}

class DefaultShaderDrawTest : public DefaultShaderTest {
  protected:
    // Draws the scene's quad with the default shader and reads the target.
    std::vector<uint8_t> draw(const Scene& scene, const DefaultShader& shader) {
        make_layouts();
        Result<RendererShader> built = build(shader, kTargetFormat);
        EXPECT_TRUE(built) << built.error()->display();
        if (!built) {
            return {};
        }

        // The material's textures and shader live in the resource manager,
        // with the default textures of the slots it leaves empty.
        ResourceManager resources;
        (void)resources.register_resource_type<RendererShader>(4);
        (void)resources.register_resource_type<RendererTexture>(8);
        // Registration and adding are not checked; the capacities above leave room for one shader
        // and four textures.
        const RendererShaderHandle shader_handle = resources.add_resource(std::move(*built))->first;
        auto add_texture = [&](std::string_view name, std::array<uint8_t, 4> texel,
                               TextureType kind) {
            Result<RendererTexture> texture =
                RendererTexture::new_texture(gpu_.device, gpu_.queue, name, texel, 1, 1, kind);
            EXPECT_TRUE(texture) << texture.error()->display();
            return resources.add_resource(std::move(*texture))->first;
        };
        MaterialTextureHandles textures;
        textures["color"] = add_texture("color", scene.color_texel, TextureType::Color);
        textures["normal"] = add_texture("normal", scene.normal_texel, TextureType::Normal);
        // The lit shader's metallic_roughness and emissive slots are not set in textures, so these
        // must be stored under their default names.
        add_texture(defaults::kMetallicRoughnessTexture, {0, 255, 255, 255},
                    TextureType::MetallicRoughness);
        add_texture(defaults::kEmissiveTexture, {0, 0, 0, 255}, TextureType::Emissive);
        MaterialParameters parameters;
        parameters["pbr_base"] = scene.pbr_base;
        parameters["pbr_factors"] = glm::vec4(0.0f);
        // One map carries both shaders' parameters, so the same call serves either shader.
        parameters["tint"] = scene.tint;
        Result<RendererMaterial> material = RendererMaterial::create(
            gpu_.device, gpu_.queue, resources, "quad", shader_handle, textures, parameters);
        EXPECT_TRUE(material) << material.error()->display();
        if (!material) {
            return {};
        }

        // The fog density goes at byte 4, and the fog colour starts at the 16-byte boundary.
        std::vector<uint8_t> engine_block(32, 0);
        put(engine_block, 4, scene.fog_density);
        put(engine_block, 16, scene.fog_color);
        wgpuQueueWriteBuffer(gpu_.queue.get(), engine_.buffer.get(), 0, engine_block.data(), 32);
        Result<RendererCamera> camera = RendererCamera::create(gpu_.device, camera_layout_);
        EXPECT_TRUE(camera);
        // The camera position comes first, then the identity clip matrix at byte 16, ending at 16
        // + 64 = 80 bytes.
        std::vector<uint8_t> camera_block(80, 0);
        put(camera_block, 0, scene.camera_position);
        put(camera_block, 16, glm::mat4(1.0f));
        wgpuQueueWriteBuffer(gpu_.queue.get(), camera->buffer.get(), 0, camera_block.data(), 80);

        // Two counter-clockwise triangles; 14 floats a vertex.
        std::vector<uint8_t> vertices;
        const glm::vec2 corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (size_t i = 0; i < 6; ++i) {
            // Position at 0, UV at 12, normal at 20, tangent at 32 and bitangent at 44, ending at
            // 56 bytes, or 14 floats. UVs map the corners from [-1, 1] to [0, 1].
            const size_t at = i * kMeshVertexStride;
            put(vertices, at, glm::vec3(corners[i], 0.0f));
            put(vertices, at + 12, corners[i] * 0.5f + 0.5f);
            put(vertices, at + 20, glm::vec3(0, 0, -1));
            put(vertices, at + 32, glm::vec3(1, 0, 0));
            put(vertices, at + 44, glm::vec3(0, 1, 0));
        }
        // 36 bytes: position, rotation angles and scale, the same values expected_color uses.
        std::vector<uint8_t> instance;
        put(instance, 0, scene.position);
        put(instance, 12, scene.rotation);
        put(instance, 24, scene.scale);
        gpu::Buffer vertex_buffer = buffer_with(gpu_, WGPUBufferUsage_Vertex, vertices);
        gpu::Buffer instance_buffer = buffer_with(gpu_, WGPUBufferUsage_Vertex, instance);

        // CopySrc is needed so read_texture can copy the target out.
        gpu::Texture target = gpu::testing_support::make_texture(
            gpu_, kSize, kSize, kTargetFormat,
            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "quad_target");
        gpu::TextureView target_view = gpu::create_texture_view(target);
        gpu::Texture depth =
            gpu::testing_support::make_texture(gpu_, kSize, kSize, WGPUTextureFormat_Depth32Float,
                                               WGPUTextureUsage_RenderAttachment, "quad_depth");
        gpu::TextureView depth_view = gpu::create_texture_view(depth);

        const RendererShader* stored = *resources.get_resource<RendererShader>(shader_handle);
        gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu_.device, "quad");
        // Clears to zero alpha, so a covered pixel showing alpha 255 proves the quad was drawn
        // there.
        WGPURenderPassColorAttachment color =
            gpu::testing_support::clear_attachment(target_view, WGPUColor{0, 0, 0, 0});
        WGPURenderPassDepthStencilAttachment depth_attachment{};
        depth_attachment.view = depth_view.get();
        depth_attachment.depthLoadOp = WGPULoadOp_Clear;
        depth_attachment.depthStoreOp = WGPUStoreOp_Store;
        // Clearing depth to 1.0, the far value, lets the quad pass the depth test.
        depth_attachment.depthClearValue = 1.0f;
        WGPURenderPassDescriptor pass_descriptor{};
        pass_descriptor.colorAttachmentCount = 1;
        pass_descriptor.colorAttachments = &color;
        pass_descriptor.depthStencilAttachment = &depth_attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, pass_descriptor);
        // Group indices must follow the layouts given to build: engine at 0, camera at 1, material
        // parameters at 2 and textures at 3.
        wgpuRenderPassEncoderSetPipeline(pass.get(), stored->pipeline.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, engine_.bind_group.get(), 0, nullptr);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, camera->bind_group.get(), 0, nullptr);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 2, material->parameters_bind_group.get(), 0,
                                          nullptr);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 3, material->textures_bind_group.get(), 0,
                                          nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer.get(), 0,
                                             WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 1, instance_buffer.get(), 0,
                                             WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderDraw(pass.get(), 6, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        gpu::submit(gpu_.queue, gpu::finish_command_encoder(encoder, "quad"));
        // The readback is asserted to be tightly packed at 32 × 32 × 4 bytes.
        return gpu::testing_support::read_texture(gpu_, target, kSize, kSize, 4);
    }
};

TEST_F(DefaultShaderDrawTest, LightingMatchesTheCpuInWorldSpace) {
    const Scene scene;
    for (const DefaultShader& shader : default_shaders()) {
        SCOPED_TRACE(shader.name);
        const bool lit = std::string_view(shader.name) == "lit";
        const std::vector<uint8_t> pixels = draw(scene, shader);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize * 4);
        int compared = 0;
        int worst = 0;
        for (uint32_t py = 0; py < kSize; ++py) {
            for (uint32_t px = 0; px < kSize; ++px) {
                // Row 0 is the top of the target: clip y = +1.
                const float x = (px + 0.5f) / kSize * 2.0f - 1.0f;
                const float y = 1.0f - (py + 0.5f) / kSize * 2.0f;
                const std::optional<glm::vec3> want = expected_color(scene, lit, x, y);
                if (!want) {
                    continue;
                }
                ++compared;
                const uint8_t* got = &pixels[(size_t{py} * kSize + px) * 4];
                for (int c = 0; c < 3; ++c) {
                    // Clamps before rounding, so any over-bright CPU colour compares as 255.
                    const int expected =
                        static_cast<int>(std::lround(std::clamp((*want)[c], 0.0f, 1.0f) * 255.0f));
                    worst = std::max(worst, std::abs(got[c] - expected));
                    EXPECT_NEAR(got[c], expected, kTolerance)
                        << "pixel " << px << "," << py << " channel " << c;
                }
                EXPECT_EQ(got[3], 255);
            }
        }
        // Most of the target is compared.
        EXPECT_GT(compared, 200);
        // Records the largest byte error in gtest's output for each shader, even when every check
        // passes.
        RecordProperty(std::string(shader.name) + "_worst_byte_difference", worst);
    }
}

}  // namespace
}  // namespace zunt
