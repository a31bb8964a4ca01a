// Frames drawn for real (under Xvfb, on the software adapter): a test scene
// through the sky and PBR passes, `render` and the screenshot, compared with
// the shading computed on the CPU from the same inputs; the render graph of
// `rendering_system`; render sizes other than the surface's; the screenshot's
// frame choice and colour order; the game API for meshes, materials and
// renderables.
//
// Sections: CPU reference; fixture; scene pixels; mended faults; the render
// graph; screenshots; game API.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <tuple>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ecs/pbr_objects.hpp"
#include "ecs/systems/rendering_system.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "frame_test_support.hpp"
#include "graphics/camera_uniform.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/pass_pbr_opaque.hpp"
#include "graphics/pass_pbr_translucent.hpp"
#include "graphics/pass_skybox.hpp"
#include "graphics/render_graph.hpp"
#include "graphics/renderer.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/texture.hpp"

namespace zunt {
namespace {

using glm::dvec2;
using glm::dvec3;

// Surface bytes of the same colour computed on the CPU differ by rounding
// (half-float HDR target, 8-bit sRGB surface) at most this much.
constexpr double kByteTolerance = 1.5;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

// --- CPU reference ------------------------------------------------------------

// Everything the PBR fragment stage shades one pixel with, for a surface with
// the engine's default textures (white base colour, flat normal (128, 128,
// 255), metallic-roughness (0, 255, 255), black emission) and 1x1
// image-based-lighting textures.
struct ShadingInputs {
    dvec3 world{0.0};
    dvec3 camera{0.0};
    dvec3 normal{0.0, 0.0, -1.0};
    dvec3 tangent{1.0, 0.0, 0.0};
    dvec3 bitangent{0.0, 1.0, 0.0};
    PBRMaterial material;
    double opacity = 1.0;
    RenderStateComponent state;
    dvec3 irradiance{77.0 / 255.0};
    dvec3 prefiltered{77.0 / 255.0};
    dvec2 brdf{128.0 / 255.0, 128.0 / 255.0};
};

double pow5(double x) {
    return x * x * x * x * x;
}

double ggx(double n_dot_h, double roughness) {
    const double a = std::max(roughness * roughness, 0.0025);
    const double d = n_dot_h * n_dot_h * (a * a - 1.0) + 1.0;
    return a * a / (M_PI * d * d + 1e-7);
}

// The shading model, term by term: per light a GGX lobe with
// height-correlated Smith visibility and Schlick's Fresnel, Burley diffuse,
// a Kelemen clear coat and the subsurface wrap; then diffuse and specular
// image-based light. Returns linear colour and alpha.
glm::dvec4 shade(const ShadingInputs& in) {
    const PBRMaterial& m = in.material;
    const dvec3 albedo = dvec3(m.base_color);
    const double alpha = in.opacity * m.opacity;
    const double roughness = std::clamp(double(m.roughness), 0.02, 0.99);
    const double metallic = m.metallic;
    const double flat = 128.0 / 255.0 * 2.0 - 1.0;
    const dvec3 n = glm::normalize(in.tangent * flat + in.bitangent * flat + in.normal * 1.0);
    const dvec3 v = glm::normalize(in.camera - in.world);
    const double n_dot_v = std::max(glm::dot(n, v), 0.0001);
    const dvec3 f0 = glm::mix(dvec3(0.04), albedo, metallic);

    dvec3 lo(0.0);
    dvec3 sss(0.0);
    for (const DirectionalLight& light : in.state.lights) {
        const dvec3 d = dvec3(light.direction);
        const dvec3 l = glm::normalize(-d);
        const dvec3 h = glm::normalize(v + l);
        const double n_dot_l = std::max(glm::dot(n, l), 0.0);
        const double l_dot_h = std::max(glm::dot(l, h), 0.0);
        const double n_dot_h = std::max(glm::dot(n, h), 0.0);
        const dvec3 radiance = dvec3(light.color) * double(light.intensity);
        const double k = roughness * roughness;
        const double visibility =
            0.5 / (n_dot_l * std::sqrt(n_dot_v * n_dot_v * (1 - k) + k) +
                   n_dot_v * std::sqrt(n_dot_l * n_dot_l * (1 - k) + k) + 1e-7);
        const dvec3 fresnel = f0 + (dvec3(1.0) - f0) * pow5(1.0 - l_dot_h);
        const dvec3 specular = ggx(n_dot_h, roughness) * visibility * fresnel;
        const dvec3 kd = (dvec3(1.0) - fresnel) * (1.0 - metallic);
        const double f90 = 0.5 + 2.0 * roughness * l_dot_h * l_dot_h;
        const dvec3 diffuse = kd * albedo * (1.0 + (f90 - 1.0) * pow5(1.0 - n_dot_l)) *
                              (1.0 + (f90 - 1.0) * pow5(1.0 - n_dot_v)) / M_PI;
        const double cs = m.clear_coat;
        const double coat = ggx(n_dot_h, m.clear_coat_roughness) * 0.25 /
                            std::max(l_dot_h * l_dot_h, 1e-7) *
                            (cs + (1.0 - cs) * pow5(1.0 - l_dot_h)) * n_dot_l * cs;
        lo += (diffuse + specular) * radiance * n_dot_l + coat * radiance;
        sss += albedo *
               (std::max(glm::dot(n, l) + 0.25, 0.0) / 1.25 * 0.28 +
                std::pow(std::max(glm::dot(v, d), 0.0), 10.0) * 0.06) *
               radiance;
    }
    const double ibl = in.state.ibl_intensity;
    const dvec3 ks = f0 + (dvec3(1.0) - f0) * pow5(1.0 - n_dot_v);
    const dvec3 ambient = (dvec3(1.0) - ks) * (1.0 - metallic) * in.irradiance * albedo * ibl;
    const dvec3 fr = f0 + (glm::max(dvec3(1.0 - roughness), f0) - f0) * pow5(1.0 - n_dot_v);
    const dvec3 specular_ibl = in.prefiltered * (fr * in.brdf.x + in.brdf.y) * ibl;
    const dvec3 color = lo + ambient + specular_ibl + sss * double(m.subsurface);
    return glm::dvec4(color, alpha);
}

// The sky pass's gradient for a view direction.
dvec3 sky_gradient(dvec3 dir) {
    const double y = std::clamp(glm::normalize(dir).y, -1.0, 1.0);
    const dvec3 apex(0.07, 0.14, 0.40);
    const dvec3 horizon(0.55, 0.72, 0.92);
    const dvec3 ground(0.18, 0.15, 0.12);
    return y >= 0 ? glm::mix(horizon, apex, std::sqrt(y))
                  : glm::mix(horizon, ground, std::sqrt(-y));
}

// The view ray through the centre of pixel (x, y) of a W x H frame.
dvec3 pixel_ray(const CameraComponent& camera, const TransformComponent& transform, uint32_t x,
                uint32_t y, uint32_t width, uint32_t height) {
    const CameraBasis basis = camera_basis(camera, transform);
    const CameraProjectionSettings lens = camera_projection_settings(camera);
    const double tan_half = std::tan(double(lens.fov_degrees) * M_PI / 360.0);
    const double ndc_x = (x + 0.5) / width * 2.0 - 1.0;
    const double ndc_y = 1.0 - (y + 0.5) / height * 2.0;
    return glm::normalize(dvec3(basis.forward) +
                          dvec3(basis.right) * (ndc_x * tan_half * lens.aspect) +
                          dvec3(basis.up) * (ndc_y * tan_half));
}

// Where the ray from `origin` meets the plane through `point` with `normal`.
dvec3 hit_plane(dvec3 origin, dvec3 dir, dvec3 point, dvec3 normal) {
    const double t = glm::dot(point - origin, normal) / glm::dot(dir, normal);
    return origin + dir * t;
}

void expect_pixel(const testing::DecodedPng& png, uint32_t x, uint32_t y, dvec3 linear,
                  const char* what) {
    SCOPED_TRACE(what);
    ASSERT_LT(x, png.width);
    ASSERT_LT(y, png.height);
    const uint8_t* p = png.pixel(x, y);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(double(p[c]), testing::srgb_byte(linear[c]), kByteTolerance)
            << "channel " << c << " of pixel (" << x << ", " << y << ")";
    }
    EXPECT_EQ(p[3], 255);
}

// --- Fixture --------------------------------------------------------------------

// Copies the HDR target texel for texel to the surface (render size and
// surface size equal in these tests); stands for the end of the chain.
class SurfaceCopyPass final : public Pass {
  public:
    explicit SurfaceCopyPass(RendererTextureHandle input) : input_(input) {}
    std::string get_label() const override { return "test_surface_copy"; }
    Status init(ZuntRenderer& renderer) override {
        static constexpr std::string_view kWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32(i32(i & 1u) * 4 - 1);
    let y = f32(i32(i >> 1u) * 4 - 1);
    return vec4<f32>(x, y, 0.0, 1.0);
}
@fragment
fn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    return vec4<f32>(textureLoad(source, vec2<i32>(p.xy), 0).rgb, 1.0);
}
)";
        PipelineV2Desc desc;
        desc.label = "test_surface_copy";
        desc.vertex_wgsl = kWgsl;
        desc.vertex_entry = "vs_main";
        desc.fragment_wgsl = kWgsl;
        desc.fragment_entry = "fs_main";
        desc.color_targets = {pass_helpers::color_target(renderer.get_surface_format())};
        desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        desc.multisample.count = 1;
        desc.multisample.mask = 0xFFFFFFFFu;
        desc.bind_group_layout_entries = {
            {pass_helpers::texture_layout_entry(0, WGPUShaderStage_Fragment)}};
        Result<PipelineV2> pipeline = renderer.create_pipeline_v2(desc);
        if (!pipeline) {
            return std::unexpected(std::move(pipeline.error()));
        }
        pipeline_ = std::move(*pipeline);
        return {};
    }
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer, const gpu::Texture&,
                const gpu::TextureView& surface_view, const PassFrame&) override {
        const std::array<WGPUBindGroupEntry, 1> entries = {
            pass_helpers::texture_entry(0, *renderer.get_render_target_view(input_))};
        const gpu::BindGroup group = pass_helpers::make_bind_group(
            renderer.get_device(), pipeline_.bind_group_layouts[0], entries, "test_copy");
        const WGPURenderPassColorAttachment attachment =
            pass_helpers::color_attachment(surface_view, WGPULoadOp_Clear);
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline_.pipeline.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        return {};
    }

  private:
    RendererTextureHandle input_;
    PipelineV2 pipeline_;
};

