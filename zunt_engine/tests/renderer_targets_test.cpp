// The renderer built for a real window (under Xvfb): construction, surface
// and render sizes, render targets re-created under their handles, views,
// cameras, the one-shot flags, the optional features masked off, and the
// pass list.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "ecs/scene.hpp"
#include "engine_test_support.hpp"
#include "graphics/renderer.hpp"
#include "renderer_test_support.hpp"
#include "resources/default_resources.hpp"
#include "resources/default_shaders.hpp"
#include "resources/resource_manager.hpp"

namespace zunt {
namespace {

using testing::make_test_window;
using testing::window_config;

// Integration tests that build a full Renderer on a real window and GPU adapter, then check its
// surface, render targets, views, cameras, one-shot flags, optional features and pass list. The
// fixture skips when no display is present, prepares the process for GPU use and opens a 64x48
// window, which make() shares with each renderer it builds. Helper functions read a target's size
// and raw texture through the renderer's texture map. Tests compare these before and after a
// resize to tell whether a target was re-created. ClearPass records each init and draw in a
// journal owned by the test, so the order of pass calls can be asserted.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// Fixture for every test here; when SetUp skips, the test body never runs.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked first so that a run without a display skips before any window is made.
        ZUNT_SKIP_WITHOUT_DISPLAY();
        gpu::testing_support::prepare_gpu_test_process();
        window_ = make_test_window(kWidth, kHeight);
        ASSERT_TRUE(window_);
    }

    // Returns null after recording a failure, so callers ASSERT_TRUE on the result before using
    // it. The options default to none.
    std::unique_ptr<Renderer> make(RendererOptions options = {}) {
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(window_.share(), window_config(kWidth, kHeight), options);
        EXPECT_TRUE(renderer.has_value()) << renderer.error()->display();
        return renderer ? std::move(*renderer) : nullptr;
    }

    platform::WindowRef window_;
};

// A handle the renderer cannot resolve reads as a default extent rather than failing, so a dead
// handle shows up as a size mismatch.
Extent2D size_of(const Renderer& renderer, RendererTextureHandle handle) {
    const RendererTexture* texture = renderer.texture(handle);
    if (texture == nullptr) {
        return {};
    }
    return {wgpuTextureGetWidth(texture->texture.get()),
            wgpuTextureGetHeight(texture->texture.get())};
}

// The raw pointer is only compared, never used: a different pointer after a resize means the
// target was re-created.
WGPUTexture raw_of(const Renderer& renderer, RendererTextureHandle handle) {
    const RendererTexture* texture = renderer.texture(handle);
    return texture == nullptr ? nullptr : texture->texture.get();
}

TEST_F(RendererTest, IsBuiltForTheWindowAndConfiguresItsSurface) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    // Xvfb offers Bgra8UnormSrgb and Bgra8Unorm.
    EXPECT_EQ(renderer->get_surface_format(), WGPUTextureFormat_BGRA8UnormSrgb);
    const WGPUSurfaceConfiguration& config = renderer->surface_configuration();
    EXPECT_EQ(config.format, WGPUTextureFormat_BGRA8UnormSrgb);
    EXPECT_EQ(config.usage, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    EXPECT_EQ(config.presentMode, WGPUPresentMode_Fifo);
    EXPECT_EQ(config.alphaMode, WGPUCompositeAlphaMode_Auto);
    EXPECT_EQ(config.viewFormatCount, 0u);
    EXPECT_EQ(renderer->get_surface_size(), (Extent2D{kWidth, kHeight}));
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{kWidth, kHeight}));
    // A fresh renderer has drawn no frame and is not exporting video.
    EXPECT_EQ(renderer->frame_counter(), 0u);
    EXPECT_FALSE(renderer->video_export_active());

    // Every optional feature the software adapter offers is on the device.
    for (WGPUFeatureName feature :
         {WGPUFeatureName_DepthClipControl, WGPUFeatureName_Float32Filterable}) {
        EXPECT_TRUE(renderer->has_feature(feature)) << int(feature);
    }

    // Shared references: the window and the camera layout.
    const uint32_t references = window_->reference_count();
    platform::WindowRef window = renderer->get_window();
    EXPECT_EQ(window.get(), window_.get());
    EXPECT_EQ(window_->reference_count(), references + 1);
    gpu::BindGroupLayout layout = renderer->get_camera_bind_group_layout();
    EXPECT_TRUE(layout);
    EXPECT_EQ(wgpuBufferGetSize(renderer->get_engine_parameters().buffer.get()), 32u);

    // The window and the layout outlive the renderer, which held two
    // references (its own and its surface's).
    renderer.reset();
    EXPECT_EQ(window_->reference_count(), references - 1);
    // Worked count: references was 3 (the fixture, the renderer and its surface). The local copy
    // adds one and the reset removes two, which leaves the fixture's reference and the local copy,
    // 2 in all.
    EXPECT_EQ(window_->reference_count(), 2u);
}

