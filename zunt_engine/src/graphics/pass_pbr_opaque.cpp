/*
 * Draws opaque PBR geometry and then, in the same render pass, an environment background behind
 * it. The shared PBR core does the geometry: prepare gathers the frame's camera and render state
 * using the previous frame's view-projection, and begin_and_draw opens the pass and draws the
 * opaque list. init makes the background pipeline, its 64-byte camera buffer, its sampler and a
 * bind group that starts on a 1×1 white fallback map. refresh_background rebuilds that bind group
 * only when the environment handle changes, and each successful draw keeps the current
 * view-projection for the next frame.
 */
#include "graphics/pass_pbr_opaque.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include <glm/vec3.hpp>

#include "graphics/camera_uniform.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// Tells the shared core to draw the opaque selection of the draw list, with no fallback prefix.
constexpr PbrPassConfig kOpaqueConfig{
    .name = "pass_pbr_opaque",
    .type_name = "PassPBROpaque",
    .fallback_prefix = "",
    .selection = PbrDrawList::Selection::Opaque,
};

// The camera's basis and lens for the background's view rays.
struct BackgroundBlock {
    // Each vec3 is followed by a float that fills its fourth lane, matching the WGSL struct, where
    // a vec3 is 16-byte aligned and a following f32 packs into its last 4 bytes.
    glm::vec3 right{0.0f};
    float tan_half_fov = 0.0f;
    glm::vec3 up{0.0f};
    float aspect = 1.0f;
    glm::vec3 forward{0.0f};
    float pad0 = 0.0f;
    glm::vec3 bg_color{0.0f};  // multiplies the environment
    float pad1 = 0.0f;
};
static_assert(sizeof(BackgroundBlock) == 64);

// One triangle at depth 1: with compare LessEqual against depth cleared to
// 1.0 it covers exactly the pixels no geometry covered. The view ray of a
// pixel is built from the camera basis and lens; velocity and ambient are
// not written.
constexpr std::string_view kBackgroundWgsl = R"(
struct Background {
    right: vec3<f32>,
    tan_half_fov: f32,
    up: vec3<f32>,
    aspect: f32,
    forward: vec3<f32>,
    pad0: f32,
    bg_color: vec3<f32>,
    pad1: f32,
};
@group(0) @binding(0) var<uniform> bg: Background;
@group(0) @binding(1) var environment: texture_2d<f32>;
@group(0) @binding(2) var environment_sampler: sampler;

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) ndc: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOut {
    var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0),
                                      vec2<f32>(-1.0, 1.0));
    var out: VertexOut;
    out.clip = vec4<f32>(corners[index], 1.0, 1.0);
    out.ndc = corners[index];
    return out;
}

// Samples an equirectangular map with the level of detail chosen from the
// screen-space change of uv, as plain sampling does, except across the map's
// wrap in u: there neighbouring pixels differ by nearly a whole turn, which
// would pick the smallest level and draw a line along the seam. (The same
// function serves the PBR shader's irradiance.)
fn sample_equirect(map: texture_2d<f32>, map_sampler: sampler, uv: vec2<f32>) -> vec4<f32> {
    let dx = dpdx(uv);
    let dy = dpdy(uv);
    let gx = vec2<f32>(dx.x - round(dx.x), dx.y);
    let gy = vec2<f32>(dy.x - round(dy.x), dy.y);
    return textureSampleGrad(map, map_sampler, uv, gx, gy);
}

struct FragmentOut {
    @location(0) color: vec4<f32>,
    @location(1) velocity: vec2<f32>,
    @location(2) ambient: vec4<f32>,
};

@fragment
fn fs_main(in: VertexOut) -> FragmentOut {
    let dir = normalize(bg.right * (in.ndc.x * bg.tan_half_fov * bg.aspect) +
                        bg.up * (in.ndc.y * bg.tan_half_fov) + bg.forward);
    let u = fract(0.5 + atan2(dir.z, dir.x) / 6.28318548);
    let v = clamp(0.5 - asin(clamp(dir.y, -1.0, 1.0)) / 3.14159274, 0.0, 1.0);
    let sample = sample_equirect(environment, environment_sampler, vec2<f32>(u, v));
    var out: FragmentOut;
    out.color = vec4<f32>(sample.rgb * bg.bg_color, 1.0);
    out.velocity = vec2<f32>(0.0, 0.0);
    out.ambient = vec4<f32>(0.0, 0.0, 0.0, 0.0);
    return out;
}
)";