// A flat square of side 2 in the z = 0 plane, facing -Z (front faces wind
// counter-clockwise seen from -Z), texture u along +x.
std::vector<MeshVertex> quad_vertices() {
    std::vector<MeshVertex> v(4);
    const glm::vec3 corners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = corners[i];
        v[i].uv = {(corners[i].x + 1) / 2, (1 - corners[i].y) / 2};
        v[i].normal = {0, 0, -1};
        v[i].tangent = {1, 0, 0};
        v[i].bitangent = {0, 1, 0};
    }
    return v;
}
const std::vector<uint32_t> kQuadIndices = {0, 2, 1, 0, 3, 2};

// A cube of side 1 as a cooked mesh file ("RMSH"): 24 vertices, outward
// faces counter-clockwise.
std::vector<uint8_t> cooked_cube() {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    const glm::vec3 normals[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        const glm::vec3 t =
            std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::cross(glm::vec3(0, 1, 0), n);
        const glm::vec3 b = glm::cross(n, t);
        const uint32_t base = uint32_t(vertices.size());
        const glm::vec2 corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const glm::vec2& c : corners) {
            MeshVertex v;
            v.position = 0.5f * (n + c.x * t + c.y * b);
            v.uv = {(c.x + 1) / 2, (1 - c.y) / 2};
            v.normal = n;
            v.tangent = t;
            v.bitangent = b;
            vertices.push_back(v);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            indices.push_back(base + i);
        }
    }
    std::vector<uint8_t> bytes = {'R', 'M', 'S', 'H'};
    auto u32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(x >> (8 * i)));
        }
    };
    u32(1);
    u32(uint32_t(vertices.size()));
    u32(uint32_t(indices.size()));
    const auto* raw = reinterpret_cast<const uint8_t*>(vertices.data());
    bytes.insert(bytes.end(), raw, raw + vertices.size() * sizeof(MeshVertex));
    for (uint32_t i : indices) {
        u32(i);
    }
    return bytes;
}

