/*
 * Draws the translucent renderables on top of the shared PbrPassCore. The constant config selects
 * the Translucent set. init gives the core an alpha-blended HDR target and a depth state that
 * tests without writing. draw has the core prepare the frame, then begin and record the pass with
 * Load for both load ops, and ends it here.
 */
#include "graphics/pass_pbr_translucent.hpp"

#include <glm/mat4x4.hpp>

#include "graphics/pass_helpers.hpp"

namespace zunt {
namespace {

constexpr PbrPassConfig kTranslucentConfig{
    .name = "pass_pbr_translucent",
    .type_name = "PassPBRTranslucent",
    .fallback_prefix = "translucent_",
    .selection = PbrDrawList::Selection::Translucent,
};

// Depth is tested with Less but never written, so geometry behind the stored depth is dropped
// while translucent surfaces never hide one another; every stencil face always passes and keeps
// its value.
WGPUDepthStencilState test_only_depth() {
    WGPUStencilFaceState face{};
    face.compare = WGPUCompareFunction_Always;
    face.failOp = WGPUStencilOperation_Keep;
    face.depthFailOp = WGPUStencilOperation_Keep;
    face.passOp = WGPUStencilOperation_Keep;
    WGPUDepthStencilState depth{};
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = WGPUOptionalBool_False;
    depth.depthCompare = WGPUCompareFunction_Less;
    depth.stencilFront = face;
    depth.stencilBack = face;
    return depth;
}

}  // namespace

PassPBRTranslucent::PassPBRTranslucent(RendererTextureHandle output, RendererTextureHandle velocity)
    : core_(kTranslucentConfig, PbrPassTargets{given_target(output), std::nullopt,
                                               given_target(velocity), std::nullopt}) {}

Status PassPBRTranslucent::init(ZuntRenderer& renderer) {
    using pass_helpers::color_target;
    // A later init makes a new depth target too.
    core_.targets().depth.reset();
    const PbrPassTargets& targets = core_.targets();
    // Slot 0 is the HDR colour with alpha blending; slots 1 and 2 stay empty unless a velocity or
    // an ambient target was given, so the pipeline's targets follow the attachments that exist.
    std::vector<std::optional<WGPUColorTargetState>> colors = {
        color_target(WGPUTextureFormat_RGBA16Float, pass_helpers::alpha_blend()), std::nullopt,
        std::nullopt};
    if (targets.velocity) {
        // A write mask of None leaves the attached velocity untouched while its format still has
        // to match the target.
        colors[1] = color_target(WGPUTextureFormat_RG16Float, nullptr, WGPUColorWriteMask_None);
    }
    if (targets.ambient) {
        colors[2] = color_target(WGPUTextureFormat_RGBA16Float, nullptr, WGPUColorWriteMask_None);
    }
    return core_.init(renderer, std::move(colors), test_only_depth());
}

Status PassPBRTranslucent::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                                const gpu::Texture&, const gpu::TextureView& surface_view,
                                const PassFrame& frame) {
    // Its velocity is not written, so no previous view-projection is kept.
    static const glm::mat4 kIdentity(1.0f);
    // A failing prepare returns its error before any render pass is begun.
    Result<PbrPassCore::FrameView> view = core_.prepare(renderer, frame, kIdentity);
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    // begin_and_draw hands back a pass that is still open, so it must be ended here before the
    // encoder is used again.
    gpu::RenderPassEncoder pass = core_.begin_and_draw(encoder, renderer, surface_view, frame,
                                                       *view, WGPULoadOp_Load, WGPULoadOp_Load);
    wgpuRenderPassEncoderEnd(pass.get());
    return {};
}

}  // namespace zunt