// The stencil always passes and never changes the buffer; depth_state also sets both stencil masks
// to 0.
WGPUStencilFaceState unused_stencil() {
    WGPUStencilFaceState face{};
    face.compare = WGPUCompareFunction_Always;
    face.failOp = WGPUStencilOperation_Keep;
    face.depthFailOp = WGPUStencilOperation_Keep;
    face.passOp = WGPUStencilOperation_Keep;
    return face;
}

WGPUDepthStencilState depth_state(bool write, WGPUCompareFunction compare) {
    WGPUDepthStencilState depth{};
    // Both the geometry pipeline and the background pipeline use a Depth32Float attachment.
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    depth.depthCompare = compare;
    depth.stencilFront = unused_stencil();
    depth.stencilBack = unused_stencil();
    depth.stencilReadMask = 0;
    depth.stencilWriteMask = 0;
    return depth;
}

}  // namespace

// Output, depth and velocity are given; the ambient target is left empty.
PassPBROpaque::PassPBROpaque(RendererTextureHandle output, RendererTextureHandle depth,
                             RendererTextureHandle velocity)
    : core_(kOpaqueConfig, PbrPassTargets{given_target(output), given_target(depth),
                                          given_target(velocity), std::nullopt}) {}

Status PassPBROpaque::init(ZuntRenderer& renderer) {
    using pass_helpers::color_target;
    const PbrPassTargets& targets = core_.targets();
    // Slot 0 is always the HDR colour. Slots 1 (velocity, RG16Float) and 2 (ambient) are filled
    // only for targets that exist, so absent ones stay empty.
    std::vector<std::optional<WGPUColorTargetState>> colors = {
        color_target(WGPUTextureFormat_RGBA16Float), std::nullopt, std::nullopt};
    if (targets.velocity) {
        colors[1] = color_target(WGPUTextureFormat_RG16Float);
    }
    if (targets.ambient) {
        colors[2] = color_target(WGPUTextureFormat_RGBA16Float);
    }
    // Opaque geometry writes depth and passes only where it is strictly nearer.
    if (Status made = core_.init(renderer, colors, depth_state(true, WGPUCompareFunction_Less));
        !made) {
        return made;
    }

    PipelineV2Desc desc;
    desc.label = "pass_pbr_opaque_bg_pipeline";
    desc.vertex_wgsl = kBackgroundWgsl;
    desc.vertex_entry = "vs_main";
    desc.fragment_wgsl = kBackgroundWgsl;
    desc.fragment_entry = "fs_main";
    // The same slots as the PBR pipeline; velocity and ambient not written.
    desc.color_targets = {color_target(WGPUTextureFormat_RGBA16Float), std::nullopt, std::nullopt};
    if (targets.velocity) {
        // The velocity slot is present but has no write mask, so the background's velocity and
        // ambient outputs are dropped.
        desc.color_targets[1] =
            color_target(WGPUTextureFormat_RG16Float, nullptr, WGPUColorWriteMask_None);
    }
    if (targets.ambient) {
        desc.color_targets[2] =
            color_target(WGPUTextureFormat_RGBA16Float, nullptr, WGPUColorWriteMask_None);
    }
    // Trailing empty slots are removed, keeping at least slot 0. With a velocity target and no
    // ambient the list becomes [colour, velocity]; with neither it is just [colour].
    while (desc.color_targets.size() > 1 && !desc.color_targets.back()) {
        desc.color_targets.pop_back();
    }
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    desc.primitive.cullMode = WGPUCullMode_None;
    // Depth writes are off, so the background leaves the depth buffer as the geometry wrote it.
    desc.depth_stencil = depth_state(false, WGPUCompareFunction_LessEqual);
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.bind_group_layout_entries = {{
        pass_helpers::uniform_layout_entry(0, WGPUShaderStage_Fragment),
        pass_helpers::texture_layout_entry(1, WGPUShaderStage_Fragment),
        pass_helpers::sampler_layout_entry(2, WGPUShaderStage_Fragment),
    }};
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(desc);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }

    // Four copies of the float 1.0 make one RGBA32Float texel of (1, 1, 1, 1). Used as the
    // environment, it turns the background into plain bg_color.
    std::array<uint8_t, 16> white{};
    const float one = 1.0f;
    for (size_t i = 0; i < 4; ++i) {
        std::memcpy(white.data() + 4 * i, &one, 4);
    }
    const std::span<const uint8_t> levels[] = {white};
    const RendererTextureHandle fallback = renderer.create_texture_from_pixels(
        "bg_equirect_fallback", levels, 1, 1, WGPUTextureFormat_RGBA32Float);

    Background background{std::move(*pipeline), {}, {}, {}};
    background.buffer = renderer.create_buffer("pass_pbr_opaque_bg_camera", sizeof(BackgroundBlock),
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    // Only the ibl sampler of the PBR sampler set is kept.
    background.sampler = create_pbr_samplers(renderer.get_device()).ibl;
    background_ = std::move(background);
    // The cached handle is reset so the refresh below compares against an empty handle rather than
    // one from an earlier init.
    cached_environment_ = RendererTextureHandle{};
    refresh_background(renderer, fallback);
    return {};
}