// An engine with the real renderer for a small window, initialised, with
// one active scene whose render components are registered.
class FrameRenderingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("zunt_frame_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "models");
        screenshot_ = root_ / "shot.png";
    }
    void TearDown() override {
        engine_.reset();
        window_.reset();
        unsetenv(kScreenshotVariable);
        unsetenv(kScreenshotFrameVariable);
    }

    // The renderer reads the screenshot request when it is built.
    void start(uint32_t width = kWidth, uint32_t height = kHeight,
               std::optional<std::string> screenshot_frame = "1",
               std::string_view more_config = "") {
        if (screenshot_frame) {
            setenv(kScreenshotVariable, screenshot_.c_str(), 1);
            setenv(kScreenshotFrameVariable, screenshot_frame->c_str(), 1);
        }
        window_ = testing::make_test_window(width, height);
        ASSERT_TRUE(window_);
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), testing::window_config(width, height));
        ASSERT_TRUE(renderer) << renderer.error()->display();
        renderer_ = renderer->get();
        engine_ = std::make_unique<Engine>(
            std::make_unique<testing::FakeGame>(journal_, nullptr), root_, std::move(*renderer),
            EngineConfig::from_ini(
                fmt::format("WINDOW_WIDTH={}\nWINDOW_HEIGHT={}\n{}", width, height, more_config)));
        Status initialised = engine_->initialize(Extent2D{width, height});
        ASSERT_TRUE(initialised) << initialised.error()->display();
        const SceneHandle handle = *engine_->scene_manager().create_scene("frame_test");
        ASSERT_TRUE(engine_->scene_manager().set_active_scene(handle));
        scene_ = *engine_->scene_manager().get_scene_mut(handle);
        ASSERT_TRUE(register_render_components(*scene_));
    }

    RenderStateComponent& render_state() {
        return **engine_->get_global_component_mut<RenderStateComponent>();
    }

    EntityHandle add_camera(TransformComponent transform, uint32_t width = kWidth,
                            uint32_t height = kHeight) {
        CameraComponent camera;
        camera.aspect = CameraAspect{AspectMode::Custom, float(width) / float(height)};
        return *spawn_camera(*scene_, transform, camera);
    }

    // The sky, opaque and translucent passes into a fresh HDR target, then
    // the HDR target copied to the surface.
    void use_scene_passes() {
        Result<RenderGraphTargets> targets = create_render_graph_targets(*renderer_);
        ASSERT_TRUE(targets) << targets.error()->display();
        std::vector<std::unique_ptr<Pass>> passes;
        passes.push_back(std::make_unique<PassSkybox>("skybox", targets->hdr_target,
                                                      WGPUTextureFormat_RGBA16Float));
        auto opaque = std::make_unique<PassPBROpaque>(targets->hdr_target, targets->scene_depth,
                                                      targets->velocity);
        opaque->set_ambient(targets->ambient);
        opaque->set_hdr_load_op(WGPULoadOp_Load);
        passes.push_back(std::move(opaque));
        auto translucent =
            std::make_unique<PassPBRTranslucent>(targets->hdr_target, targets->velocity);
        translucent->set_ambient(targets->ambient);
        passes.push_back(std::move(translucent));
        passes.push_back(std::make_unique<SurfaceCopyPass>(targets->hdr_target));
        Status installed = renderer_->set_passes(std::move(passes));
        ASSERT_TRUE(installed) << installed.error()->display();
    }

    Status render(EntityHandle camera) {
        Timer timer;
        timer.begin_context("Render");
        return renderer_->render(camera, *scene_, engine_->global_components(), timer,
                                 engine_->resource_manager(), 16.0f);
    }

    // Renders one frame, which the screenshot (frame 1) captures.
    std::optional<testing::DecodedPng> render_screenshot(EntityHandle camera) {
        Status rendered = render(camera);
        EXPECT_TRUE(rendered) << rendered.error()->display();
        return testing::read_png_file(screenshot_);
    }

    const CameraComponent& camera_of(EntityHandle e) {
        return **scene_->get_component<CameraComponent>(e);
    }
    const TransformComponent& transform_of(EntityHandle e) {
        return **scene_->get_component<TransformComponent>(e);
    }

    std::filesystem::path root_;
    std::filesystem::path screenshot_;
    testing::Journal journal_ = testing::make_journal();
    platform::WindowRef window_;
    Renderer* renderer_ = nullptr;  // owned by the engine
    std::unique_ptr<Engine> engine_;
    Scene* scene_ = nullptr;
};

TransformComponent placed(glm::vec3 position, glm::vec3 scale = glm::vec3(1.0f),
                          glm::vec3 rotation = glm::vec3(0.0f)) {
    TransformComponent t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

// --- Scene pixels -------------------------------------------------------------

// A plane, instanced cubes from a cooked mesh file, a translucent square,
// the default lights and the placeholder image-based lighting.
TEST_F(FrameRenderingTest, SceneMatchesTheShadingComputedOnTheCpu) {
    start();
    {
        std::ofstream cube(root_ / "models" / "cube.cooked_mesh", std::ios::binary);
        const std::vector<uint8_t> bytes = cooked_cube();
        cube.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The cooked twin of the source path is what is read.
    Result<MeshHandle> cube = load_mesh(*engine_, "cube", "models/cube.obj");
    ASSERT_TRUE(cube) << cube.error()->display();
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    ASSERT_TRUE(quad) << quad.error()->display();

    PBRMaterial plane_material{.name = "plane",
                               .base_color = {0.30f, 0.20f, 0.10f},
                               .roughness = 0.6f,
                               .metallic = 0.2f,
                               .clear_coat_roughness = 0.2f,
                               .clear_coat = 0.3f,
                               .subsurface = 0.5f};
    PBRMaterial glass{.name = "glass", .base_color = {0.1f, 0.3f, 0.6f}, .roughness = 0.4f};
    Result<PBRMaterialHandle> plane_handle = add_pbr_material(*engine_, plane_material);
    ASSERT_TRUE(plane_handle) << plane_handle.error()->display();
    Result<PBRMaterialHandle> glass_handle = add_pbr_material(*engine_, glass);
    ASSERT_TRUE(glass_handle);
    const MaterialHandle lit =
        *engine_->resource_manager().get_resource_handle<Material>(default_resources::kLitMaterial);

    const glm::vec3 fog(0.2f, 0.45f, 0.7f);
    render_state().fog_color = fog;  // density 0: only the background takes it
    const TransformComponent plane_at = placed({0, 0, 6}, {2, 2, 1});
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, plane_at, *quad, *plane_handle));
    for (const glm::vec3 p : {glm::vec3(-4, 2, 8), glm::vec3(4, 2, 8), glm::vec3(0, 2.6f, 8)}) {
        ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed(p, glm::vec3(0.8f), {20, 30, 0}),
                                     *cube, lit));
    }
    const TransformComponent glass_at = placed({4, -2, 5}, {0.8f, 0.8f, 1});
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, glass_at, *quad, *glass_handle, 0.5f));
    const EntityHandle camera = add_camera(placed({0, 0, 0}));
    use_scene_passes();

    std::optional<testing::DecodedPng> png = render_screenshot(camera);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, kWidth);
    ASSERT_EQ(png->height, kHeight);
    const CameraComponent& lens = camera_of(camera);
    const TransformComponent& eye = transform_of(camera);

    // Background: the environment (white) times the fog colour.
    expect_pixel(*png, 1, 1, dvec3(fog), "background");
    expect_pixel(*png, kWidth - 2, kHeight - 2, dvec3(fog), "background, other corner");

    // The plane's centre pixel.
    ShadingInputs plane;
    plane.material = plane_material;
    plane.state = render_state();
    plane.world =
        hit_plane(dvec3(0), pixel_ray(lens, eye, kWidth / 2, kHeight / 2, kWidth, kHeight),
                  dvec3(0, 0, 6), dvec3(0, 0, -1));
    const glm::dvec4 plane_color = shade(plane);
    ASSERT_LT(std::max({plane_color.r, plane_color.g, plane_color.b}), 0.95);  // no saturation
    expect_pixel(*png, kWidth / 2, kHeight / 2, dvec3(plane_color), "lit plane");

    // The translucent square blends half of itself over the background.
    const glm::vec4 clip = camera_view_projection(lens, eye) * glm::vec4(glass_at.position, 1.0f);
    const uint32_t gx = uint32_t((clip.x / clip.w + 1.0f) / 2.0f * kWidth);
    const uint32_t gy = uint32_t((1.0f - clip.y / clip.w) / 2.0f * kHeight);
    ShadingInputs square;
    square.material = glass;
    square.opacity = 0.5;
    square.state = render_state();
    square.world = hit_plane(dvec3(0), pixel_ray(lens, eye, gx, gy, kWidth, kHeight),
                             dvec3(glass_at.position), dvec3(0, 0, -1));
    const glm::dvec4 src = shade(square);
    ASSERT_EQ(src.a, 0.5);
    expect_pixel(*png, gx, gy, dvec3(src) * src.a + dvec3(fog) * (1.0 - src.a), "translucent");

    // The cubes (one instanced batch of the cooked mesh) cover their centres.
    const glm::vec4 cube_clip = camera_view_projection(lens, eye) * glm::vec4(0, 2.6f, 8, 1);
    const uint8_t* c = png->pixel(uint32_t((cube_clip.x / cube_clip.w + 1) / 2 * kWidth),
                                  uint32_t((1 - cube_clip.y / cube_clip.w) / 2 * kHeight));
    EXPECT_GT(std::abs(double(c[2]) - testing::srgb_byte(fog.b)), 10.0) << "no cube drawn";
}

