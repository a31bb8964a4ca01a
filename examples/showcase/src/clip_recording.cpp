// Sections: the request; the capture pass; the recording system.
#include "clip_recording.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_gui.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/render_graph.hpp"
#include "webgpu/gpu.hpp"

namespace showcase {

using namespace zunt;

namespace {

// --- The request ------------------------------------------------------------

constexpr const char* kClipVariable = "ZUNT_SHOWCASE_CLIP";
constexpr const char* kClipFramesVariable = "ZUNT_SHOWCASE_CLIP_FRAMES";
constexpr uint32_t kDefaultClipFrames = 150;
constexpr float kClipFps = 30.0f;

// The recording's state (a global component of the game).
struct ClipRecording {
    std::filesystem::path path;
    uint32_t frames = kDefaultClipFrames;
    RendererTextureHandle target;
    bool started = false;
    bool done = false;
    uint32_t frames_drawn = 0;  // frames rendered since the export began
};

// --- The capture pass -------------------------------------------------------

// textureLoad keeps the surface's bytes as they are: the Rgba8Unorm target
// receives exactly what the window shows.
constexpr std::string_view kCopyFragmentWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let size = textureDimensions(source);
    let texel = min(vec2<u32>(uv * vec2<f32>(size)), size - vec2<u32>(1u));
    return textureLoad(source, texel, 0);
}
)";

// The surface format without its sRGB encoding: a copy between the two keeps
// the bytes, and loads from it return them undecoded.
WGPUTextureFormat linear_form(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_BGRA8UnormSrgb:
            return WGPUTextureFormat_BGRA8Unorm;
        case WGPUTextureFormat_RGBA8UnormSrgb:
            return WGPUTextureFormat_RGBA8Unorm;
        default:
            return format;
    }
}

// The last pass: copies the finished surface into a texture that can be
// sampled, then draws it into the clip's Rgba8Unorm target. The renderer
// owns the target; the pass owns its pipeline and its copy of the surface.
class PassClipCapture final : public Pass {
  public:
    explicit PassClipCapture(RendererTextureHandle target) : target_(target) {}

    std::string get_label() const override { return "clip_capture"; }

    Status init(ZuntRenderer& renderer) override {
        Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
            "clip_capture", kCopyFragmentWgsl, WGPUTextureFormat_RGBA8Unorm,
            &fullscreen::kReplaceBlend, {fullscreen::texture_entry(0, false)}));
        if (!pipeline) {
            return std::unexpected(std::move(pipeline.error()));
        }
        pipeline_ = std::move(*pipeline);
        return {};
    }

    Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                const gpu::Texture& surface_texture, const gpu::TextureView&,
                const PassFrame&) override {
        const gpu::TextureView* target = renderer.get_render_target_view(target_);
        if (target == nullptr) {
            return fail("The clip's target is gone");
        }
        const uint32_t width = wgpuTextureGetWidth(surface_texture.get());
        const uint32_t height = wgpuTextureGetHeight(surface_texture.get());
        const WGPUTextureFormat format = linear_form(wgpuTextureGetFormat(surface_texture.get()));
        if (!copy_ || width != copy_width_ || height != copy_height_) {
            make_copy(renderer, width, height, format);
        }

        WGPUTexelCopyTextureInfo from{};
        from.texture = surface_texture.get();
        from.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo to{};
        to.texture = copy_.get();
        to.aspect = WGPUTextureAspect_All;
        const WGPUExtent3D extent{width, height, 1};
        wgpuCommandEncoderCopyTextureToTexture(encoder.get(), &from, &to, &extent);

        fullscreen::draw_triangle(encoder, "clip_capture", *target, WGPUColor{0, 0, 0, 1},
                                  pipeline_.pipeline, group_);
        return {};
    }

  private:
    void make_copy(ZuntRenderer& renderer, uint32_t width, uint32_t height,
                   WGPUTextureFormat format) {
        WGPUTextureDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu("clip_surface_copy");
        descriptor.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
        descriptor.dimension = WGPUTextureDimension_2D;
        descriptor.size = WGPUExtent3D{width, height, 1};
        descriptor.format = format;
        descriptor.mipLevelCount = 1;
        descriptor.sampleCount = 1;
        copy_ = gpu::create_texture(renderer.get_device(), descriptor);
        copy_view_ = gpu::create_texture_view(copy_);
        const WGPUBindGroupEntry entries[] = {pass_helpers::texture_entry(0, copy_view_)};
        group_ = pass_helpers::make_bind_group(
            renderer.get_device(), pipeline_.bind_group_layouts[0], entries, "clip_capture");
        copy_width_ = width;
        copy_height_ = height;
    }

    RendererTextureHandle target_;
    PipelineV2 pipeline_;
    gpu::Texture copy_;
    gpu::TextureView copy_view_;
    gpu::BindGroup group_;
    uint32_t copy_width_ = 0;
    uint32_t copy_height_ = 0;
};