void PassPBROpaque::refresh_background(ZuntRenderer& renderer, RendererTextureHandle environment) {
    // The bind group depends only on the environment view, since the buffer and sampler are fixed
    // after init, so it is rebuilt only when the handle changes.
    if (environment == cached_environment_) {
        return;
    }
    const std::optional<gpu::TextureView> view = renderer.get_texture_view(environment);
    if (!view) {
        // A handle without a view stops the program; the message is chosen by whether the cached
        // handle's version is 0.
        fatal_stop(cached_environment_.version == 0 ? "bg equirect fallback invalid"
                                                    : "background handle invalid");
    }
    const std::array<WGPUBindGroupEntry, 3> entries = {
        pass_helpers::buffer_entry(0, background_->buffer),
        pass_helpers::texture_entry(1, *view),
        pass_helpers::sampler_entry(2, background_->sampler),
    };
    background_->bind_group = pass_helpers::make_bind_group(
        renderer.get_device(), background_->pipeline.bind_group_layouts[0], entries,
        "pass_pbr_opaque_bg_bind_group");
    cached_environment_ = environment;
}

Status PassPBROpaque::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                           const gpu::Texture&, const gpu::TextureView& surface_view,
                           const PassFrame& frame) {
    // An error from prepare returns before any pass is opened, and previous_view_projection_ keeps
    // its old value.
    Result<PbrPassCore::FrameView> view = core_.prepare(renderer, frame, previous_view_projection_);
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    refresh_background(renderer, view->render_state->environment_texture);

    // The background is drawn after the geometry in the same pass, so its depth test sees the
    // depth the geometry wrote.
    gpu::RenderPassEncoder pass = core_.begin_and_draw(encoder, renderer, surface_view, frame,
                                                       *view, hdr_load_, WGPULoadOp_Clear);

    const CameraBasis basis = camera_basis(*view->camera, *view->transform);
    const CameraProjectionSettings lens = camera_projection_settings(*view->camera);
    BackgroundBlock block;
    block.right = basis.right;
    block.up = basis.up;
    block.forward = basis.forward;
    // A 90° field of view gives tan 45° = 1, so a pixel at the right edge (ndc.x = 1) looks along
    // forward + aspect × right.
    block.tan_half_fov = std::tan(lens.fov_degrees * kDegreesToRadians * 0.5f);
    block.aspect = lens.aspect;
    // The fog colour tints the environment; with the white fallback it becomes the whole
    // background colour.
    block.bg_color = view->render_state->fog_color;
    pass_helpers::write_buffer(renderer.get_queue(), background_->buffer, block);
    wgpuRenderPassEncoderSetPipeline(pass.get(), background_->pipeline.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, background_->bind_group.get(), 0, nullptr);
    // Three vertices make the one triangle the vertex shader builds from vertex_index; the pass
    // ends here, after both draws.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());

    // Kept for the next frame's prepare.
    previous_view_projection_ = core_.view_projection();
    return {};
}

}  // namespace zunt