// --- Mended faults ----------------------------------------------------------------

// Before any frame there is no previous view-projection: the current one
// stands in, so a still scene has no velocity on its first frame (an
// identity matrix there smeared the first frame through motion blur).
TEST_F(FrameRenderingTest, TheFirstFrameHasNoMotion) {
    start();
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    ASSERT_TRUE(quad) << quad.error()->display();
    const MaterialHandle lit =
        *engine_->resource_manager().get_resource_handle<Material>(default_resources::kLitMaterial);
    // One quad in each quarter, so the stale motion would be positive in x
    // or y for some of them whichever way it points.
    const std::array<glm::vec3, 4> places = {glm::vec3(-3, -1.5f, 8), glm::vec3(3, 1.5f, 8),
                                             glm::vec3(-3, 1.5f, 8), glm::vec3(3, -1.5f, 8)};
    for (const glm::vec3& p : places) {
        ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed(p), *quad, lit));
    }
    const EntityHandle camera = add_camera(placed({0, 0, 0}));
    Result<RenderGraphTargets> targets = create_render_graph_targets(*renderer_);
    ASSERT_TRUE(targets) << targets.error()->display();
    std::vector<std::unique_ptr<Pass>> passes;
    passes.push_back(std::make_unique<PassPBROpaque>(targets->hdr_target, targets->scene_depth,
                                                     targets->velocity));
    passes.push_back(std::make_unique<SurfaceCopyPass>(targets->velocity));
    ASSERT_TRUE(renderer_->set_passes(std::move(passes)));

    std::optional<testing::DecodedPng> png = render_screenshot(camera);
    ASSERT_TRUE(png);
    const glm::mat4 view_projection =
        camera_view_projection(camera_of(camera), transform_of(camera));
    for (const glm::vec3& p : places) {
        const glm::vec4 clip = view_projection * glm::vec4(p, 1.0f);
        const uint32_t x = uint32_t((clip.x / clip.w + 1.0f) / 2.0f * kWidth);
        const uint32_t y = uint32_t((1.0f - clip.y / clip.w) / 2.0f * kHeight);
        expect_pixel(*png, x, y, dvec3(0.0), "velocity of a still quad");
    }
}

// The gradient's ray is the far-plane point minus the camera position: a
// camera high above the origin looking level still sees the horizon ahead.
TEST_F(FrameRenderingTest, SkyRaysStartAtTheCamera) {
    start();
    const TransformComponent eye = placed({30, 500, -80}, glm::vec3(1.0f), {-10, 40, 0});
    const EntityHandle camera = add_camera(eye);
    Result<RenderGraphTargets> targets = create_render_graph_targets(*renderer_);
    ASSERT_TRUE(targets);
    std::vector<std::unique_ptr<Pass>> passes;
    passes.push_back(
        std::make_unique<PassSkybox>("skybox", targets->hdr_target, WGPUTextureFormat_RGBA16Float));
    passes.push_back(std::make_unique<SurfaceCopyPass>(targets->hdr_target));
    ASSERT_TRUE(renderer_->set_passes(std::move(passes)));
    std::optional<testing::DecodedPng> png = render_screenshot(camera);
    ASSERT_TRUE(png);
    for (const auto& [x, y] : {std::pair{80u, 45u}, std::pair{5u, 5u}, std::pair{150u, 85u}}) {
        expect_pixel(*png, x, y,
                     sky_gradient(pixel_ray(camera_of(camera), eye, x, y, kWidth, kHeight)), "sky");
    }
}

// Straight down: the camera's right vector comes from its yaw instead of
// being zero, so the plane below is shaded, not NaN.
TEST_F(FrameRenderingTest, ACameraLookingStraightDownSeesThePlaneBelow) {
    start();
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    PBRMaterial material{.name = "floor", .base_color = {0.4f, 0.4f, 0.4f}, .roughness = 0.7f};
    Result<PBRMaterialHandle> floor = add_pbr_material(*engine_, material);
    ASSERT_TRUE(quad && floor);
    // Turned about x by 90 degrees the square faces +Y.
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 0, 0}, {20, 20, 1}, {90, 0, 0}),
                                 *quad, *floor));
    const TransformComponent eye = placed({0, 10, 0}, glm::vec3(1.0f), {90, 0, 0});
    const EntityHandle camera = add_camera(eye);
    use_scene_passes();
    std::optional<testing::DecodedPng> png = render_screenshot(camera);
    ASSERT_TRUE(png);

    ShadingInputs below;
    below.material = material;
    below.state = render_state();
    below.camera = dvec3(eye.position);
    // The square's frame turned about x: normal +Y, tangent +X, bitangent +Z.
    below.normal = {0, 1, 0};
    below.tangent = {1, 0, 0};
    below.bitangent = {0, 0, 1};
    below.world =
        hit_plane(below.camera, pixel_ray(camera_of(camera), eye, 80, 45, kWidth, kHeight),
                  dvec3(0), dvec3(0, 1, 0));
    expect_pixel(*png, 80, 45, dvec3(shade(below)), "floor seen from above");
}