// --- The recording system ---------------------------------------------------

// The engine's render graph with the capture pass last, built before
// rendering_system would build its own; returns the clip's target.
Result<RendererTextureHandle> build_recording_graph(Engine& engine) {
    ZuntRenderer& renderer = engine.renderer();
    Result<RenderGraphTargets> targets = create_render_graph_targets(renderer);
    if (!targets) {
        return std::unexpected(std::move(targets.error()));
    }
    Result<RendererTextureHandle> clip_target = renderer.create_render_target(
        PassTextureDesc{"final_output", PassTextureSize{PassTextureSizeKind::Render, 0, 0},
                        WGPUTextureFormat_RGBA8Unorm});
    if (!clip_target) {
        return std::unexpected(std::move(clip_target.error()));
    }
    std::vector<std::unique_ptr<Pass>> passes =
        build_render_graph_passes(*targets, renderer.get_surface_format());
    ZUNT_TRY(gui, engine.get_global_component<GuiComponent>());
    passes.push_back(std::make_unique<PassGui>(gui->client, 1.0f));
    passes.push_back(std::make_unique<PassClipCapture>(*clip_target));
    if (Status installed = renderer.set_passes(std::move(passes)); !installed) {
        return std::unexpected(std::move(installed.error()));
    }
    ZUNT_TRY(state, engine.render_state_mut());
    state->render_graph_built = true;
    return *clip_target;
}

// Runs in the Game phase, before the frame is rendered: the first run
// starts the export, and the run after the last recorded frame ends it and
// closes the showcase (SIGTERM reaches the host as a close request). An
// export that failed on the way stops the recording in the next run.
Status clip_system(Engine& engine) {
    ZUNT_TRY(found, engine.get_global_component_mut<ClipRecording>());
    ClipRecording& clip = *found;
    if (clip.done) {
        return {};
    }
    ZuntRenderer& renderer = engine.renderer();
    if (!clip.started) {
        Result<RendererTextureHandle> target = build_recording_graph(engine);
        if (!target) {
            return std::unexpected(std::move(target.error()));
        }
        clip.target = *target;
        const Extent2D size = renderer.get_render_size();
        if (Status begun = renderer.begin_video_export(
                clip.target, VideoExportConfig{clip.path, size.width, size.height, kClipFps});
            !begun) {
            clip.done = true;
            return context(std::move(begun), "Could not start the showcase's clip");
        }
        clip.started = true;
        return {};
    }
    // A frame that failed ended the export (the renderer reported why):
    // nothing is left to record.
    if (!renderer.video_export_active()) {
        clip.done = true;
        return fail(
            fmt::format("The showcase's clip stopped after {} of {} frames: its export failed",
                        clip.frames_drawn, clip.frames));
    }
    if (++clip.frames_drawn < clip.frames) {
        return {};
    }
    clip.done = true;
    Result<std::filesystem::path> written = renderer.finish_video_export();
    if (!written) {
        return std::unexpected(with_context(
            std::move(written.error()), make_text_error("Could not write the showcase's clip")));
    }
    fmt::print(stdout, "Clip of the showcase written to {}\n",
               std::filesystem::absolute(*written).string());
    std::fflush(stdout);
    std::raise(SIGTERM);
    return {};
}

}  // namespace

float animation_step(const Engine& engine, float real_seconds) {
    const Result<const ClipRecording*> found = engine.get_global_component<ClipRecording>();
    const ClipRecording* clip = found ? *found : nullptr;
    if (clip != nullptr && !clip->done) {
        return 1.0f / kClipFps;
    }
    return real_seconds;
}

Status start_clip_recording_if_asked(Engine& engine) {
    const char* path = std::getenv(kClipVariable);
    if (path == nullptr || *path == '\0') {
        return {};
    }
    ClipRecording clip;
    clip.path = path;
    if (const char* frames = std::getenv(kClipFramesVariable); frames != nullptr && *frames) {
        const std::string_view text(frames);
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size() || value == 0) {
            return fail(fmt::format("{} must be a positive whole number of frames, not \"{}\"",
                                    kClipFramesVariable, text));
        }
        clip.frames = value;
    }
    if (Status added = engine.add_global_component(std::move(clip)); !added) {
        return added;
    }
    return engine.add_system("showcase_clip", &clip_system, UpdatePhase::Game);
}

}  // namespace showcase