// Errors arrive in a fixed order. A config without WINDOW_HEIGHT is reported before the empty
// window is looked at, and the empty window is reported before any adapter is requested.
TEST_F(RendererTest, ConstructionFailsOnTheWindowSizeFirstThenOnTheSurface) {
    Result<std::unique_ptr<Renderer>> no_size =
        Renderer::create(platform::WindowRef{}, EngineConfig::from_ini("WINDOW_WIDTH=64\n"));
    ASSERT_FALSE(no_size.has_value());
    EXPECT_EQ(no_size.error()->display(), "WINDOW_HEIGHT not found in config");

    Result<std::unique_ptr<Renderer>> no_window =
        Renderer::create(platform::WindowRef{}, window_config(kWidth, kHeight));
    ASSERT_FALSE(no_window.has_value());
    EXPECT_EQ(no_window.error()->display(),
              "Failed to create surface: No window to make a GPU surface for");

    // A back-end this machine lacks: no adapter.
    setenv("ZUNT_GPU_BACKEND", "METAL", 1);
    Result<std::unique_ptr<Renderer>> no_adapter =
        Renderer::create(window_.share(), window_config(kWidth, kHeight));
    unsetenv("ZUNT_GPU_BACKEND");
    ASSERT_FALSE(no_adapter.has_value());
    const std::string text = no_adapter.error()->display();
    // rfind at position 0 is a prefix test, so the message may continue past the quoted text.
    EXPECT_EQ(text.rfind("Failed to request adapter: No GPU adapter on the Metal back-end "
                         "(chosen by ZUNT_GPU_BACKEND=METAL)",
                         0),
              0u)
        << text;

    // The interface's constructor is the same path.
    Result<std::unique_ptr<ZuntRenderer>> through_interface =
        ZuntRenderer::create(window_.share(), window_config(kWidth, kHeight));
    ASSERT_TRUE(through_interface.has_value()) << through_interface.error()->display();
    EXPECT_EQ((*through_interface)->get_surface_size(), (Extent2D{kWidth, kHeight}));
}

// One target of every size kind and a depth texture.
struct Targets {
    // Declared in the same order that raws() lists them, so index 0 is the fixed target in the
    // comparisons below.
    RendererTextureHandle fixed, surface, half_surface, render, quarter_render, depth;
};

// Creates five RGBA16Float colour targets, one per size kind, plus a depth texture. A failed
// creation records a failure and leaves a default handle, which the size helpers read as an empty
// extent.
Targets make_targets(Renderer& renderer) {
    using K = PassTextureSizeKind;
    auto target = [&](const char* name, PassTextureSize size) {
        Result<RendererTextureHandle> handle =
            renderer.create_render_target({name, size, WGPUTextureFormat_RGBA16Float});
        EXPECT_TRUE(handle.has_value()) << handle.error()->display();
        return handle.value_or(RendererTextureHandle{});
    };
    Targets t;
    t.fixed = target("fixed", {K::Fixed, 0, 0});
    t.surface = target("surface", {K::Surface, 0, 0});
    t.half_surface = target("half_surface", {K::SurfaceDiv, 2, 0});
    t.render = target("render", {K::Render, 0, 0});
    t.quarter_render = target("quarter_render", {K::RenderDiv, 4, 0});
    Result<RendererTextureHandle> depth = renderer.create_depth_texture("scene_depth");
    EXPECT_TRUE(depth.has_value()) << depth.error()->display();
    t.depth = depth.value_or(RendererTextureHandle{});
    return t;
}

// Keyed by name so that a mismatch printed by EXPECT_EQ names the target that went wrong.
std::map<std::string, Extent2D> sizes(const Renderer& renderer, const Targets& t) {
    return {{"fixed", size_of(renderer, t.fixed)},
            {"surface", size_of(renderer, t.surface)},
            {"half_surface", size_of(renderer, t.half_surface)},
            {"render", size_of(renderer, t.render)},
            {"quarter_render", size_of(renderer, t.quarter_render)},
            {"depth", size_of(renderer, t.depth)}};
}