// The BRDF table is clamped in u: looking straight at a surface (N.V near
// 1) reads its right edge, not a blend with its left edge.
TEST_F(FrameRenderingTest, TheBrdfTableIsNotWrappedAround) {
    start();
    const std::array<uint8_t, 8> table = {0, 0, 0, 255, 255, 255, 0, 255};  // 2 x 1
    const std::span<const uint8_t> levels[] = {table};
    render_state().brdf_lut_texture = renderer_->create_texture_from_pixels(
        "test_brdf", levels, 2, 1, WGPUTextureFormat_RGBA8Unorm);
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    PBRMaterial material{.name = "wall", .base_color = {0.1f, 0.1f, 0.1f}, .roughness = 0.5f};
    Result<PBRMaterialHandle> wall = add_pbr_material(*engine_, material);
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 0, 6}, {3, 3, 1}), *quad, *wall));
    const EntityHandle camera = add_camera(placed({0, 0, 0}));
    use_scene_passes();
    std::optional<testing::DecodedPng> png = render_screenshot(camera);
    ASSERT_TRUE(png);

    ShadingInputs wall_pixel;
    wall_pixel.material = material;
    wall_pixel.state = render_state();
    wall_pixel.brdf = {1.0, 1.0};  // the right texel, whole
    wall_pixel.world = hit_plane(
        dvec3(0), pixel_ray(camera_of(camera), transform_of(camera), 80, 45, kWidth, kHeight),
        dvec3(0, 0, 6), dvec3(0, 0, -1));
    expect_pixel(*png, 80, 45, dvec3(shade(wall_pixel)), "wall");
}

