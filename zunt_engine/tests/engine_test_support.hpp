// Headless test doubles for the engine: a renderer that records its calls,
// a game whose start runs a given function, a log capture and an engine
// builder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "graphics/pass.hpp"
#include "log.hpp"
#include "style.hpp"
#include "webgpu/gpu.hpp"

#if defined(ZUNT_GTEST_PROCESS)
#include <gtest/gtest.h>
#endif

namespace zunt::testing {

// What happened, in order, across the doubles of one test.
using Journal = std::shared_ptr<std::vector<std::string>>;

inline Journal make_journal() {
    return std::make_shared<std::vector<std::string>>();
}

// Nothing of the tests goes into the user's shader cache. Set while the
// process starts, before any thread runs: setenv while another thread reads
// the environment (the audio mixer's, a driver's) may crash it.
inline const bool shared_test_gpu_shader_cache_off = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return true;
}();

// The shared test device's slot: empty until first use and after release.
inline std::optional<gpu::GpuContext>& shared_test_gpu_slot() {
    static std::optional<gpu::GpuContext> slot;
    return slot;
}

// Waits for the shared test device's queue, then releases the queue, the
// device, the adapter and the instance, so that none of the software
// driver's threads is still working when the process exits. A later
// shared_test_gpu() opens a new one.
inline void release_shared_test_gpu() {
    std::optional<gpu::GpuContext>& slot = shared_test_gpu_slot();
    if (!slot) {
        return;
    }
    if (Status drained = gpu::wait_for_queue(slot->instance, slot->queue); !drained) {
        std::fprintf(stderr, "shared test GPU: %s\n", drained.error()->display().c_str());
    }
    slot.reset();
}

#if defined(ZUNT_GTEST_PROCESS)
// Releases the shared test device once the last test has run, before exit()
// starts on the static objects of the driver's libraries.
class SharedTestGpuRelease final : public ::testing::Environment {
  public:
    void TearDown() override { release_shared_test_gpu(); }
};
#endif

// A device on the software adapter, opened on first use and kept until the
// test process has run its tests (a program without GoogleTest releases it
// at exit).
inline const gpu::GpuContext& shared_test_gpu() {
    std::optional<gpu::GpuContext>& slot = shared_test_gpu_slot();
    if (!slot) {
        Result<gpu::GpuContext> opened = gpu::open_headless_gpu({}, {});
        if (!opened) {
            fatal_stop("RecordingRenderer: no GPU: " + opened.error()->display());
        }
        slot.emplace(std::move(*opened));
        static const bool release_registered = [] {
#if defined(ZUNT_GTEST_PROCESS)
            ::testing::AddGlobalTestEnvironment(new SharedTestGpuRelease);
#else
            std::atexit(release_shared_test_gpu);
#endif
            return true;
        }();
        (void)release_registered;
    }
    return *slot;
}

// Records every call it gets; answers with fixed values. get_device and
// get_queue hand out the shared test device (resource initialisation uploads
// textures there); the other GPU operations stop the program if called.
class RecordingRenderer : public ZuntRenderer {
  public:
    explicit RecordingRenderer(Journal journal) : journal_(std::move(journal)) {}
    ~RecordingRenderer() override { journal_->push_back("renderer destroyed"); }

    // Results handed out by render, front first; success once empty.
    std::deque<Status> render_results;
    Extent2D render_size{1280, 720};
    std::optional<Viewport> viewport_override;
    int render_calls = 0;
    int cleared_frames = 0;
    EntityHandle last_camera;
    std::vector<std::string> texture_labels;
    // When set, create_shader_struct fails with this text.
    std::optional<std::string> shader_error;