std::vector<WGPUTexture> raws(const Renderer& renderer, const Targets& t) {
    return {raw_of(renderer, t.fixed),          raw_of(renderer, t.surface),
            raw_of(renderer, t.half_surface),   raw_of(renderer, t.render),
            raw_of(renderer, t.quarter_render), raw_of(renderer, t.depth)};
}

TEST_F(RendererTest, ResizeRecreatesFollowingTargetsUnderTheirHandles) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    const Targets t = make_targets(*renderer);
    // The depth texture counts as resizable; it follows the render size.
    EXPECT_EQ(renderer->resizable_target_count(), 5u);  // all but the fixed one
    // Worked sizes: the fixed 0x0 target is raised to 1x1. half_surface is 64/2 by 48/2 = 32x24,
    // and quarter_render is 64/4 by 48/4 = 16x12.
    EXPECT_EQ(sizes(*renderer, t), (std::map<std::string, Extent2D>{{"fixed", {1, 1}},
                                                                    {"surface", {64, 48}},
                                                                    {"half_surface", {32, 24}},
                                                                    {"render", {64, 48}},
                                                                    {"quarter_render", {16, 12}},
                                                                    {"depth", {64, 48}}}));
    EXPECT_EQ(wgpuTextureGetFormat(renderer->texture(t.depth)->texture.get()),
              WGPUTextureFormat_Depth32Float);

    // A zero dimension changes nothing at all.
    const std::vector<WGPUTexture> before = raws(*renderer, t);
    // Each call has one zero side. Neither call changes the sizes or any texture pointer.
    renderer->resize(0, 600);
    renderer->resize(600, 0);
    EXPECT_EQ(renderer->get_surface_size(), (Extent2D{64, 48}));
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{64, 48}));
    EXPECT_EQ(raws(*renderer, t), before);

    const gpu::TextureView* old_view = renderer->get_render_target_view(t.surface);
    ASSERT_NE(old_view, nullptr);
    // The raw handle is copied now because a resize replaces the stored view.
    const WGPUTextureView old_raw_view = old_view->get();
    renderer->resize(128, 96);
    EXPECT_EQ(renderer->get_surface_size(), (Extent2D{128, 96}));
    EXPECT_EQ(renderer->surface_configuration().width, 128u);
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{128, 96}));
    EXPECT_EQ(sizes(*renderer, t), (std::map<std::string, Extent2D>{{"fixed", {1, 1}},
                                                                    {"surface", {128, 96}},
                                                                    {"half_surface", {64, 48}},
                                                                    {"render", {128, 96}},
                                                                    {"quarter_render", {32, 24}},
                                                                    {"depth", {128, 96}}}));
    const std::vector<WGPUTexture> after = raws(*renderer, t);
    EXPECT_EQ(after[0], before[0]) << "the fixed target is not re-created";
    // Every entry from index 1 on is a target that follows a size, depth included, and each must
    // have a new texture.
    for (size_t i = 1; i < after.size(); ++i) {
        EXPECT_NE(after[i], before[i]) << "target " << i << " kept its old texture";
    }
    // The stored view is the new texture's.
    EXPECT_NE(renderer->get_render_target_view(t.surface)->get(), old_raw_view);
    EXPECT_EQ(renderer->texture(t.surface)->name, "surface");

    // A window larger than any texture may be is drawn at the largest size.
    renderer->resize(kMaxSurfaceDimension + 808, 40);
    EXPECT_EQ(renderer->get_surface_size(), (Extent2D{kMaxSurfaceDimension, 40}));
    EXPECT_EQ(sizes(*renderer, t).at("surface"), (Extent2D{kMaxSurfaceDimension, 40}));
}