// The background samples its map with the level of detail its screen size
// calls for. A map of two levels, red level 0 and green level 1: 2048 texels
// around the horizon give some 2.6 texels a pixel here, so level 1 shows; 128
// give a fraction of a texel, so level 0 shows, also along the column where u
// wraps (the camera looks along -X, turned a little so that the wrap falls
// inside a quad), which must not pick the smallest level as a line of green.
TEST_F(FrameRenderingTest, TheBackgroundPicksTheLevelOfItsScreenSizeWithoutASeam) {
    struct Case {
        uint32_t map_width;
        bool green;  // level 1 expected
    };
    for (const Case c : {Case{2048, true}, Case{128, false}}) {
        SCOPED_TRACE(c.map_width);
        std::filesystem::remove(screenshot_);
        start();
        const uint32_t w0 = c.map_width;
        const uint32_t h0 = c.map_width / 2;
        std::vector<uint8_t> level0(size_t{w0} * h0 * 4);
        std::vector<uint8_t> level1(size_t{w0 / 2} * (h0 / 2) * 4);
        for (size_t i = 0; i < level0.size(); i += 4) {
            level0[i] = 255;
            level0[i + 3] = 255;
        }
        for (size_t i = 0; i < level1.size(); i += 4) {
            level1[i + 1] = 255;
            level1[i + 3] = 255;
        }
        const std::span<const uint8_t> levels[] = {level0, level1};
        render_state().environment_texture = renderer_->create_texture_from_pixels(
            "test_environment", levels, w0, h0, WGPUTextureFormat_RGBA8Unorm);
        render_state().fog_color = glm::vec3(1.0f);
        const TransformComponent eye = placed({0, 0, 0}, glm::vec3(1.0f), {0, -89.6f, 0});
        const EntityHandle camera = add_camera(eye);
        ASSERT_LT(pixel_ray(camera_of(camera), eye, kWidth / 2, kHeight / 2, kWidth, kHeight).x,
                  -0.99);
        // Derivatives come from 2 x 2 quads: the wrap must fall inside one
        // (between an even column and the next) for a seam to be possible.
        std::optional<uint32_t> seam;
        for (uint32_t x = 0; x + 1 < kWidth; ++x) {
            const auto u = [&](uint32_t column) {
                const dvec3 d = pixel_ray(camera_of(camera), eye, column, 0, kWidth, kHeight);
                return std::atan2(d.z, d.x);
            };
            if (std::abs(u(x + 1) - u(x)) > 3.14159) {
                seam = x;
            }
        }
        ASSERT_TRUE(seam);
        ASSERT_EQ(*seam % 2, 0u) << *seam;
        use_scene_passes();
        std::optional<testing::DecodedPng> png = render_screenshot(camera);
        ASSERT_TRUE(png);
        size_t wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = png->pixel(x, y);
                const bool green = p[1] > p[0];
                if (green != c.green && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << ", "
                                  << int(p[1]) << ", " << int(p[2]);
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        engine_.reset();
        window_.reset();
    }
}

// --- The render graph ---------------------------------------------------------------

const RendererTexture* find_texture(const Renderer& renderer, std::string_view name) {
    for (uint32_t index = 1; index < 64; ++index) {
        const RendererTexture* texture = renderer.texture(RendererTextureHandle{1, index});
        if (texture != nullptr && texture->name == name) {
            return texture;
        }
    }
    return nullptr;
}

Extent2D extent_of(const RendererTexture& texture) {
    return {wgpuTextureGetWidth(texture.texture.get()),
            wgpuTextureGetHeight(texture.texture.get())};
}

// The first run builds the seventeen targets and the pass list and draws
// nothing; later runs draw. The scene passes' attachments follow the render
// size together, so a render size of its own (also after a resize with the
// render size no longer following the surface) draws without a GPU error.
//
// Render settings a pass cannot use are replaced by their defaults before
// any pass reads them, with one warning naming each: a NaN bloom strength
// would black out the whole frame, a NaN fog density every object.
TEST_F(FrameRenderingTest, RenderingSystemBuildsTheGraphThenDrawsAtAnyRenderSize) {
    start(kWidth, kHeight, "1");
    testing::LogCapture log;
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    Result<PBRMaterialHandle> material = add_pbr_material(
        *engine_, PBRMaterial{.name = "m", .base_color = {0.8f, 0.8f, 0.8f}});
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 0, 5}), *quad, *material));
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({1, 0, 4}), *quad, *material, 0.5f));
    // An automatic aspect follows the render size.
    const EntityHandle camera = *spawn_camera(*scene_, placed({0, 0, 0}), CameraComponent{});

    ASSERT_TRUE(rendering_system(*engine_));
    EXPECT_EQ(renderer_->frame_counter(), 0u);
    EXPECT_TRUE(render_state().render_graph_built);

    struct Target {
        const char* name;
        WGPUTextureFormat format;
        bool render_sized;
        uint32_t divisor;
    };
    const Target targets[] = {
        {"hdr_target", WGPUTextureFormat_RGBA16Float, true, 1},
        {"scene_depth", WGPUTextureFormat_Depth32Float, true, 1},
        {"linear_depth", WGPUTextureFormat_R16Float, false, 1},
        {"ambient", WGPUTextureFormat_RGBA16Float, true, 1},
        {"ssao_raw", WGPUTextureFormat_RG32Float, false, 2},
        {"ssao_blur_h", WGPUTextureFormat_RG32Float, false, 2},
        {"ssao_blur", WGPUTextureFormat_RG32Float, false, 2},
        {"ssao_output", WGPUTextureFormat_RGBA16Float, false, 1},
        {"hdr_quarter", WGPUTextureFormat_RGBA16Float, false, 4},
        {"dof_output", WGPUTextureFormat_RGBA16Float, false, 4},
        {"dof_near_prefilter", WGPUTextureFormat_RGBA16Float, false, 8},
        {"dof_near_blur_h", WGPUTextureFormat_RGBA16Float, false, 8},
        {"dof_composite", WGPUTextureFormat_RGBA16Float, false, 4},
        {"velocity", WGPUTextureFormat_RG16Float, true, 1},
        {"mb_output", WGPUTextureFormat_RGBA16Float, false, 1},
        {"bloom_output", WGPUTextureFormat_RGBA16Float, false, 1},
        {"ldr_output", WGPUTextureFormat_RGBA16Float, false, 1},
    };
    auto check_sizes = [&](Extent2D surface, Extent2D render) {
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            const RendererTexture* texture = find_texture(*renderer_, t.name);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(wgpuTextureGetFormat(texture->texture.get()), t.format);
            const Extent2D base = t.render_sized ? render : surface;
            EXPECT_EQ(extent_of(*texture), (Extent2D{std::max(base.width / t.divisor, 1u),
                                                     std::max(base.height / t.divisor, 1u)}));
        }
    };
    check_sizes({kWidth, kHeight}, {kWidth, kHeight});

    render_state().bloom_strength = std::nanf("");
    render_state().fog_density = std::nanf("");
    render_state().ibl_intensity = std::numeric_limits<float>::infinity();
    render_state().ssao_radius = 0.0f;
    render_state().lights[1].direction = glm::vec3(0.0f);
    // A handle of the texture storage, not of the renderer's own textures.
    const RendererTextureHandle placeholder = render_state().irradiance_texture;
    render_state().irradiance_texture = RendererTextureHandle{1, 999};
    for (int frame = 1; frame <= 2; ++frame) {
        Status drawn = rendering_system(*engine_);
        ASSERT_TRUE(drawn) << drawn.error()->display();
        EXPECT_EQ(renderer_->frame_counter(), uint32_t(frame));
        render_state().bloom_strength = std::nanf("");  // set again: no second warning
    }
    EXPECT_EQ(render_state().fog_density, 0.0f);
    EXPECT_EQ(render_state().ibl_intensity, 1.0f);
    EXPECT_EQ(render_state().ssao_radius, 0.5f);
    EXPECT_EQ(render_state().lights[1].direction, RenderStateComponent{}.lights[1].direction);
    EXPECT_EQ(render_state().irradiance_texture, placeholder);
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines) {
        warnings.push_back(line.substr(std::min(line.find("Render settings"), line.size())));
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Render settings: ibl_intensity = inf cannot be used; the default 1 "
                            "is used instead\n",
                            "Render settings: fog_density = nan cannot be used; the default 0 is "
                            "used instead\n",
                            "Render settings: bloom_strength = nan cannot be used; the default "
                            "0.035 is used instead\n",
                            "Render settings: ssao_radius = 0 cannot be used; the default 0.5 is "
                            "used instead\n",
                            "Render settings: lights[1].direction = (0, 0, 0) cannot be used; the "
                            "default (-0.8, -0.42, 0.4) is used instead\n",
                            fmt::format("Render settings: irradiance_texture = (version 1, index "
                                        "999) names no texture of the renderer; the default "
                                        "(version {}, index {}) is used instead\n",
                                        placeholder.version, placeholder.index),
                        }));
    const size_t settings_warnings = log.lines.size();
    std::optional<testing::DecodedPng> png = testing::read_png_file(screenshot_);
    ASSERT_TRUE(png);
    for (const auto& [x, y, what] : {std::tuple{80u, 45u, "the object"}, {2u, 2u, "the sky"}}) {
        const uint8_t* pixel = png->pixel(x, y);
        EXPECT_GT(int(pixel[0]) + pixel[1] + pixel[2], 60) << what;
    }
    // The frame's timer shows the eighteen passes in drawing order.
    const System* system =
        *engine_->system_manager().get_system("rendering_system", UpdatePhase::PostGame);
    std::function<const TimerRecord*(const std::vector<TimerRecord>&)> find_passes =
        [&](const std::vector<TimerRecord>& records) -> const TimerRecord* {
        for (const TimerRecord& record : records) {
            if (record.name == "Scene Passes") {
                return &record;
            }
            if (const TimerRecord* found = find_passes(record.children)) {
                return found;
            }
        }
        return nullptr;
    };
    const TimerRecord* scene_passes = find_passes(system->timer->records());
    ASSERT_NE(scene_passes, nullptr);
    std::vector<std::string> labels;
    for (const TimerRecord& record : scene_passes->children) {
        labels.push_back(record.name);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{
                  "skybox", "pass_pbr_opaque", "pass_pbr_translucent", "linearize_depth", "ssao",
                  "ssao_blur_h", "ssao_blur_v", "ssao_apply", "dof_downsample", "dof_bokeh",
                  "dof_near_prefilter", "dof_near_blur_h", "dof_near_composite", "motion_blur",
                  "bloom", "compose", "lens", "pass_gui"}));

    ASSERT_TRUE(renderer_->set_render_size(96, 40));
    check_sizes({kWidth, kHeight}, {96, 40});
    ASSERT_TRUE(rendering_system(*engine_));
    EXPECT_NEAR(camera_of(camera).aspect.ratio, 96.0f / 40.0f, 1e-6f);

    renderer_->set_render_follows_surface(false);
    window_->set_size(200, 120);
    engine_->resize(200, 120);
    check_sizes({200, 120}, {96, 40});
    ASSERT_TRUE(rendering_system(*engine_));
    EXPECT_EQ(renderer_->frame_counter(), 4u);
    ASSERT_TRUE(gpu::wait_for_queue(renderer_->instance(), renderer_->get_queue()));
    EXPECT_EQ(log.count("rendering"), settings_warnings) << "GPU errors were reported";
}