    Result<RendererShader> create_shader_struct(std::string_view name, std::string_view,
                                                std::string_view, const ShaderTextureSlots&,
                                                const ShaderParameterSlots&, bool, bool) override {
        log("create_shader_struct " + std::string(name));
        if (shader_error) {
            return fail(*shader_error);
        }
        return RendererShader{std::string(name)};
    }
    Result<RendererCameraHandle> create_camera() override {
        log("create_camera");
        return RendererCameraHandle{1, 1};
    }
    void destroy_camera(RendererCameraHandle) override { log("destroy_camera"); }
    void resize(uint32_t width, uint32_t height) override {
        log("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    platform::WindowRef get_window() override { return {}; }
    Status present_cleared_frame() override {
        ++cleared_frames;
        return {};
    }
    Status render(EntityHandle camera, const Scene&, const GlobalComponents&, Timer& timer,
                  const ResourceManager&, float) override {
        ++render_calls;
        last_camera = camera;
        timer.record("Get frame");
        if (render_results.empty()) {
            return {};
        }
        Status result = std::move(render_results.front());
        render_results.pop_front();
        return result;
    }
    Status set_passes(std::vector<std::unique_ptr<Pass>> passes) override {
        log("set_passes " + std::to_string(passes.size()));
        return {};
    }
    Extent2D get_surface_size() const override { return render_size; }
    const gpu::Device& get_device() const override { return shared_test_gpu().device; }
    const gpu::Queue& get_queue() const override { return shared_test_gpu().queue; }
    WGPUTextureFormat get_surface_format() const override {
        return WGPUTextureFormat_BGRA8UnormSrgb;
    }
    EngineParameters& get_engine_parameters() override { return engine_parameters_; }
    gpu::BindGroupLayout get_camera_bind_group_layout() const override { return {}; }
    gpu::Buffer create_buffer(std::optional<std::string_view>, uint64_t, WGPUBufferUsage) override {
        no_gpu("create_buffer");
    }
    Result<PipelineV2> create_pipeline_v2(const PipelineV2Desc&) override {
        no_gpu("create_pipeline_v2");
    }
    Result<RendererTextureHandle> create_render_target(const PassTextureDesc& desc) override {
        return create_texture_from_pixels(desc.name, {}, 1, 1, desc.format);
    }
    Result<RendererTextureHandle> create_depth_texture(std::string_view label) override {
        return create_texture_from_pixels(label, {}, 1, 1, WGPUTextureFormat_Depth32Float);
    }
    const gpu::TextureView* get_render_target_view(RendererTextureHandle) const override {
        return nullptr;
    }
    RendererTextureHandle create_texture_from_pixels(std::string_view label,
                                                     std::span<const std::span<const uint8_t>>,
                                                     uint32_t, uint32_t,
                                                     WGPUTextureFormat) override {
        log("create_texture " + std::string(label));
        texture_labels.emplace_back(label);
        return RendererTextureHandle{1, static_cast<uint32_t>(texture_labels.size())};
    }
    std::optional<gpu::TextureView> get_texture_view(RendererTextureHandle) const override {
        return std::nullopt;
    }
    Extent2D get_render_size() const override { return render_size; }
    Status set_render_size(uint32_t width, uint32_t height) override {
        render_size = {width, height};
        return {};
    }
    void set_render_follows_surface(bool) override {}
    void set_render_viewport_override(std::optional<Viewport> viewport) override {
        viewport_override = viewport;
    }
    void reset_motion_history() override {}
    bool take_motion_history_reset() override { return false; }
    Viewport resolve_render_viewport(Viewport viewport) const override {
        return viewport_override.value_or(viewport);
    }
    Status begin_video_export(RendererTextureHandle, VideoExportConfig) override {
        return fail("no video export here");
    }
    Result<std::filesystem::path> finish_video_export() override {
        return fail("no video export here");
    }
    bool video_export_active() const override { return false; }

  private:
    void log(std::string entry) { journal_->push_back(std::move(entry)); }
    [[noreturn]] static void no_gpu(std::string_view what) {
        fatal_stop(std::string("RecordingRenderer has no GPU: ") + std::string(what));
    }

    Journal journal_;
    EngineParameters engine_parameters_;
};

// A game whose start runs `on_start`; records its start and its release.
class FakeGame final : public ZuntGame {
  public:
    using StartFn = std::function<Status(Engine&)>;
    FakeGame(Journal journal, StartFn on_start)
        : journal_(std::move(journal)), on_start_(std::move(on_start)) {}
    ~FakeGame() override { journal_->push_back("game destroyed"); }

    Status start(Engine& engine) override {
        journal_->push_back("game start");
        return on_start_ ? on_start_(engine) : Status{};
    }

  private:
    Journal journal_;
    StartFn on_start_;
};

// Log lines written while it lives, by target.
class LogCapture {
  public:
    // With the host's default levels: every engine target at info.
    LogCapture() : LogCapture(logging::get_default_log_levels()) {}
    explicit LogCapture(std::string_view levels) {
        logging::install_logger_for_test(
            levels, false, [this](std::string_view line) { lines.emplace_back(line); },
            [] { return std::tm{}; });
    }
    ~LogCapture() { logging::remove_logger_for_test(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines whose target field is `target` (padded to ten characters).
    size_t count(std::string_view target) const {
        std::string field = "  " + std::string(target);
        field.resize(std::max<size_t>(field.size(), 12), ' ');
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.find(field) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> lines;
};

struct EngineBuild {
    Journal journal = make_journal();
    RecordingRenderer* renderer = nullptr;  // owned by the engine
    std::unique_ptr<Engine> engine;
};

// An engine with a fake game and a recording renderer, not yet initialised.
inline EngineBuild make_engine(EngineConfig config = {}, FakeGame::StartFn on_start = {}) {
    EngineBuild build;
    auto renderer = std::make_unique<RecordingRenderer>(build.journal);
    build.renderer = renderer.get();
    build.engine =
        std::make_unique<Engine>(std::make_unique<FakeGame>(build.journal, std::move(on_start)),
                                 "/tmp/zunt_test_res", std::move(renderer), std::move(config));
    return build;
}

inline EngineConfig config_from(std::string_view ini) {
    return EngineConfig::from_ini(ini);
}

// Plain error texts for comparisons.
struct NoColour {
    NoColour() { set_colour_mode(ColourMode::Never); }
};

inline std::string text_of(const BoxedError& error) {
    return error ? error->display() : std::string("<no error>");
}

}  // namespace zunt::testing