TEST_F(RendererTest, WithRenderNotFollowingTheSurfaceOnlySurfaceTargetsResize) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    const Targets t = make_targets(*renderer);
    // With following turned off, a resize changes only surface-kind targets. half_surface becomes
    // 96/2 by 72/2 = 48x36, while render, quarter_render and depth keep their 64x48-based sizes.
    renderer->set_render_follows_surface(false);
    renderer->resize(96, 72);
    EXPECT_EQ(renderer->get_surface_size(), (Extent2D{96, 72}));
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{64, 48}));
    EXPECT_EQ(sizes(*renderer, t), (std::map<std::string, Extent2D>{{"fixed", {1, 1}},
                                                                    {"surface", {96, 72}},
                                                                    {"half_surface", {48, 36}},
                                                                    {"render", {64, 48}},
                                                                    {"quarter_render", {16, 12}},
                                                                    {"depth", {64, 48}}}));

    // The render size on its own; the current size or a zero dimension
    // re-creates nothing.
    ASSERT_TRUE(renderer->set_render_size(40, 20).has_value());
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{40, 20}));
    EXPECT_EQ(sizes(*renderer, t), (std::map<std::string, Extent2D>{{"fixed", {1, 1}},
                                                                    {"surface", {96, 72}},
                                                                    {"half_surface", {48, 36}},
                                                                    {"render", {40, 20}},
                                                                    {"quarter_render", {10, 5}},
                                                                    {"depth", {40, 20}}}));
    const std::vector<WGPUTexture> before = raws(*renderer, t);
    ASSERT_TRUE(renderer->set_render_size(40, 20).has_value());
    ASSERT_TRUE(renderer->set_render_size(0, 20).has_value());
    ASSERT_TRUE(renderer->set_render_size(40, 0).has_value());
    EXPECT_EQ(raws(*renderer, t), before);
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{40, 20}));
}

// A render size no texture can have is refused before anything changes: the
// size, every target and the next valid change stay as they were.
TEST_F(RendererTest, RenderSizeLargerThanAnyTextureIsRefusedAndChangesNothing) {
    // The snapshot is taken after following is turned off, so only set_render_size could change
    // anything below.
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    const Targets t = make_targets(*renderer);
    renderer->set_render_follows_surface(false);
    const std::vector<WGPUTexture> before = raws(*renderer, t);
    const std::map<std::string, Extent2D> sizes_before = sizes(*renderer, t);
    // One side over the limit by one, then the other side, then both well over. Each is refused,
    // and the message names the size that stays in force.
    for (const Extent2D size : {Extent2D{kMaxSurfaceDimension + 1, 20},
                                Extent2D{20, kMaxSurfaceDimension + 1}, Extent2D{9000, 9000}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        // A Status holds a value only on success, so here it must hold the error.
        Status refused = renderer->set_render_size(size.width, size.height);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error()->display(),
                  fmt::format("Cannot set the render size to {}x{}: textures are at most 8192 "
                              "pixels a side; the render size stays 64x48",
                              size.width, size.height));
        EXPECT_EQ(renderer->get_render_size(), (Extent2D{64, 48}));
        EXPECT_EQ(raws(*renderer, t), before);
        EXPECT_EQ(sizes(*renderer, t), sizes_before);
    }
    // A valid size afterwards still applies and re-creates render and depth, so the refusals left
    // no partial change behind.
    ASSERT_TRUE(renderer->set_render_size(32, 16).has_value());
    EXPECT_EQ(renderer->get_render_size(), (Extent2D{32, 16}));
    EXPECT_EQ(sizes(*renderer, t).at("render"), (Extent2D{32, 16}));
    EXPECT_EQ(sizes(*renderer, t).at("depth"), (Extent2D{32, 16}));
}

TEST_F(RendererTest, ViewsOfDeadHandlesAreEmpty) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    Result<RendererTextureHandle> target = renderer->create_render_target(
        {"ldr", {PassTextureSizeKind::Render, 0, 0}, WGPUTextureFormat_RGBA8Unorm});
    ASSERT_TRUE(target.has_value());
    const RendererTextureHandle handle = *target;
    // Same index with a newer version: the slot exists, but the handle no longer matches it.
    const RendererTextureHandle stale{handle.version + 2, handle.index};
    // An index that this test never created.
    const RendererTextureHandle unknown{1, 77};

    const gpu::TextureView* stored = renderer->get_render_target_view(handle);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, renderer->get_render_target_view(handle)) << "no new view per lookup";
    EXPECT_EQ(renderer->get_render_target_view(stale), nullptr);
    EXPECT_EQ(renderer->get_render_target_view(unknown), nullptr);
    EXPECT_EQ(renderer->get_render_target_view(kNullRendererTexture), nullptr);

    // get_texture_view returns an owned view on each call, unlike get_render_target_view, which
    // returns a pointer to the one stored view.
    std::optional<gpu::TextureView> first = renderer->get_texture_view(handle);
    std::optional<gpu::TextureView> second = renderer->get_texture_view(handle);
    // Each call hands out its own reference (the library may share the
    // object behind equal views).
    ASSERT_TRUE(first && second && first->get() && second->get());
    // Dropping one reference must leave the other view usable.
    first.reset();
    EXPECT_TRUE(second->get() != nullptr);
    EXPECT_FALSE(renderer->get_texture_view(stale).has_value());
    EXPECT_FALSE(renderer->get_texture_view(unknown).has_value());

    // A caller's view may outlive the renderer.
    renderer.reset();
    // The last caller reference is released after the renderer is gone.
    second.reset();
}