// A pass that fails leaves the list installed: the next frame runs it again.
TEST_F(FrameRenderingTest, AFailingPassStaysInstalled) {
    start(kWidth, kHeight, std::nullopt);
    add_camera(placed({0, 0, 0}));
    ASSERT_TRUE(rendering_system(*engine_));  // builds the graph

    class Failing final : public Pass {
      public:
        explicit Failing(int& draws) : draws_(draws) {}
        std::string get_label() const override { return "failing"; }
        Status init(ZuntRenderer&) override { return {}; }
        Status draw(const gpu::CommandEncoder&, ZuntRenderer&, const gpu::Texture&,
                    const gpu::TextureView&, const PassFrame&) override {
            ++draws_;
            return fail("failing pass refused");
        }

      private:
        int& draws_;
    };
    int draws = 0;
    std::vector<std::unique_ptr<Pass>> list;
    list.push_back(std::make_unique<Failing>(draws));
    ASSERT_TRUE(renderer_->set_passes(std::move(list)));
    for (int frame = 1; frame <= 2; ++frame) {
        Status failed = rendering_system(*engine_);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error()->display(), "failing pass refused");
        EXPECT_EQ(draws, frame);
    }
    EXPECT_EQ(renderer_->frame_counter(), 0u);
}

// --- Screenshots ------------------------------------------------------------------

// Clears the surface to the colour of its n-th draw; the second draw fails.
class ClearSequencePass final : public Pass {
  public:
    std::string get_label() const override { return "clear_sequence"; }
    Status init(ZuntRenderer&) override { return {}; }
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer&, const gpu::Texture&,
                const gpu::TextureView& surface_view, const PassFrame&) override {
        const int n = draws_++;
        if (n == 1) {
            return fail("second draw fails");
        }
        static const WGPUColor colors[] = {
            {0, 1, 0, 1}, {}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
        const WGPURenderPassColorAttachment attachment =
            pass_helpers::color_attachment(surface_view, WGPULoadOp_Clear, colors[n % 5]);
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderEnd(pass.get());
        return {};
    }

  private:
    int draws_ = 0;
};

// ZUNT_SCREENSHOT_FRAME 3: the third frame whose passes all succeeded, once.
// The surface is 100 wide: rows of 512 bytes read back, PNG rows of 400;
// the BGRA surface's bytes come out red, green, blue, alpha.
TEST_F(FrameRenderingTest, ScreenshotTakesTheChosenFrameOnceInRgbaOrder) {
    start(100, 20, "3");
    ASSERT_EQ(renderer_->get_surface_format(), WGPUTextureFormat_BGRA8UnormSrgb);
    std::vector<std::unique_ptr<Pass>> list;
    list.push_back(std::make_unique<ClearSequencePass>());
    ASSERT_TRUE(renderer_->set_passes(std::move(list)));
    const EntityHandle camera = add_camera(placed({0, 0, 0}));

    EXPECT_TRUE(render(camera));   // frame 1: green
    EXPECT_FALSE(render(camera));  // fails: not counted
    EXPECT_TRUE(render(camera));   // frame 2: blue
    EXPECT_FALSE(std::filesystem::exists(screenshot_));
    EXPECT_TRUE(render(camera));  // frame 3: red
    EXPECT_FALSE(renderer_->screenshot_settings().path);

    std::optional<testing::DecodedPng> png = testing::read_png_file(screenshot_);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 100u);
    EXPECT_EQ(png->height, 20u);
    EXPECT_EQ(png->rgba.size(), 400u * 20);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{99u, 19u}, std::pair{37u, 11u}}) {
        const uint8_t* p = png->pixel(x, y);
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                  (std::array<uint8_t, 4>{255, 0, 0, 255}));
    }

    std::filesystem::remove(screenshot_);
    EXPECT_TRUE(render(camera));  // frame 4: no second screenshot
    EXPECT_FALSE(std::filesystem::exists(screenshot_));
}

TEST_F(FrameRenderingTest, AScreenshotThatCannotBeWrittenIsLoggedAndTheFrameGoesOn) {
    screenshot_ = std::filesystem::path("/nonexistent_zunt_dir") / "shot.png";
    start(64, 64, "1");
    testing::LogCapture log;
    std::vector<std::unique_ptr<Pass>> list;
    list.push_back(std::make_unique<ClearSequencePass>());
    ASSERT_TRUE(renderer_->set_passes(std::move(list)));
    EXPECT_TRUE(render(add_camera(placed({0, 0, 0}))));
    EXPECT_EQ(log.count("rendering"), 1u);
    EXPECT_FALSE(renderer_->screenshot_settings().path);
    EXPECT_EQ(renderer_->frame_counter(), 1u);
}

// More translucent records than the per-draw buffer holds: the frames are
// drawn, and the line saying so comes once under "rendering" (then at most
// once a second), not once per frame under a target no default shows.
TEST_F(FrameRenderingTest, ExceedingThePerDrawCapacityIsLoggedOnceUnderRendering) {
    start(64, 64, std::nullopt, "MAX_ENTITIES=100100\n");
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    ASSERT_TRUE(quad) << quad.error()->display();
    Result<PBRMaterialHandle> glass = add_pbr_material(*engine_, PBRMaterial{.name = "glass"});
    ASSERT_TRUE(glass);
    // Zero scale: nothing to rasterise, every record still gathered.
    const uint32_t count = kPerDrawCapacity + 5;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 0, 5}, glm::vec3(0.0f)), *quad,
                                     *glass, 0.5f));
    }
    const EntityHandle camera = add_camera(placed({0, 0, 0}), 64, 64);
    use_scene_passes();

    testing::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 3; ++frame) {
        Status rendered = render(camera);
        ASSERT_TRUE(rendered) << rendered.error()->display();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
        if (line.find("per-draw capacity exceeded") != std::string::npos) {
            lines.push_back(line);
        }
    }
    ASSERT_GE(lines.size(), 1u);
    // One line, and one more for each further second the frames took.
    EXPECT_LE(lines.size(), 1 + size_t(took.count()));
    EXPECT_EQ(log.count("rendering"), lines.size());
    EXPECT_NE(lines[0].find("PassPBRTranslucent: per-draw capacity exceeded (needed=100005, "
                            "capacity=100000); the 5 records past the capacity are not drawn"),
              std::string::npos)
        << lines[0];
}

