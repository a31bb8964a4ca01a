/*
 * Turns the scene's depth texture into linear depth in a one-channel target by drawing one
 * full-screen triangle. init builds a named pipeline and a uniform buffer, and it must run before
 * draw, which stops the program otherwise. Each draw takes the camera lens from the frame and
 * writes the multiplier and addend derived from it into the buffer. It then binds the depth view
 * with that buffer and draws into the copy target, leaving the surface untouched.
 */
#include "graphics/pass_linearize_depth.hpp"

#include <array>

#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"

namespace zunt {

namespace {

// Each pixel loads one depth texel without filtering. The texel is picked by clamping uv so that a
// uv of exactly 1 still lands inside: at a width of 1920, u = 1 becomes 1919/1920 and maps to
// texel 1919, the last one. The red channel gets depth_mul / (depth_add − raw).
constexpr std::string_view kLinearizeDepthFragmentWgsl = R"(
struct DepthUnpack {
    depth_mul: f32,
    depth_add: f32,
    _pad: vec2<f32>,
};

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: DepthUnpack;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let size = vec2<f32>(textureDimensions(depth_tex));
    let uvc = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0) - 1.0 / size);
    let texel = clamp(vec2<i32>(uvc * size), vec2<i32>(0), vec2<i32>(size) - vec2<i32>(1));
    let raw = textureLoad(depth_tex, texel, 0).r;
    return vec4<f32>(params.depth_mul / (params.depth_add - raw), 0.0, 0.0, 1.0);
}
)";

}  // namespace

PassLinearizeDepth::PassLinearizeDepth(std::string label, RendererTextureHandle depth,
                                       RendererTextureHandle depth_copy_target,
                                       WGPUTextureFormat format)
    : label_(std::move(label)),
      depth_(depth),
      depth_copy_target_(depth_copy_target),
      format_(format) {}

// The pipeline is built directly on the device, with every object named.
Status PassLinearizeDepth::init(ZuntRenderer& renderer) {
    const std::array<WGPUBindGroupLayoutEntry, 2> entries{
        fullscreen::texture_entry(0, false),
        fullscreen::uniform_entry(1, sizeof(DepthUnpackBlock)),
    };
    Result<fullscreen::NamedPipeline> pipeline = fullscreen::create_named_pipeline(
        renderer.get_device(),
        {"linearize_depth_bgl", "linearize_depth_pl", "linearize_depth_vs", "linearize_depth_fs",
         "linearize_depth_pipeline"},
        kLinearizeDepthFragmentWgsl, format_, &fullscreen::kReplaceBlend, entries);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    // The buffer starts with the default block (multiplier 0, addend 1); each draw overwrites it
    // before recording.
    Result<gpu::Buffer> params = fullscreen::create_uniform_buffer(
        renderer.get_device(), "linearize_depth_params", DepthUnpackBlock{});
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    // state_ is set only when both the pipeline and the buffer were made, so a failed init leaves
    // a fresh pass uninitialised.
    state_ = State{std::move(*pipeline), std::move(*params)};
    return {};
}

Status PassLinearizeDepth::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                                const gpu::Texture&, const gpu::TextureView&,
                                const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassLinearizeDepth: not initialized");
    }
    // A frame without usable lens settings returns its error before anything is written or
    // recorded.
    Result<CameraProjectionSettings> lens = fullscreen::frame_lens(frame, "PassLinearizeDepth");
    if (!lens) {
        return std::unexpected(std::move(lens.error()));
    }
    const fullscreen::DepthUnpack unpack = fullscreen::depth_unpack(*lens);
    pass_helpers::write_buffer(renderer.get_queue(), state_->params,
                               DepthUnpackBlock{unpack.depth_mul, unpack.depth_add});

    const gpu::TextureView* depth = renderer.get_render_target_view(depth_);
    if (depth == nullptr) {
        fatal_stop("PassLinearizeDepth: depth texture missing");
    }
    const std::optional<gpu::TextureView> output = renderer.get_texture_view(depth_copy_target_);
    if (!output) {
        fatal_stop("PassLinearizeDepth: depth_copy_target missing");
    }

    const std::array<WGPUBindGroupEntry, 2> entries{
        pass_helpers::texture_entry(0, *depth),
        pass_helpers::buffer_entry(1, state_->params),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layout, entries, "linearize_depth_bg");
    fullscreen::draw_triangle(encoder, label_, *output, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->pipeline.pipeline, group);
    return {};
}

}  // namespace zunt