TEST_F(RendererTest, TexturesFromPixelsGoIntoTheTextureMap) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    // One RGBA8 pixel, exactly 4 bytes, as the only mip level.
    const std::array<uint8_t, 4> grey = {77, 77, 77, 255};
    const std::span<const uint8_t> levels[] = {grey};
    const RendererTextureHandle handle = renderer->create_texture_from_pixels(
        "zunt_engine_default_ibl_diffuse", levels, 1, 1, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_NE(renderer->texture(handle), nullptr);
    EXPECT_EQ(renderer->texture(handle)->name, "zunt_engine_default_ibl_diffuse");
    EXPECT_NE(renderer->get_render_target_view(handle), nullptr);
    // Not a target: a resize leaves it alone.
    const WGPUTexture raw = raw_of(*renderer, handle);
    // 80x60 re-creates every target that follows a size, but this texture keeps the same pointer.
    renderer->resize(80, 60);
    EXPECT_EQ(raw_of(*renderer, handle), raw);
}

TEST_F(RendererTest, BuffersAreNeverMappedAtCreation) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    gpu::Buffer buffer = renderer->create_buffer("bloom_parameters", 64,
                                                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(wgpuBufferGetSize(buffer.get()), 64u);
    EXPECT_EQ(wgpuBufferGetUsage(buffer.get()), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(wgpuBufferGetMapState(buffer.get()), WGPUBufferMapState_Unmapped);
    // A buffer with no label is accepted and keeps its requested size.
    gpu::Buffer unlabelled = renderer->create_buffer(std::nullopt, 16, WGPUBufferUsage_Vertex);
    EXPECT_EQ(wgpuBufferGetSize(unlabelled.get()), 16u);
}

TEST_F(RendererTest, CamerasLiveInTheCameraMapUntilDestroyed) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    Result<RendererCameraHandle> first = renderer->create_camera();
    Result<RendererCameraHandle> second = renderer->create_camera();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(*first, *second);
    ASSERT_NE(renderer->camera(*first), nullptr);
    EXPECT_EQ(renderer->camera(*first)->block, RendererCamera::initial_block());
    // Destroying one camera makes its handle resolve to null and leaves the other camera alive.
    renderer->destroy_camera(*first);
    EXPECT_EQ(renderer->camera(*first), nullptr);
    EXPECT_NE(renderer->camera(*second), nullptr);
}

using RendererDeathTest = RendererTest;

TEST_F(RendererDeathTest, DestroyingADeadCameraStopsTheProgram) {
    // The threadsafe style re-executes the test program up to the death statement instead of
    // forking a process that already holds window and GPU state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The renderer is built inside the statement, so the child does the whole sequence. The second
    // destroy of the same handle ends it, and the message names that handle's version 1 and index
    // 1.
    EXPECT_DEATH(
        {
            std::unique_ptr<Renderer> renderer = make();
            Result<RendererCameraHandle> camera = renderer->create_camera();
            renderer->destroy_camera(*camera);
            renderer->destroy_camera(*camera);
        },
        "destroy_camera: no camera with version 1 and index 1");
}

void make_short_texture(Renderer& renderer) {
    // Three bytes for a 1x1 RGBA8 level that needs four, so creation cannot succeed. The result is
    // discarded because the program never gets past the call.
    const std::array<uint8_t, 3> short_pixel = {1, 2, 3};
    const std::span<const uint8_t> levels[] = {short_pixel};
    (void)renderer.create_texture_from_pixels("short", levels, 1, 1, WGPUTextureFormat_RGBA8Unorm);
}

TEST_F(RendererDeathTest, ATextureFromPixelsThatCannotBeMadeStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parentheses are escaped because EXPECT_DEATH treats the expected text as a regular
    // expression.
    EXPECT_DEATH(make_short_texture(*make()),
                 "create_texture_from_pixels failed: Texture \"short\": level 0 has 3 bytes "
                 "\\(4 needed\\)");
}