// A mesh or material no longer stored (its storage registered again, the
// documented way to drop resources) and a material the PBR passes cannot
// draw with: the frames are drawn, each such entity is left out with one
// warning under "rendering", which the default levels show. Registering
// again keeps the engine's own resources, so materials can still be added.
TEST_F(FrameRenderingTest, EntitiesOfDroppedOrUnfitResourcesAreLeftOutWithOneWarning) {
    start(64, 64, std::nullopt);
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    Result<PBRMaterialHandle> doomed = add_pbr_material(*engine_, PBRMaterial{.name = "doomed"});
    ASSERT_TRUE(quad && doomed);
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 0, 5}), *quad, *doomed));
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({1, 0, 5}), *quad, *doomed, 0.5f));
    ResourceManager& resources = engine_->resource_manager();
    const RendererMeshHandle gpu_quad = *resources.get_resource_handle<RendererMesh>("quad");
    const RendererMaterialHandle unlit =
        *resources.get_resource_handle<RendererMaterial>(default_resources::kUnlitMaterial);
    ASSERT_TRUE(scene_->spawn(placed({-1, 0, 5}), *PbrRenderableComponent::create(gpu_quad, unlit)));
    const EntityHandle camera = add_camera(placed({0, 0, 0}), 64, 64);
    use_scene_passes();

    testing::LogCapture log;
    auto render_frames = [&] {
        for (int frame = 0; frame < 2; ++frame) {
            Status rendered = render(camera);
            ASSERT_TRUE(rendered) << rendered.error()->display();
        }
    };
    // The warnings so far, in order, each once.
    const std::string expected[] = {
        "PassPBROpaque: material \"zunt_engine_default_unlit_material\" is not made for the PBR "
        "layout",
        "PassPBROpaque: the render key of entity index 1 names material (version 1, index 3), "
        "which is not stored (removed, or its type registered again)",
        "PassPBRTranslucent: the render key of entity index 2 names material (version 1, index "
        "3), which is not stored",
    };
    auto expect_warnings = [&](size_t count) {
        ASSERT_EQ(log.lines.size(), count);
        EXPECT_EQ(log.count("rendering"), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_NE(log.lines[i].find(expected[i]), std::string::npos) << log.lines[i];
        }
    };
    render_frames();
    expect_warnings(1);

    ASSERT_TRUE(resources.register_resource_type<RendererMaterial>(10));
    ASSERT_TRUE(resources.register_resource_type<Texture>(10));
    render_frames();
    expect_warnings(3);

    // The default textures, shaders and materials stayed.
    Result<PBRMaterialHandle> after = add_pbr_material(*engine_, PBRMaterial{.name = "after"});
    ASSERT_TRUE(after) << after.error()->display();
    EXPECT_TRUE(resources.get_resource_handle<Texture>(default_resources::kNormalTexture));
    ASSERT_TRUE(spawn_pbr_object(*engine_, *scene_, placed({0, 1, 5}), *quad, *after));
    render_frames();
    expect_warnings(3);
}

// --- Game API ---------------------------------------------------------------------

TEST_F(FrameRenderingTest, GameApiRefusesWhatThePbrPassesCannotDraw) {
    start(64, 64, std::nullopt);
    testing::NoColour no_colour;
    Result<MeshHandle> quad = add_mesh(*engine_, "quad", quad_vertices(), kQuadIndices);
    ASSERT_TRUE(quad);
    const ResourceManager& resources = engine_->resource_manager();
    EXPECT_EQ((*resources.get_resource<RendererMesh>(
                   *resources.get_resource_handle<RendererMesh>("quad")))
                  ->index_count,
              6u);

    // A mesh whose index names no vertex, a file that is not there, a file
    // without the cooked extension.
    Result<MeshHandle> broken = add_mesh(*engine_, "broken", quad_vertices(), {0, 1, 4});
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error()->display().find("index 4 at position 2 is not below the 4 vertices"),
              std::string::npos)
        << broken.error()->display();
    // What the asset cooker refuses: a vertex value that is not finite, a
    // mesh without triangles.
    std::vector<MeshVertex> not_finite = quad_vertices();
    not_finite[2].position.y = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<MeshVertex> vertices;
        std::vector<uint32_t> indices;
        const char* said;
    } refused_meshes[] = {
        {"nan", not_finite, kQuadIndices, "Mesh \"nan\": vertex 2 has a position that is not finite"},
        {"empty", {}, {}, "Mesh \"empty\": the mesh has no triangles (0 vertices, 0 indices)"},
        {"no_indices", quad_vertices(), {}, "the mesh has no triangles (4 vertices, 0 indices)"},
    };
    for (const auto& c : refused_meshes) {
        Result<MeshHandle> mesh = add_mesh(*engine_, c.name, c.vertices, c.indices);
        ASSERT_FALSE(mesh) << c.name;
        EXPECT_NE(mesh.error()->display().find(c.said), std::string::npos)
            << mesh.error()->display();
        EXPECT_FALSE(resources.get_resource_handle<RendererMesh>(c.name)) << c.name;
    }
    Result<MeshHandle> missing = load_mesh(*engine_, "missing", "models/missing.cooked_mesh");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error()->display().find("models/missing.cooked_mesh"), std::string::npos)
        << missing.error()->display();
    Result<MeshHandle> obj = load_mesh(*engine_, "obj", "models/uncooked.obj");
    ASSERT_FALSE(obj);

    // The unlit material's shader lacks the PBR layout; the lit one has it.
    const MaterialHandle unlit =
        *resources.get_resource_handle<Material>(default_resources::kUnlitMaterial);
    Result<PbrRenderableComponent> refused = make_pbr_renderable(*engine_, *quad, unlit);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error()->display().find("zunt_engine_default_unlit_shader"),
              std::string::npos);
    const MaterialHandle lit =
        *resources.get_resource_handle<Material>(default_resources::kLitMaterial);
    EXPECT_TRUE(make_pbr_renderable(*engine_, *quad, lit));

    // A texture of the wrong kind in a slot.
    const TextureHandle normal_map =
        *resources.get_resource_handle<Texture>(default_resources::kNormalTexture);
    Result<PBRMaterialHandle> wrong =
        add_pbr_material(*engine_, PBRMaterial{.name = "wrong", .base_color_texture = normal_map});
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error()->display().find(
                  EngineError::WrongTextureType("Normal", "color", "Color").display()),
              std::string::npos)
        << wrong.error()->display();

    // A PBR material's GPU twin is drawn with the PBR layout.
    Result<PBRMaterialHandle> good = add_pbr_material(*engine_, PBRMaterial{.name = "good"});
    ASSERT_TRUE(good);
    Result<PbrRenderableComponent> renderable = make_pbr_renderable(*engine_, *quad, *good, 0.25f);
    ASSERT_TRUE(renderable);
    EXPECT_EQ(renderable->opacity, 0.25f);
    const RenderKeyParts key = unpack_render_key(renderable->render_key);
    EXPECT_EQ(key.material_index, resources.get_resource_handle<RendererMaterial>("good")->index);
}

}  // namespace
}  // namespace zunt
