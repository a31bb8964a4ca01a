/*
 * Fills one colour target with a procedural sky gradient seen from the active camera. init
 * compiles the WGSL into a full-screen pipeline and makes a uniform block with its bind group,
 * storing all three as one state; draw needs that state. Each frame draw rebuilds the block from
 * the camera's inverse view-projection and position, uploads it, and records one three-vertex draw
 * inside the camera's viewport.
 */
#include "graphics/pass_skybox.hpp"

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "ecs/scene.hpp"
#include "graphics/camera_uniform.hpp"
#include "graphics/fullscreen_pass.hpp"
#include "graphics/pass_helpers.hpp"
#include "graphics/pass_viewport.hpp"
#include "graphics/zunt_renderer.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// The sky block: the inverse view-projection and the camera position, from
// which each pixel's view ray is rebuilt.
struct SkyBlock {
    // Identity by default, so the block uploaded at init is well formed before the first frame.
    glm::mat4 inv_view_projection{1.0f};
    // Only xyz is read by the shader; w is left at 0.
    glm::vec4 camera_position{0.0f};  // (x, y, z, 0)
};
// A 64-byte matrix plus a 16-byte vector, the layout the WGSL SkyBlock expects; the buffer is
// sized from this struct.
static_assert(sizeof(SkyBlock) == 80);

// The view ray of a pixel is the far-plane point under it minus the camera
// position. Above the horizon the colour runs from the horizon to the apex,
// below it to the ground, both with the square root of the ray's height.
constexpr std::string_view kSkyWgsl = R"(
struct SkyBlock {
    inv_view_projection: mat4x4<f32>,
    camera_position: vec4<f32>,
};
@group(0) @binding(0) var<uniform> sky: SkyBlock;

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOut {
    var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0),
                                      vec2<f32>(-1.0, 1.0));
    let xy = corners[index];
    var out: VertexOut;
    out.clip = vec4<f32>(xy, 1.0, 1.0);
    out.uv = vec2<f32>(xy.x * 0.5 + 0.5, -xy.y * 0.5 + 0.5);
    return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    let ndc = vec4<f32>(in.uv.x * 2.0 - 1.0, 1.0 - in.uv.y * 2.0, 1.0, 1.0);
    let p = sky.inv_view_projection * ndc;
    let dir = normalize(p.xyz / p.w - sky.camera_position.xyz);
    let y = clamp(dir.y, -1.0, 1.0);
    let apex = vec3<f32>(0.07, 0.14, 0.40);
    let horizon = vec3<f32>(0.55, 0.72, 0.92);
    let ground = vec3<f32>(0.18, 0.15, 0.12);
    let above = mix(horizon, apex, sqrt(max(y, 0.0)));
    let below = mix(horizon, ground, sqrt(max(-y, 0.0)));
    return vec4<f32>(select(below, above, y >= 0.0), 1.0);
}
)";

}  // namespace

PassSkybox::PassSkybox(std::string label, RendererTextureHandle output, WGPUTextureFormat format)
    : label_(std::move(label)), output_(output), format_(format) {}

Status PassSkybox::init(ZuntRenderer& renderer) {
    const std::array<WGPUBindGroupLayoutEntry, 1> layout_entries = {
        pass_helpers::uniform_layout_entry(0, WGPUShaderStage_Fragment)};
    Result<fullscreen::NamedPipeline> pipeline = fullscreen::create_named_pipeline(
        renderer.get_device(), {"sky_cam_bgl", "sky_pl", "sky_vs", "sky_fs", "sky_pipeline"},
        kSkyWgsl, format_, pass_helpers::replace_blend(), layout_entries, kSkyWgsl);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }

    // Buffer and bind group are filled in before state_ is replaced, so a failed pipeline creation
    // returns early and leaves any earlier state in place.
    State state{std::move(*pipeline), {}, {}};
    state.camera_buffer = renderer.create_buffer("sky_cam_buf", sizeof(SkyBlock),
                                                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    // Uploads a default block (identity matrix, origin) so the buffer holds defined contents
    // before any draw.
    pass_helpers::write_buffer(renderer.get_queue(), state.camera_buffer, SkyBlock{});
    const std::array<WGPUBindGroupEntry, 1> entries = {
        pass_helpers::buffer_entry(0, state.camera_buffer)};
    state.bind_group = pass_helpers::make_bind_group(
        renderer.get_device(), state.pipeline.bind_group_layout, entries, "sky_cam_bg");
    state_ = std::move(state);
    return {};
}

Status PassSkybox::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                        const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassSkybox: not initialized");
    }
    Result<const ComponentStorage<CameraComponent>*> cameras =
        frame.scene.get_component_storage<CameraComponent>();
    if (!cameras) {
        return std::unexpected(std::move(cameras.error()));
    }
    Result<const ComponentStorage<TransformComponent>*> transforms =
        frame.scene.get_component_storage<TransformComponent>();
    if (!transforms) {
        return std::unexpected(std::move(transforms.error()));
    }
    // Camera and transform are both looked up by the camera entity's index. A missing storage is
    // returned as an error, but a missing component stops the program.
    const CameraComponent* camera = (*cameras)->get(frame.camera.index);
    if (camera == nullptr) {
        fatal_stop("PassSkybox: no camera");
    }
    const TransformComponent* transform = (*transforms)->get(frame.camera.index);
    if (transform == nullptr) {
        fatal_stop("PassSkybox: no transform");
    }

    SkyBlock block;
    // The shader applies this inverse to far-plane points and subtracts camera_position to get
    // each pixel's view ray. The centre pixel, uv (0.5, 0.5), becomes NDC (0, 0, 1, 1), the far
    // point straight ahead. A ray height y of 0.25 gives sqrt 0.5, halfway from the horizon colour
    // to the apex.
    block.inv_view_projection = glm::inverse(camera_view_projection(*camera, *transform));
    block.camera_position = glm::vec4(transform->position, 0.0f);
    pass_helpers::write_buffer(renderer.get_queue(), state_->camera_buffer, block);

    const gpu::TextureView* output = renderer.get_render_target_view(output_);
    if (output == nullptr) {
        fatal_stop("PassSkybox: hdr_target missing");
    }
    // Clearing to opaque black first means pixels outside the camera's viewport hold (0, 0, 0, 1)
    // rather than old contents.
    const WGPURenderPassColorAttachment attachment =
        pass_helpers::color_attachment(*output, WGPULoadOp_Clear, WGPUColor{0.0, 0.0, 0.0, 1.0});
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = pass_helpers::label_of(label_);
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
    // The viewport restricts the full-screen triangle to the camera's pixel rectangle, so uv 0..1
    // spans that rectangle only.
    const PixelViewport viewport = camera_pixel_viewport(renderer, *camera);
    wgpuRenderPassEncoderSetViewport(
        pass.get(), static_cast<float>(viewport.x), static_cast<float>(viewport.y),
        static_cast<float>(viewport.width), static_cast<float>(viewport.height), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetPipeline(pass.get(), state_->pipeline.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, state_->bind_group.get(), 0, nullptr);
    // Three vertices, one instance, no vertex buffer: the corners (-1, -3), (3, 1) and (-1, 1)
    // come from vertex_index and form one triangle that covers the whole clip square at z = 1.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    return {};
}

}  // namespace zunt