TEST_F(RendererTest, ViewportOverrideAndMotionHistoryReset) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    // Without an override the argument comes back bit for bit, NaN and -0
    // included.
    const Viewport odd{-0.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f,
                       std::numeric_limits<float>::denorm_min()};
    const Viewport resolved = renderer->resolve_render_viewport(odd);
    // memcmp rather than ==, because NaN never compares equal and -0 compares equal to +0. Only a
    // byte comparison proves the value came back untouched.
    EXPECT_EQ(std::memcmp(&resolved, &odd, sizeof(Viewport)), 0);
    renderer->set_render_viewport_override(Viewport{0.5f, 0.0f, 0.5f, 1.0f});
    // With an override set, x and width come from the override whatever the argument, even a NaN
    // one.
    for (const Viewport& v : {odd, Viewport{}}) {
        const Viewport got = renderer->resolve_render_viewport(v);
        EXPECT_EQ(got.x, 0.5f);
        EXPECT_EQ(got.width, 0.5f);
    }
    renderer->set_render_viewport_override(std::nullopt);
    EXPECT_EQ(renderer->resolve_render_viewport(Viewport{}).x, 0.0f);

    // The reset flag is one-shot: two requests still give a single true, and taking it clears it.
    EXPECT_FALSE(renderer->take_motion_history_reset());
    renderer->reset_motion_history();
    renderer->reset_motion_history();
    EXPECT_TRUE(renderer->take_motion_history_reset());
    EXPECT_FALSE(renderer->take_motion_history_reset());
}

TEST_F(RendererTest, ReadsTheScreenshotSettingsAtConstruction) {
    setenv(kScreenshotVariable, "/tmp/zunt_renderer_shot.png", 1);
    setenv(kScreenshotFrameVariable, "+25", 1);
    std::unique_ptr<Renderer> renderer = make();
    // Unset right after construction, so the second renderer below sees neither variable. This
    // shows the settings are read when a renderer is built.
    unsetenv(kScreenshotVariable);
    unsetenv(kScreenshotFrameVariable);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->screenshot_settings().path,
              std::optional<std::string>("/tmp/zunt_renderer_shot.png"));
    EXPECT_EQ(renderer->screenshot_settings().frame, 25u);
    std::unique_ptr<Renderer> without = make();
    EXPECT_FALSE(without->screenshot_settings().path.has_value());
    EXPECT_EQ(without->screenshot_settings().frame, 10u);
}

// With every optional feature masked off: default shaders and float
// textures still work.
TEST_F(RendererTest, WorksWithTheOptionalFeaturesMaskedOff) {
    RendererOptions options;
    // Masks every feature in the optional list, so has_feature must be false for each of them.
    options.masked_features.assign(kOptionalDeviceFeatures.begin(), kOptionalDeviceFeatures.end());
    std::unique_ptr<Renderer> renderer = make(options);
    ASSERT_TRUE(renderer);
    for (WGPUFeatureName feature : kOptionalDeviceFeatures) {
        EXPECT_FALSE(renderer->has_feature(feature)) << int(feature);
    }
    // Both default shaders must still compile with those features off.
    const std::pair<std::string_view, std::string_view> shaders[] = {
        {default_resources::kLitShader, default_shaders::kLitFragmentWgsl},
        {default_resources::kUnlitShader, default_shaders::kUnlitFragmentWgsl},
    };
    for (const auto& [name, fragment] : shaders) {
        // Picks the lit or unlit texture and parameter slot tables to match the shader.
        const bool lit = name == default_resources::kLitShader;
        Result<RendererShader> shader = renderer->create_shader_struct(
            name, default_shaders::kVertexWgsl, fragment,
            lit ? default_resources::lit_texture_slots() : default_resources::unlit_texture_slots(),
            lit ? default_resources::lit_parameter_slots()
                : default_resources::unlit_parameter_slots(),
            true, true);
        ASSERT_TRUE(shader.has_value()) << shader.error()->display();
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const std::span<const uint8_t> levels[] = {
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(white), sizeof(white))};
    const RendererTextureHandle equirect = renderer->create_texture_from_pixels(
        default_resources::kEquirect, levels, 1, 1, WGPUTextureFormat_RGBA32Float);
    // Without Float32Filterable, the 32-bit float request is stored as RGBA16Float, as
    // filterable_texture_format maps it.
    EXPECT_EQ(wgpuTextureGetFormat(renderer->texture(equirect)->texture.get()),
              WGPUTextureFormat_RGBA16Float);

    // A pass's pipeline that asks for unclipped depth builds as well.
    const std::string code = R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.5, 1.0);
}
@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";
    PipelineV2Desc desc;
    desc.label = "pass_shadow_pipeline";
    desc.vertex_wgsl = code;
    desc.fragment_wgsl = code;
    WGPUColorTargetState target{};
    target.format = renderer->get_surface_format();
    target.writeMask = WGPUColorWriteMask_All;
    desc.color_targets = {target};
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    // In WebGPU, unclippedDepth depends on the DepthClipControl feature, which is masked here; the
    // pipeline is still expected to build.
    desc.primitive.unclippedDepth = 1;
    WGPUDepthStencilState depth{};
    depth.format = kDepthFormat;
    depth.depthWriteEnabled = WGPUOptionalBool_True;
    depth.depthCompare = WGPUCompareFunction_Less;
    depth.stencilFront.compare = WGPUCompareFunction_Always;
    depth.stencilBack.compare = WGPUCompareFunction_Always;
    desc.depth_stencil = depth;
    desc.multisample.count = 1;
    // All samples are enabled for the single-sample target.
    desc.multisample.mask = 0xFFFFFFFFu;
    Result<PipelineV2> pipeline = renderer->create_pipeline_v2(desc);
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error()->display();
}

// A pass that clears the surface to a colour, and can be told to fail.
class ClearPass final : public Pass {
  public:
    // The journal is held by reference, so it must outlive the pass; here it is a local of the
    // test.
    ClearPass(std::vector<std::string>& journal, std::string label, bool fail_init, bool fail_draw)
        : journal_(journal),
          label_(std::move(label)),
          fail_init_(fail_init),
          fail_draw_(fail_draw) {}
    std::string get_label() const override { return label_; }
    Status init(ZuntRenderer&) override {
        // Logged before the failure decision, so a failed init still appears in the journal.
        journal_.push_back("init " + label_);
        if (fail_init_) {
            return fail("init of " + label_ + " failed");
        }
        return {};
    }
    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer&, const gpu::Texture&,
                const gpu::TextureView& surface_view, const PassFrame&) override {
        journal_.push_back("draw " + label_);
        if (fail_draw_) {
            return fail("draw of " + label_ + " failed");
        }
        // The only work recorded is a render pass that clears the surface view and ends at once.
        WGPURenderPassColorAttachment attachment =
            gpu::testing_support::clear_attachment(surface_view, WGPUColor{0.0, 0.5, 1.0, 1.0});
        WGPURenderPassDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu(label_);
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
        wgpuRenderPassEncoderEnd(pass.get());
        return {};
    }

  private:
    std::vector<std::string>& journal_;
    std::string label_;
    bool fail_init_;
    bool fail_draw_;
};

TEST_F(RendererTest, PassListIsInstalledWhenEveryInitSucceedsAndDrawsEachFrame) {
    std::unique_ptr<Renderer> renderer = make();
    ASSERT_TRUE(renderer);
    std::vector<std::string> journal;
    auto list = [&](std::vector<std::tuple<const char*, bool, bool>> passes) {
        std::vector<std::unique_ptr<Pass>> made;
        for (const auto& [label, fail_init, fail_draw] : passes) {
            made.push_back(std::make_unique<ClearPass>(journal, label, fail_init, fail_draw));
        }
        return made;
    };
    ASSERT_TRUE(renderer->set_passes(list({{"clear", false, false}})).has_value());
    // b's init fails, so none of a, b or c is installed and the earlier clear list stays active.
    // c's init is never called, because initialisation stops at the first failure.
    Status refused =
        renderer->set_passes(list({{"a", false, false}, {"b", true, false}, {"c", false, false}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error()->display(), "init of b failed");

    Scene scene("test_scene", 16);
    GlobalComponents globals;
    ResourceManager resources;
    // Two frames, each with its own timer opened on the Render context.
    for (int frame = 0; frame < 2; ++frame) {
        Timer timer;
        timer.begin_context("Render");
        Status rendered = renderer->render(EntityHandle{}, scene, globals, timer, resources, 16.0f);
        ASSERT_TRUE(rendered.has_value()) << rendered.error()->display();
    }
    EXPECT_EQ(renderer->frame_counter(), 2u);
    // The refused list's inits appear, but every draw belongs to clear, and each successful render
    // adds one to the frame counter.
    EXPECT_EQ(journal, (std::vector<std::string>{"init clear", "init a", "init b", "draw clear",
                                                 "draw clear"}));

    // A failing draw: no frame counted, the list stays.
    ASSERT_TRUE(renderer->set_passes(list({{"broken", false, true}})).has_value());
    Timer timer;
    Status failed = renderer->render(EntityHandle{}, scene, globals, timer, resources, 16.0f);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error()->display(), "draw of broken failed");
    EXPECT_EQ(renderer->frame_counter(), 2u);
    // The failing list is kept, so the next frame calls the same pass again and fails the same
    // way.
    Status again = renderer->render(EntityHandle{}, scene, globals, timer, resources, 16.0f);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(journal.back(), "draw broken");
}

// A surface that reports itself lost or outdated is configured again, once,
// at its current size, and the frame is drawn; one that stays so after that
// skips the frame with its error, as before.
TEST_F(RendererTest, ALostOrOutdatedSurfaceIsConfiguredAgainAndTheFrameDrawn) {
    struct Case {
        WGPUSurfaceGetCurrentTextureStatus status;
        const char* state;
        RendererError::Kind kind_when_it_stays;
    };
    const Case cases[] = {
        {WGPUSurfaceGetCurrentTextureStatus_Outdated, "outdated",
         RendererError::Kind::SurfaceOther},
        {WGPUSurfaceGetCurrentTextureStatus_Lost, "lost", RendererError::Kind::SurfaceLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // How many of the next acquisitions report the case's status.
        int failing = 0;
        int asked = 0;
        RendererOptions options;
        // Injected acquisition: while failing is positive, it returns a frame carrying only the
        // case's status; otherwise it returns the real surface texture. asked counts every call.
        options.acquire_surface_texture = [&](WGPUSurface surface) {
            ++asked;
            if (failing > 0) {
                --failing;
                gpu::SurfaceFrame frame;
                frame.status = c.status;
                return frame;
            }
            return gpu::acquire_surface_texture(surface);
        };
        std::unique_ptr<Renderer> renderer = make(options);
        ASSERT_TRUE(renderer);
        // Resized first, so configuring the surface again must use 56x40 rather than the window's
        // 64x48.
        renderer->resize(56, 40);
        std::vector<std::string> journal;
        std::vector<std::unique_ptr<Pass>> passes;
        passes.push_back(std::make_unique<ClearPass>(journal, "clear", false, false));
        ASSERT_TRUE(renderer->set_passes(std::move(passes)).has_value());
        Scene scene("test_scene", 16);
        GlobalComponents globals;
        ResourceManager resources;
        auto frame = [&] {
            Timer timer;
            timer.begin_context("Render");
            return renderer->render(EntityHandle{}, scene, globals, timer, resources, 16.0f);
        };

        // Captures log lines so the single rendering message can be checked.
        testing::LogCapture log;
        // One failure: the first acquisition fails, the surface is configured again and the second
        // acquisition succeeds. So asked is 2, and the frame is drawn and counted.
        failing = 1;
        asked = 0;
        Status drawn = frame();
        ASSERT_TRUE(drawn.has_value()) << drawn.error()->display();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(renderer->frame_counter(), 1u);
        EXPECT_EQ(renderer->get_surface_size(), (Extent2D{56, 40}));
        ASSERT_EQ(log.count("rendering"), 1u);
        EXPECT_NE(log.lines[0].find(fmt::format(
                      "The window surface was {}: configured it again at 56x40", c.state)),
                  std::string::npos)
            << log.lines[0];

        // Still so after configuring it again: the frame is skipped.
        failing = 2;
        asked = 0;
        Status skipped = frame();
        ASSERT_FALSE(skipped.has_value());
        // An outdated surface that stays outdated is reported as SurfaceOther; a lost one that
        // stays lost is reported as SurfaceLost.
        EXPECT_TRUE(is_renderer_error(skipped.error(), c.kind_when_it_stays));
        EXPECT_EQ(asked, 2) << "configured again once, not in a loop";
        EXPECT_EQ(renderer->frame_counter(), 1u);

        // A cleared frame (no camera) gets the same care.
        failing = 1;
        EXPECT_TRUE(renderer->present_cleared_frame().has_value());
        // failing back at 0 shows that present_cleared_frame used up the injected failure through
        // its own acquisition and retry.
        EXPECT_EQ(failing, 0);
    }
}

}  // namespace
}  // namespace zunt
